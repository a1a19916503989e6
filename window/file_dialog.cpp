#include "window/file_dialog.h"

#include <QFileDialog>

#include "window/file_dialog_columns.h"

namespace kerno {

QStringList QtNameFilters(const QList<FileFilter>& filters) {
  QStringList names;
  for (const FileFilter& filter : filters) {
    // "*.*" lists every file where the patterns come from; here a glob "*.*" would hide the
    // names without a dot (access_log), so "every file" is spelt as Qt spells it.
    const QString pattern =
        filter.pattern == QLatin1String("*.*") ? QStringLiteral("*") : filter.pattern;
    names << filter.description + QStringLiteral(" (") + pattern + QLatin1Char(')');
  }
  return names;
}

void PrepareFileDialog(QFileDialog& dialog, const QList<FileFilter>& filters,
                       const QString& proposedName, FileUse use) {
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  if (use == FileUse::kWrite) {
    // The report's dialog names a file that usually does not exist yet. The desktop's own
    // dialogs start from a proposed name and take a new one only in their form for saving;
    // the run replaces the report anyway, so the dialog does not ask about it.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
  }
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(QtNameFilters(filters));
  if (!proposedName.isEmpty()) dialog.selectFile(proposedName);
  // The columns of Qt's own dialog in Japanese; the desktop's dialog, which has no views of
  // Qt's, brings its own texts and leaves the model unused.
  dialog.setProxyModel(new FileDialogColumns(&dialog));
}

QString QtFileDialog::ShowOpen(QWidget* owner, const QList<FileFilter>& filters,
                               const QString& proposedName, FileUse use) {
  QFileDialog dialog(owner);
  // Qt's own dialog is a window of its own and does not take the window's font by itself.
  if (owner != nullptr) dialog.setFont(owner->window()->font());
  PrepareFileDialog(dialog, filters, proposedName, use);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return proposedName;
  return dialog.selectedFiles().constFirst();
}

}  // namespace kerno
