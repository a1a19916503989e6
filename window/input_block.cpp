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
    case QEvent::Close:
      // The window system's close box; a close the program itself asks for goes through.
      return event.spontaneous();
    default:
      return false;
  }
}

}  // namespace

InputBlock::InputBlock(QWidget& window) : window_(window) {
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
  return IsUserInput(*event) && InBlockedWindow(receiver);
}

}  // namespace kerno
