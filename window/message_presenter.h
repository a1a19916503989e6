#pragma once

#include <QString>

class QWidget;

namespace kerno {

// Presents the window's messages to the user: the window hands each text here, and tests stand
// in for it. QtMessagePresenter shows each in a modal MessageBox (one text, one OK button, the
// caption "KERNO"); Show() returns once the user has closed it.
class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  virtual void Show(QWidget* owner, const QString& text) = 0;
};

class QtMessagePresenter : public MessagePresenter {
 public:
  void Show(QWidget* owner, const QString& text) override;
};

}  // namespace kerno
