#pragma once

#include <QString>

class QWidget;

namespace kerno {

// The window's modal messages (MessageBox): one text, one OK button, the caption "KERNO".
// Show() returns once the user has closed the box.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void Show(QWidget* owner, const QString& text) = 0;
};

class QtMessageBoxes : public MessageBoxes {
 public:
  void Show(QWidget* owner, const QString& text) override;
};

}  // namespace kerno
