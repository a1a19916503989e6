#pragma once

#include <QDialog>
#include <string>

#include "window/file_dialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace kerno {

class FolderModel;

// The window's file dialog, in Japanese: the folder shown (場所), its entries (FolderModel, so
// that files named in CP932 are listed as well), the file's name (ファイル名), the type list of
// the browse button, and 開く (保存 for the report), キャンセル, 上へ and ホーム. Enter on a
// folder, or a folder's name typed, goes into it; Backspace in the list goes up. It starts in
// the folder where the last one was left, else in the working directory, and it never asks
// about replacing a file: the run replaces the report as a whole. Any name may be confirmed,
// also one that does not exist yet. It fits the screen's available area.
class FileChooser : public QDialog {
  Q_OBJECT

 public:
  FileChooser(QWidget* owner, const QList<FileFilter>& filters, const QString& proposedName,
              FileUse use);

  // Shows the folder `folder` (bytes).
  void ShowFolder(const std::string& folder);
  // The path of the file confirmed, as shown (ShownFileName); empty until one is.
  QString chosen() const { return chosen_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Relist();
  void Open(int row);
  void Confirm();
  void GoUp();
  void Picked(const QModelIndex& current);

  QList<FileFilter> filters_;
  std::string folder_;
  QString chosen_;
  FolderModel* entries_;
  QLineEdit* place_;
  QTreeView* list_;
  QLineEdit* name_;
  QComboBox* types_;
  QPushButton* confirm_;
};

}  // namespace kerno
