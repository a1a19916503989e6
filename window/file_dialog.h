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

// The modal file-open dialog of the two browse buttons.
class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Shows the dialog proposing `proposedName` and returns the full path of the file chosen,
  // or `proposedName` unchanged when the user cancels.
  virtual QString ShowOpen(QWidget* owner, const QList<FileFilter>& filters,
                           const QString& proposedName) = 0;
};

class QtFileDialog : public FileDialog {
 public:
  QString ShowOpen(QWidget* owner, const QList<FileFilter>& filters,
                   const QString& proposedName) override;
};

// The type list in Qt's form, "description (pattern)" for each entry. Shown with the pattern
// details hidden, so that the user reads exactly the descriptions.
QStringList QtNameFilters(const QList<FileFilter>& filters);

}  // namespace kerno
