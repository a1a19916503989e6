/*
 * Runs a reading and lets a file's shrinking take precedence over the errors it raised, except a
 * cancellation.
 */
#include "engine/read/checked_read.h"

#include <string>

#include "engine/run_error.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

void CheckedRead(const std::vector<const LogFile*>& logs, const std::function<void()>& read) {
  const auto failIfShorter = [&] {
    for (const LogFile* log : logs)
      if (log->BecameShorter()) ThrowLogReadError(log->name(), kShortenedWhileRead);
  };
  try {
    read();
  } catch (const RunError& error) {
    if (error.kind() != RunError::Kind::Cancelled) failIfShorter();
    throw;
  } catch (...) {
    failIfShorter();
    const std::string reason = ShortageReason();
    // Without a shortage, or without a log to name in it, the original exception goes on
    // unchanged.
    if (reason.empty() || logs.empty()) throw;
    ThrowResourceShortage(logs.front()->name(), reason);
  }
  failIfShorter();
}

}  // namespace kerno
