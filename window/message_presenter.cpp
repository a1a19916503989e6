#include "window/message_presenter.h"

#include "window/message_box.h"

namespace kerno {

void QtMessagePresenter::Show(QWidget* owner, const QString& text) {
  // The caption stays exactly "KERNO" because the application sets no display name, which
  // Qt would otherwise append to every window title.
  MessageBox box(owner, text);
  box.exec();
}

}  // namespace kerno
