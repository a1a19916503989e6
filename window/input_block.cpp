#include "window/input_block.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace kerno {

namespace {

bool IsUserInput(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace

InputBlock::InputBlock(QWidget& window, std::function<void()> closeAsked)
    : window_(window), closeAsked_(std::move(closeAsked)) {
  QCoreApplication::instance()->installEventFilter(this);
}

InputBlock::~InputBlock() {
  QCoreApplication::instance()->removeEventFilter(this);
}

// Events reach the window system's window first (where a click would also move the focus),
// then the control under the pointer or with the focus.
bool InputBlock::InBlockedWindow(QObject* receiver) const {
  if (receiver->isWidgetType()) return static_cast<QWidget*>(receiver)->window() == &window_;
  return receiver->isWindowType() && receiver == window_.windowHandle();
}

bool InputBlock::eventFilter(QObject* receiver, QEvent* event) {
  if (!InBlockedWindow(receiver)) return false;
  // The window system's close box; a close the program itself asks for goes through.
  if (event->type() == QEvent::Close && event->spontaneous()) {
    closeAsked_();
    return true;
  }
  if (event->type() == QEvent::WindowActivate && keyboardTaker_ != nullptr && receiver == &window_)
    QMetaObject::invokeMethod(
        keyboardTaker_, [taker = keyboardTaker_] { taker->activateWindow(); },
        Qt::QueuedConnection);
  return IsUserInput(*event);
}

}  // namespace kerno
