#include "message_boxes.h"

#include <QMessageBox>

namespace kerno {

void QtMessageBoxes::Show(QWidget* owner, const QString& text) {
  // The caption stays exactly "KERNO" because the application sets no display name, which
  // Qt would otherwise append to every window title.
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("KERNO"), text, QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace kerno
