#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace kerno {

// One entry of a file dialog's type list: the text shown and the file pattern it selects.
struct FileFilter {
  QString description;
  QString pattern;
};

// What the chosen file is for: the log is read, the report is written and is usually new.
enum class FileUse { kRead, kWrite };

// The modal file dialog of the two browse buttons.
class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Shows the dialog proposing `proposedName` and returns the full path of the file chosen,
  // or `proposedName` unchanged when the user cancels.
  virtual QString ShowOpen(QWidget* owner, const QList<FileFilter>& filters,
                           const QString& proposedName, FileUse use) = 0;
};

// The window's own file dialog (FileChooser), which lists and shows the files named in CP932
// as well, where Qt's and the desktop's dialogs, which take every file name for UTF-8, leave
// them out.
class QtFileDialog : public FileDialog {
 public:
  QString ShowOpen(QWidget* owner, const QList<FileFilter>& filters, const QString& proposedName,
                   FileUse use) override;
};

}  // namespace kerno
