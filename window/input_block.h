#pragma once

#include <QObject>

class QWidget;
class QWindow;

namespace kerno {

// While it lives, the user's input to one window is dropped: clicks, keys, the wheel, drops
// and the close box. The window still paints and its timers run. It holds the window still
// while work runs before (or without) a modal dialog, as the modal dialog does once it shows.
class InputBlock : public QObject {
 public:
  explicit InputBlock(QWidget& window);
  ~InputBlock() override;
  InputBlock(const InputBlock&) = delete;
  InputBlock& operator=(const InputBlock&) = delete;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  bool InBlockedWindow(QObject* receiver) const;

  QWidget& window_;
};

}  // namespace kerno
