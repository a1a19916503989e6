#include "engine/read/checked_read.h"

#include <string>

#include "engine/run_error.h"
#include "engine/worker_threads.h"

namespace kerno {

void CheckedRead(const LogFile& log, const std::function<void()>& read) {
  const auto failIfShorter = [&] {
    if (log.BecameShorter()) ThrowLogReadError(log.name(), kShortenedWhileRead);
  };
  try {
    read();
  } catch (const RunError& error) {
    if (error.kind() != RunError::Kind::Cancelled) failIfShorter();
    throw;
  } catch (...) {
    failIfShorter();
    const std::string reason = ShortageReason();
    if (reason.empty()) throw;
    ThrowResourceShortage(log.name(), reason);
  }
  failIfShorter();
}

}  // namespace kerno
