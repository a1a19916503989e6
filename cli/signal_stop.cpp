/*
 * Turns stop signals into a process-wide flag that Cancelled() reads, while progress and notices
 * pass through to the next observer. The constructor saves the earlier signal actions for Disarm()
 * to restore, so it has to run first.
 */
#include "cli/signal_stop.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <iterator>

namespace kerno {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> received{0};
struct sigaction previous[std::size(kStopSignals)];

void Note(int signal) {
  received.store(signal);
}

}  // namespace

SignalStop::SignalStop(RunObserver* next) : next_(next) {
  // The flags stay zero, without SA_RESTART, so a blocking read or write that the signal
  // interrupts can fail with EINTR instead of resuming.
  struct sigaction action {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], nullptr, &previous[i]);
    if (previous[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &action, nullptr);
  }
}

void SignalStop::Progress(std::uint64_t bytesRead, std::uint64_t bytesTotal) {
  if (next_ != nullptr) next_->Progress(bytesRead, bytesTotal);
}

void SignalStop::Notice(const std::string& line) {
  if (next_ != nullptr) next_->Notice(line);
}

bool SignalStop::Cancelled() {
  return received.load() != 0;
}

int SignalStop::Received() {
  return received.load();
}

void SignalStop::Disarm() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &previous[i], nullptr);
}

void SignalStop::Reraise(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
  // Reached if raise() returns, as when the signal is blocked: SIGINT (2) then gives exit status
  // 130.
  std::_Exit(128 + signal);
}

}  // namespace kerno
