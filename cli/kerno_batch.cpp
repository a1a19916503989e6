// kerno-batch: the analyses and the content catalogue from a terminal, for scripts and
// other tools. Texts on the command line, stdout and stderr are UTF-8.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/files/output_place.h"
#include "cli/batch_options.h"
#include "cli/catalogue_output.h"
#include "cli/progress_line.h"
#include "cli/signal_stop.h"
#include "engine/entry_points.h"
#include "engine/rotation_order.h"
#include "engine/workers.h"
#include "packaging/version.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kFileErrorStatus = 1;

void Put(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// Once the report is committed a stop has nothing left to keep: the signals end the process at
// once from then on, and one that came just before ends it now.
void Committed() {
  kerno::SignalStop::Disarm();
  if (kerno::SignalStop::Received() != 0) kerno::SignalStop::Reraise(kerno::SignalStop::Received());
}

// Whether `name` is the file that standard output goes to: a tally saved there, or the JSON or
// the chart written there, is all that goes out, so that another kerno-batch can read the tally
// from a pipe (--tally /dev/stdin), a script the JSON, or a browser the page.
bool IsStandardOutput(const std::string& name) {
  struct stat out {};
  if (name.empty() || fstat(STDOUT_FILENO, &out) != 0) return false;
  try {
    const kerno::OutputPlace place(name);
    const std::optional<struct stat>& named = place.existing();
    return named && out.st_dev == named->st_dev && out.st_ino == named->st_ino;
  } catch (const std::system_error&) {
    return false;
  }
}

// The progress line, when there is one, is blanked before anything else is printed.
int Run(const kerno::BatchOptions& options, std::optional<kerno::ProgressLine>& progress) {
  switch (options.mode) {
    case kerno::BatchMode::Help:
      Put(stdout, kerno::kBatchUsage);
      break;
    case kerno::BatchMode::Version:
      Put(stdout, std::string("kerno-batch ") + kerno::kVersion + "\n");
      break;
    case kerno::BatchMode::RotationOrder: {
      std::vector<std::string> names = options.names;
      kerno::SortInRotationOrder(names);
      for (const std::string& name : names)
        Put(stdout, std::string_view(name.c_str(), name.size() + 1));
      break;
    }
    case kerno::BatchMode::ListRotated: {
      for (const std::string& name : kerno::RotatedLogs(options.names.front()))
        Put(stdout, std::string_view(name.c_str(), name.size() + 1));
      break;
    }
    case kerno::BatchMode::Analysis: {
      const kerno::RunResult result = kerno::RunAnalysis(options.run);
      Committed();
      if (progress) progress->Finish();
      const kerno::OutputNames& outputs = options.run.setup.outputs;
      if (!options.quiet && !IsStandardOutput(outputs.savedTally) &&
          !IsStandardOutput(outputs.json) && !IsStandardOutput(outputs.chart))
        Put(stdout, result.summary + "\n");
      break;
    }
    case kerno::BatchMode::Catalogue: {
      // The names stay until the process ends: its end gives their memory back at once,
      // where freeing hundreds of thousands of them one by one would keep the caller waiting.
      static const kerno::CatalogueResult* kept = nullptr;
      kept = new kerno::CatalogueResult(kerno::RunCatalogue(options.run.setup));
      Committed();
      if (progress) progress->Finish();
      if (!options.quiet && !IsStandardOutput(options.run.setup.outputs.savedTally) &&
          !IsStandardOutput(options.run.setup.outputs.json))
        kerno::PutCatalogueNames(stdout, kept->names, kerno::WorkerCount(options.run.setup.jobs));
      break;
    }
  }
  // The report is written by now; a summary that never reached its reader is still a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Put(stderr, std::string(kerno::kCannotWriteStandardOutput) + "\n");
    return kFileErrorStatus;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  kerno::BatchOptions options;
  try {
    options = kerno::ParseBatchOptions(args);
  } catch (const kerno::UsageError& error) {
    Put(stderr, std::string("kerno-batch: ") + error.what() + "\n" + kerno::kBatchUsage);
    return kUsageStatus;
  }
  // Only a person watching a terminal wants to see the run alive; scripts get a clean stderr.
  std::optional<kerno::ProgressLine> progress;
  if (!options.quiet && isatty(STDERR_FILENO)) progress.emplace(STDERR_FILENO);
  kerno::SignalStop stop(progress ? &*progress : nullptr);
  options.run.setup.observer = &stop;
  // A run that a signal stopped ends by that signal, whatever its stop made fail on the way
  // (an opening or a write that the signal interrupted).
  const auto endIfStopped = [&] {
    if (progress) progress->Finish();
    if (kerno::SignalStop::Received() != 0)
      kerno::SignalStop::Reraise(kerno::SignalStop::Received());
  };
  try {
    return Run(options, progress);
  } catch (const kerno::RunError& error) {
    endIfStopped();
    Put(stderr, std::string(error.what()) + "\n");
    return error.kind() == kerno::RunError::Kind::MissingName ? kUsageStatus : kFileErrorStatus;
  } catch (const std::exception& error) {
    endIfStopped();
    Put(stderr, std::string("kerno-batch: ") + error.what() + "\n");
    return kFileErrorStatus;
  }
}
