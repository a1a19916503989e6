/*
 * Checks that RunAnalysis can be cancelled while it reads a named pipe that stays open without
 * data. A second thread writes one log line and holds the pipe open, the observer asks for a stop
 * whenever it is polled, and the run must throw a Cancelled RunError and leave the earlier report
 * as it was.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/entry_points.h"

namespace kerno {
namespace {

namespace fs = std::filesystem;

class StopAtOnce : public RunObserver {
 public:
  void Progress(std::uint64_t, std::uint64_t) override {}
  bool Cancelled() override { return true; }
};

// A pipe whose writer goes quiet must not keep a cancelled run waiting for ever.
TEST(RunCancel, StopsWhileAPipeWaitsForData) {
  const fs::path dir = fs::temp_directory_path() / ("kerno-cancel-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path log = dir / "access.fifo", report = dir / "report.html";
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  std::ofstream(report, std::ios::binary) << "earlier\r\n";

  std::atomic<bool> runEnded{false};
  std::thread writer([&] {
    // Opening a FIFO for writing blocks until a reader opens it, so this needs a thread of its own
    // beside the run.
    const int fd = open(log.c_str(), O_WRONLY);
    const std::string line = "h.a.b - - [1/Jan/2000:1] \"GET /a.html HTTP/1.0\" 200 1\n";
    if (fd >= 0 && write(fd, line.data(), line.size()) > 0) {
      while (!runEnded) std::this_thread::yield();  // open, but nothing more to say
    }
    if (fd >= 0) close(fd);
  });
  StopAtOnce stop;
  RunInputs inputs;
  inputs.logName = log.string();
  inputs.reportName = report.string();
  inputs.analysis = Analysis::AllContents;
  inputs.observer = &stop;
  try {
    RunAnalysis(inputs);
    ADD_FAILURE() << "the run was not stopped";
  } catch (const RunError& e) {
    EXPECT_EQ(e.kind(), RunError::Kind::Cancelled);
  }
  // Set before the join, since the writer loops with the pipe open until it sees this.
  runEnded = true;
  writer.join();
  std::ostringstream kept;
  kept << std::ifstream(report, std::ios::binary).rdbuf();
  EXPECT_EQ(kept.str(), "earlier\r\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kerno
