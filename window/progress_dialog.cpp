#include "progress_dialog.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kerno {

namespace {

constexpr int kSteps = 1000;  // the bar's resolution: a tenth of a percent

}  // namespace

ProgressDialog::ProgressDialog(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("ProgressDialog"));
  setWindowTitle(QStringLiteral("KERNO"));
  setWindowModality(Qt::WindowModal);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("ProgressBar"));
  bar_->setRange(0, kSteps);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  bar_->setMinimumWidth(280);
  stop_ = new QPushButton(QStringLiteral("中止"), this);
  stop_->setObjectName(QStringLiteral("StopButton"));
  stop_->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(stop_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bar_);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(stop_, &QPushButton::clicked, this, &ProgressDialog::Stop);
}

void ProgressDialog::ShowProgress(std::uint64_t bytesRead, std::uint64_t bytesTotal) {
  if (bytesTotal == 0) {
    bar_->setRange(0, 0);
    return;
  }
  bar_->setRange(0, kSteps);
  const double share =
      static_cast<double>(std::min(bytesRead, bytesTotal)) / static_cast<double>(bytesTotal);
  bar_->setValue(static_cast<int>(share * kSteps));
}

void ProgressDialog::reject() {
  Stop();
}

void ProgressDialog::Stop() {
  if (!stop_->isEnabled()) return;
  stop_->setEnabled(false);
  emit StopRequested();
}

}  // namespace kerno
