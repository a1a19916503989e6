/*
 * Runs a FileChooser modally as a local object, so its confirmed path is copied out before the
 * dialog is destroyed.
 */
#include "window/file_dialog.h"

#include "window/file_chooser.h"

namespace kerno {

QString QtFileDialog::ShowOpen(QWidget* owner, const QList<FileFilter>& filters,
                               const QString& proposedName, FileUse use) {
  FileChooser dialog(owner, filters, proposedName, use);
  if (dialog.exec() != QDialog::Accepted) return proposedName;
  return dialog.chosen();
}

}  // namespace kerno
