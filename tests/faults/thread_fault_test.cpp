// kerno-batch where threads cannot be started, as under a container's limit on the number of
// processes: each run that needs one more thread than it may start fails with the system's
// reason and exit status 1, prints no summary and leaves the earlier report as it was; it
// never ends the program with an abort.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "folder_snapshot.h"
#include "scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

const std::string kEarlierReport = "<HTML>the earlier report, to be kept</HTML>\r\n";

std::string Log(int lines) {
  std::string log;
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    log += "h" + n + ".example.com - - [16/Jun/2000:10:00:00 +0900] \"GET /page" + n +
           ".html HTTP/1.0\" 200 100\n";
  }
  return log;
}

TEST(ThreadFault, ARunThatCannotStartItsThreadsFailsAndKeepsTheReport) {
  ScratchDir dir;
  const std::string log = Log(20000);
  WriteBytes(dir / "access.log", log);
  WriteBytes(dir / "r.html", kEarlierReport);
  const std::vector<std::vector<std::string>> modes = {
      {"--target", "GET"}, {"--all", "--top", "all"}, {"--catalogue"}};
  // A file is read in chunks on the threads, standard input by one thread for the others.
  for (const char* file : {"access.log", "-"}) {
    for (const std::vector<std::string>& mode : modes) {
      // None started, and the second of the run's first three.
      for (const char* limit : {"0", "1"}) {
        SCOPED_TRACE(std::string(file) + ", " + mode[0] + ", limit " + limit);
        std::vector<std::string> args = {"--log", file, "--report", "r.html", "--jobs", "4"};
        args.insert(args.end(), mode.begin(), mode.end());
        ChildOptions limited;
        limited.dir = dir.path().string();
        if (std::string(file) == "-") limited.inputBytes = log;
        limited.env = {"LD_PRELOAD=" KERNO_THREAD_LIMIT_LIB,
                       std::string("KERNO_THREAD_LIMIT=") + limit,
                       // A sanitizer build must accept a library loaded ahead of its runtime.
                       "ASAN_OPTIONS=verify_asan_link_order=0"};
        const FolderSnapshot before = SnapshotOf(dir.path());
        const ChildOutcome run = RunBatch(args, limited);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "kerno-batch: Resource temporarily unavailable\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(SnapshotOf(dir.path()), before);
      }
    }
  }
  // On one thread nothing is started, and the same run succeeds under the same limit.
  ChildOptions limited;
  limited.dir = dir.path().string();
  limited.env = {"LD_PRELOAD=" KERNO_THREAD_LIMIT_LIB, "KERNO_THREAD_LIMIT=0",
                 "ASAN_OPTIONS=verify_asan_link_order=0"};
  const ChildOutcome run =
      RunBatch({"--log", "access.log", "--report", "r.html", "--jobs", "1", "--all"}, limited);
  EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
}  // namespace kerno::test
