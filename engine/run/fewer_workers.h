#pragma once

#include <algorithm>
#include <string>

#include "engine/read/log_file.h"
#include "engine/run/freed_memory.h"
#include "engine/run/run_files.h"
#include "engine/run_inputs.h"
#include "engine/threads/worker_threads.h"

namespace kerno {

// The name that a read error of the whole run gives: its first log, or its first saved tally.
inline std::string FirstSourceName(const RunFiles& files) {
  if (!files.logs.empty()) return files.logs.front()->name();
  return files.tallyFiles.empty() ? std::string() : files.tallyFiles.front()->name();
}

// Runs attempt(workers) with as many of the workers that a run of `jobs` asks for as can run
// at once, and again with half as many each time memory or threads run short, down to one,
// as long as the run can start over (RunFiles::StartOver). Running short with one worker, or
// where the run cannot start over, fails with the read error of the log that was being read,
// or of the first source once the reading is done, with the system's reason.
template <class Attempt>
auto WithFewerWorkersWhenShort(RunFiles& files, unsigned jobs, const Attempt& attempt) {
  ShareArenasUnderAddressLimit();
  unsigned workers = StartableWorkers(WorkerCount(jobs));
  for (;;) {
    try {
      return attempt(workers);
    } catch (const ResourceShortage&) {
      if (workers == 1 || !files.StartOver()) throw;
    } catch (...) {
      const std::string reason = ShortageReason();
      if (reason.empty()) throw;
      if (workers == 1 || !files.StartOver()) ThrowLogReadError(FirstSourceName(files), reason);
    }
    // What the attempt held is gone by now.
    ReturnFreedMemory();
    workers = std::max(1u, workers / 2);
  }
}

// Runs run() and has a shortage that comes outside its attempts (while its files are opened or
// its collator is made, where no fewer workers would help) fail as one inside them does: with
// the read error of its first source and the system's reason, rather than as a failure of no
// file.
template <class Run>
auto WithShortageAsReadError(const RunSetup& setup, const Run& run) {
  try {
    return run();
  } catch (const RunError&) {
    throw;
  } catch (...) {
    const std::string reason = ShortageReason();
    if (reason.empty() || setup.sources.empty()) throw;
    ThrowLogReadError(setup.sources.front().name, reason);
  }
}

}  // namespace kerno
