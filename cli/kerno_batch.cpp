// kerno-batch: the analyses and the content catalogue from a terminal, for scripts and
// other tools. Texts on the command line, stdout and stderr are UTF-8.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "batch_options.h"
#include "cp932.h"
#include "run_command.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kFileErrorStatus = 1;

void Put(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

int Run(const kerno::BatchOptions& options) {
  switch (options.mode) {
    case kerno::BatchMode::Help:
      Put(stdout, kerno::kBatchUsage);
      break;
    case kerno::BatchMode::Analysis:
      Put(stdout, kerno::RunAnalysis(options.run).summary + "\n");
      break;
    case kerno::BatchMode::Catalogue:
      for (const std::string& name : kerno::RunCatalogue(options.catalogue).names) {
        Put(stdout, kerno::DecodeCp932(name) + "\n");
      }
      break;
  }
  // The report is written by now; a summary that never reached its reader is still a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Put(stderr, "kerno-batch: cannot write to standard output\n");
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
  try {
    return Run(options);
  } catch (const kerno::RunError& error) {
    Put(stderr, std::string(error.what()) + "\n");
    return error.kind() == kerno::RunError::Kind::MissingName ? kUsageStatus : kFileErrorStatus;
  } catch (const std::exception& error) {
    Put(stderr, std::string("kerno-batch: ") + error.what() + "\n");
    return kFileErrorStatus;
  }
}
