#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QStringList>
#include <string>
#include <vector>

namespace kerno {

// One folder's entries as the file dialog lists them, read by their bytes, so that a name no
// UTF-8 decodes (CP932 names from Windows) is listed too, shown by ShownFileName. Listed are the
// folders, and the files the window can read or write (regular files and FIFOs, also through a
// symbolic link) whose shown name matches one of the patterns, letter case aside; names that
// start with "." are hidden. Folders come first, each kind in the Japanese collation of the
// shown names. Columns: the name (with an icon), the size (ByteSizeText), the kind, and the
// time of the last change in the Japanese form ("2000/06/16 10:00").
class FolderModel : public QAbstractTableModel {
 public:
  enum Column { kName, kSize, kKind, kChanged, kColumns };

  explicit FolderModel(QObject* parent = nullptr);

  // Lists `folder` (bytes, absolute); a pattern "*" or "*.*" matches every file. False when
  // the folder cannot be read: the list is then empty.
  bool List(const std::string& folder, const QStringList& patterns);

  bool IsFolder(int row) const;
  const std::string& NameBytes(int row) const;
  QString ShownName(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  enum class Kind { kFolder, kFile, kFifo };
  struct Entry {
    std::string bytes;
    QString shown;
    Kind kind;
    qint64 size;
    QDateTime changed;
  };

  std::vector<Entry> entries_;
};

}  // namespace kerno
