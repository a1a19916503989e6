/*
 * Builds the command lines, logs and expected messages of the fault tests. Args turns a mode into
 * a command line, and ExpectFailure runs it and compares its error output with text that FileError
 * usually made.
 */
#include "tests/faults/fault_runs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/folder_snapshot.h"

namespace kerno::test {

std::string FileError(const std::string& text, const std::string& name, int error) {
  return text + "\n" + name + "\n" + std::strerror(error) + "\n";
}

std::string WideLog(int lines) {
  std::string log;
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    log += "h" + n + ".net" + n + ".example.com - - [16/Jun/2000:10:00:00 +0900] \"GET /page" + n +
           ".html HTTP/1.0\" 200 100\n";
  }
  return log;
}

// The order matters: tests take kModes[1] for all contents and kModes[2] for the catalogue.
const std::vector<Mode> kModes = {
    {"single content", {"--target", "GET", "--top", "all"}},
    {"all contents", {"--all", "--top", "all"}},
    {"catalogue", {"--catalogue"}},
};

std::vector<std::string> Args(const std::string& log, const std::string& report, const Mode& mode) {
  std::vector<std::string> args = {"--log", log, "--report", report};
  args.insert(args.end(), mode.options.begin(), mode.options.end());
  return args;
}

ChildOutcome ExpectFailure(const std::filesystem::path& dir, const std::vector<std::string>& args,
                           const ChildOptions& options, const std::string& message) {
  const FolderSnapshot before = SnapshotOf(dir);
  const ChildOutcome run = RunBatch(args, options);
  // EXPECT checks don't stop the test, so after a mismatch the remaining checks and the caller's
  // next cases still run.
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, message);
  EXPECT_EQ(run.out, "") << "a failed run printed a summary";
  EXPECT_EQ(SnapshotOf(dir), before);
  return run;
}

}  // namespace kerno::test
