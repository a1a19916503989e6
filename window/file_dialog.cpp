#include "file_dialog.h"

#include <QFileDialog>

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

QString QtFileDialog::ShowOpen(QWidget* owner, const QList<FileFilter>& filters,
                               const QString& proposedName) {
  QFileDialog dialog(owner);
  // Qt's own dialog, so that its texts come from the Japanese translation the program loads
  // whatever desktop it runs on.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A name that does not exist yet may be confirmed: the report dialog names a new file.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(QtNameFilters(filters));
  if (!proposedName.isEmpty()) dialog.selectFile(proposedName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return proposedName;
  return dialog.selectedFiles().constFirst();
}

}  // namespace kerno
