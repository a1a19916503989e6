#pragma once

#include <QObject>
#include <functional>

class QWidget;
class QWindow;

namespace kerno {

// While it lives, the user's input to one window is dropped: clicks, keys, the wheel and drops.
// The window still paints and its timers run. It holds the window still while work runs, also
// once the work's progress dialog shows, to which it hands the keyboard whenever the window
// would take it. The window system's close box is not obeyed at once but told to `closeAsked`.
class InputBlock : public QObject {
 public:
  InputBlock(QWidget& window, std::function<void()> closeAsked);
  // The window that takes the keyboard instead of the blocked one; null for none.
  void HandKeyboardTo(QWidget* window) { keyboardTaker_ = window; }
  ~InputBlock() override;
  InputBlock(const InputBlock&) = delete;
  InputBlock& operator=(const InputBlock&) = delete;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  bool InBlockedWindow(QObject* receiver) const;

  QWidget& window_;
  std::function<void()> closeAsked_;
  QWidget* keyboardTaker_ = nullptr;
};

}  // namespace kerno
