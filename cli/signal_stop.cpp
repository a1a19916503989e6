/*
 * A handler keeps the latest signal in a process-wide atomic, which Cancelled() and Received()
 * read from ordinary code.
 */
#include "cli/signal_stop.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>

namespace kerno {

namespace {

std::atomic<int> received{0};

void Note(int signal) {
  received.store(signal);
}

}  // namespace

SignalStop::SignalStop(RunObserver* next) : next_(next) {
  struct sigaction action {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void SignalStop::Progress(std::uint64_t bytesRead, std::uint64_t bytesTotal) {
  if (next_ != nullptr) next_->Progress(bytesRead, bytesTotal);
}

bool SignalStop::Cancelled() {
  return received.load() != 0;
}

int SignalStop::Received() {
  return received.load();
}

void SignalStop::Reraise(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // Without the default action back in place, raise() would only run Note() again.
  sigaction(signal, &action, nullptr);
  raise(signal);
  // Reached when raise() returns, as with a blocked signal: SIGINT (2) then exits with 130.
  std::_Exit(128 + signal);
}

}  // namespace kerno
