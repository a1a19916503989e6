#pragma once

#include <QDialog>
#include <chrono>
#include <cstdint>

#include "window/time_left.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kerno {

// The dialog of a long run or catalogue: how much of the log has been read (of how much, in per
// cent), the time left once the pace is steady, and the button "中止" that stops the work, the
// focus shown on it. After a stop it shows nothing more, and it stays up until the work has
// ended. It is no modal window of Qt's, which would keep the window's close box from the
// window: the window takes no input while the work runs (InputBlock), and nothing else can
// start meanwhile.
class ProgressDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ProgressDialog(QWidget* owner);

  // `bytesRead` of `bytesTotal` after `elapsed` since the work began. A total of 0 (a log
  // read from a pipe) shows the bytes read so far and a busy bar.
  void ShowProgress(std::uint64_t bytesRead, std::uint64_t bytesTotal,
                    std::chrono::milliseconds elapsed);
  // What the stop button does; once only.
  void Stop();

 signals:
  void StopRequested();

 protected:
  // Escape and the close box stop the work as the button does.
  void reject() override;
  // Enter pressed afresh presses the stop button; the repeats of an Enter held down since the
  // run was started with it do nothing, so that a held key does not stop the run it started.
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QLabel* amount_;
  QProgressBar* bar_;
  QLabel* timeLeft_;
  QPushButton* stop_;
  TimeLeftEstimate estimate_;
};

}  // namespace kerno
