#include "window/background_run.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

#include "window/input_block.h"
#include "window/progress_dialog.h"

namespace kerno {

namespace {

constexpr std::chrono::milliseconds kRefreshInterval{50};

// Written by the engine's workers, read by the window's timer.
class SharedProgress : public RunObserver {
 public:
  void Progress(std::uint64_t bytesRead, std::uint64_t bytesTotal) override {
    total_.store(bytesTotal, std::memory_order_relaxed);
    // Workers report in any order; the bar never goes back.
    std::uint64_t shown = read_.load(std::memory_order_relaxed);
    // A failed exchange reloads `shown`, so the loop ends once another worker has stored as much
    // or more: with 300 stored, a late report of 200 changes nothing.
    while (shown < bytesRead &&
           !read_.compare_exchange_weak(shown, bytesRead, std::memory_order_relaxed)) {
    }
  }
  bool Cancelled() override { return cancelled_.load(std::memory_order_relaxed); }

  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  std::uint64_t Read() const { return read_.load(std::memory_order_relaxed); }
  std::uint64_t Total() const { return total_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> read_{0};
  std::atomic<std::uint64_t> total_{0};
  std::atomic<bool> cancelled_{false};
};

}  // namespace

bool RunInBackground(QWidget& owner, const std::function<void(RunObserver&)>& work,
                     std::chrono::milliseconds dialogDelay) {
  SharedProgress progress;
  ProgressDialog dialog(&owner);
  QObject::connect(&dialog, &ProgressDialog::StopRequested, [&progress] { progress.Cancel(); });
  bool closeAsked = false;
  InputBlock block(owner, [&] {
    closeAsked = true;
    dialog.Stop();
  });

  QElapsedTimer clock;
  clock.start();
  const auto showProgress = [&] {
    dialog.ShowProgress(progress.Read(), progress.Total(),
                        std::chrono::milliseconds(clock.elapsed()));
  };
  QTimer refresh;
  refresh.setInterval(kRefreshInterval);
  QObject::connect(&refresh, &QTimer::timeout, showProgress);
  QTimer showLater;
  showLater.setSingleShot(true);
  showLater.setTimerType(Qt::PreciseTimer);
  QObject::connect(&showLater, &QTimer::timeout, [&] {
    showProgress();
    dialog.show();
    // The dialog takes the keyboard, also where no window manager hands it over, and keeps it
    // while it is up.
    dialog.activateWindow();
    block.HandKeyboardTo(&dialog);
    refresh.start();
  });

  QEventLoop loop;
  std::atomic<bool> finished{false};
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work(progress);
    } catch (...) {
      failure = std::current_exception();
    }
    finished.store(true);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  showLater.start(dialogDelay);
  loop.exec();
  // Only the application's quitting ends the loop sooner: the work is stopped, and waited
  // for, since it uses what lives here.
  if (!finished.load()) progress.Cancel();
  worker.join();
  if (closeAsked) {
    QMetaObject::invokeMethod(&owner, &QWidget::close, Qt::QueuedConnection);
    return false;
  }
  if (failure) std::rethrow_exception(failure);
  return true;
}

}  // namespace kerno
