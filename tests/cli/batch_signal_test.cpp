// An interrupted kerno-batch leaves the folder as it was: no half report, no temporary file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace {

using kerno::test::Startable;

namespace fs = std::filesystem;

// Directory iteration has no defined order, so the names are sorted to make two listings
// comparable. Only names are compared, not contents.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BatchSignal, InterruptedRunLeavesTheFolderAsItWas) {
  const fs::path dir = fs::temp_directory_path() / ("kerno-signal-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path log = dir / "access.fifo", report = dir / "report.html";
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // child starts.
  std::ofstream(report, std::ios::binary) << "earlier report\r\n";
  const std::vector<std::string> before = Entries(dir);

  // argv will point into these strings, so they must stay alive and unchanged until execv.
  std::vector<std::string> args =
      Startable({KERNO_BATCH_PATH, "--log", log, "--report", report, "--all", "--quiet"});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and buffered output inherited from the test process.
    _exit(127);
  }
  // The writer keeps the pipe open, so the run waits for more of the log until it is stopped.
  const int writer = open(log.c_str(), O_WRONLY);
  // Opening a FIFO for writing waits for a reader, so by now the child has opened the log.
  ASSERT_GE(writer, 0);
  const std::string lines = "h.a.b - - [1/Jan/2000:1] \"GET /a.html HTTP/1.0\" 200 1\n";
  ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));

  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pid_t done = 0;
  // waitpid returns 0 while the child runs. The loop ends once it is reaped, so no signal goes to
  // a process number that is free again.
  while (done == 0 && std::chrono::steady_clock::now() < deadline) {
    kill(child, SIGINT);  // again and again: the first may come before the run waits
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = waitpid(child, &status, WNOHANG);
  }
  // Closing earlier would show the child the end of its log, and it could finish normally.
  close(writer);
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "kerno-batch did not stop";
  }
  // The child must die of SIGINT itself; exiting with a status code would fail here.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  std::ostringstream kept;
  kept << std::ifstream(report, std::ios::binary).rdbuf();
  EXPECT_EQ(kept.str(), "earlier report\r\n");
  EXPECT_EQ(Entries(dir), before);
  fs::remove_all(dir);
}

}  // namespace
