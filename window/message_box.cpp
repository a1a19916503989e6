#include "window/message_box.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace kerno {

namespace {

// What the window system adds around the box's contents on each side, at most: its frame.
constexpr int kFrameAllowance = 16;

}  // namespace

MessageBox::MessageBox(QWidget* owner, const QString& text) : QDialog(owner) {
  setObjectName(QStringLiteral("MessageBox"));
  setWindowTitle(QStringLiteral("KERNO"));
  // A dialog is a window of its own and does not take its owner's font by itself: without
  // it, the digits of a sentence come in another face than the Japanese around them.
  if (owner != nullptr) setFont(owner->window()->font());

  text_ = new QLabel(text, this);
  text_->setObjectName(QStringLiteral("MessageText"));
  text_->setTextFormat(Qt::PlainText);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setObjectName(QStringLiteral("OkButton"));
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  const QMargins margins = layout->contentsMargins();
  const int room =
      screen->availableGeometry().width() - margins.left() - margins.right() - 2 * kFrameAllowance;
  if (text_->sizeHint().width() > room) {
    text_->setWordWrap(true);
    text_->setFixedWidth(room);
  }
}

QString MessageBox::text() const {
  return text_->text();
}

}  // namespace kerno
