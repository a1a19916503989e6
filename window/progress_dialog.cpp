#include "window/progress_dialog.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "window/progress_text.h"

namespace kerno {

namespace {

constexpr int kSteps = 1000;  // the bar's resolution: a tenth of a percent

}  // namespace

ProgressDialog::ProgressDialog(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("ProgressDialog"));
  setWindowTitle(QStringLiteral("KERNO"));
  // A dialog is a window of its own and does not take its owner's font by itself.
  if (owner != nullptr) setFont(owner->window()->font());

  amount_ = new QLabel(this);
  amount_->setObjectName(QStringLiteral("AmountText"));
  amount_->setTextFormat(Qt::PlainText);
  // As wide as the widest amount it may show, so that it keeps its width as the figures grow.
  amount_->setMinimumWidth(
      QFontMetrics(font()).horizontalAdvance(ProgressAmountText(999ull << 30, 999ull << 30)));
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("ProgressBar"));
  bar_->setRange(0, kSteps);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  bar_->setMinimumWidth(280);
  timeLeft_ = new QLabel(this);
  timeLeft_->setObjectName(QStringLiteral("TimeLeftText"));
  timeLeft_->setTextFormat(Qt::PlainText);
  // The line keeps its room while it is empty, so that the dialog does not change its height.
  timeLeft_->setMinimumHeight(QFontMetrics(font()).height());
  stop_ = new QPushButton(QStringLiteral("中止"), this);
  stop_->setObjectName(QStringLiteral("StopButton"));
  stop_->setAutoDefault(false);
  stop_->setFocus();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(stop_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(amount_);
  layout->addWidget(bar_);
  layout->addWidget(timeLeft_);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(stop_, &QPushButton::clicked, this, &ProgressDialog::Stop);
}

void ProgressDialog::ShowProgress(std::uint64_t bytesRead, std::uint64_t bytesTotal,
                                  std::chrono::milliseconds elapsed) {
  if (!stop_->isEnabled()) return;
  amount_->setText(ProgressAmountText(bytesRead, bytesTotal));
  if (bytesTotal == 0) {
    bar_->setRange(0, 0);
    timeLeft_->clear();
    return;
  }
  bar_->setRange(0, kSteps);
  const double share =
      static_cast<double>(std::min(bytesRead, bytesTotal)) / static_cast<double>(bytesTotal);
  bar_->setValue(static_cast<int>(share * kSteps));
  estimate_.Add(elapsed, bytesRead);
  const std::optional<double> left = estimate_.SecondsLeft(bytesTotal);
  timeLeft_->setText(left ? TimeLeftText(*left) : QString::fromUtf8(kEstimatingTimeLeft));
}

void ProgressDialog::reject() {
  Stop();
}

void ProgressDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    QDialog::keyPressEvent(event);
    return;
  }
  if (!event->isAutoRepeat() && stop_->hasFocus()) stop_->click();
  event->accept();
}

// The focus shows on the stop button at once, as once the user has moved it by the keyboard.
// Qt hides it when the dialog gains the focus, after telling of the activation: it is shown
// again once that is done.
void ProgressDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        setAttribute(Qt::WA_KeyboardFocusChange);
        stop_->update();
      },
      Qt::QueuedConnection);
}

void ProgressDialog::Stop() {
  if (!stop_->isEnabled()) return;
  stop_->setEnabled(false);
  emit StopRequested();
}

}  // namespace kerno
