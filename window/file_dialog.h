#pragma once

#include <QList>
#include <QString>

class QFileDialog;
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

// The desktop's own file dialog where its platform theme offers one (the GTK theme, the
// desktop portal), which speaks the desktop's language; elsewhere Qt's dialog, in Japanese.
class QtFileDialog : public FileDialog {
 public:
  QString ShowOpen(QWidget* owner, const QList<FileFilter>& filters, const QString& proposedName,
                   FileUse use) override;
};

// Sets up `dialog` as ShowOpen shows it, for tests to look at before it shows.
void PrepareFileDialog(QFileDialog& dialog, const QList<FileFilter>& filters,
                       const QString& proposedName, FileUse use);

// The type list in Qt's form, "description (pattern)" for each entry. Shown with the pattern
// details hidden, so that the user reads exactly the descriptions.
QStringList QtNameFilters(const QList<FileFilter>& filters);

}  // namespace kerno
