#pragma once

#include <QDialog>
#include <cstdint>

class QProgressBar;
class QPushButton;

namespace kerno {

// The modal dialog of a long run or catalogue: how much of the log has been read, and the
// button "中止" that stops the work. It stays up after a stop until the work has ended, so
// that nothing else can start meanwhile.
class ProgressDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ProgressDialog(QWidget* owner);

  // A total of 0 (a log read from a pipe) shows only that the work goes on.
  void ShowProgress(std::uint64_t bytesRead, std::uint64_t bytesTotal);

 signals:
  void StopRequested();

 protected:
  // Escape and the close box stop the work as the button does.
  void reject() override;

 private:
  void Stop();

  QProgressBar* bar_;
  QPushButton* stop_;
};

}  // namespace kerno
