// The window's stop button reaches the engine only through RunObserver::Cancelled(): a run must
// ask it often enough wherever it is, and a run that it stops leaves the report as it was, with
// no temporary file beside it. The waits that could hold a run for ever (a FIFO that no one
// opens or reads, a line that never ends) are given a generous limit and then let go.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/entry_points.h"

namespace kerno {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kEarlier = "earlier\r\n";

class StopAtOnce : public RunObserver {
 public:
  void Progress(std::uint64_t, std::uint64_t) override {}
  bool Cancelled() override { return true; }
};

// Says stop from its `stopAt`-th question on, counting only those asked once the whole log
// was read; counts them all, and notes how much of the report the temporary file in the folder
// `dir` held when the stop was said (an unnamed one, held open by this process, or a hidden one).
class StopAfterTheRead : public RunObserver {
 public:
  explicit StopAfterTheRead(std::uint64_t stopAt, fs::path dir = {})
      : stopAt_(stopAt), dir_(std::move(dir)) {}
  void Progress(std::uint64_t bytesRead, std::uint64_t bytesTotal) override {
    if (bytesRead >= bytesTotal) read_ = true;
  }
  bool Cancelled() override {
    if (!read_ || asked_++ < stopAt_) return false;
    if (!dir_.empty() && !stopped_.exchange(true)) {
      std::error_code error;
      for (const auto& e : fs::directory_iterator("/proc/self/fd", error)) {
        const std::string file = fs::read_symlink(e.path(), error).string();
        const bool unnamed =
            file.starts_with((dir_ / "#").string()) && file.ends_with(" (deleted)");
        const bool hidden = file.starts_with((dir_ / ".kerno-").string());
        struct stat status {};
        if ((unnamed || hidden) && stat(e.path().c_str(), &status) == 0)
          written_ = static_cast<std::uint64_t>(status.st_size);
      }
    }
    return true;
  }
  std::uint64_t asked() const { return asked_; }
  // The bytes of the temporary report when the stop was said.
  std::uint64_t written() const { return written_; }

 private:
  const std::uint64_t stopAt_;
  const fs::path dir_;
  std::atomic<bool> read_{false}, stopped_{false};
  std::atomic<std::uint64_t> asked_{0}, written_{0};
};

class RunCancelTest : public testing::Test {
 protected:
  const fs::path dir_ = fs::temp_directory_path() / ("kerno-cancel-" + std::to_string(getpid()));
  const std::string report_ = (dir_ / "report.html").string();
  void SetUp() override {
    fs::create_directories(dir_);
    std::ofstream(report_, std::ios::binary) << kEarlier;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Report() const {
    std::ostringstream kept;
    kept << std::ifstream(report_, std::ios::binary).rdbuf();
    return kept.str();
  }
  // A log of `lines` requests, each from its own host for its own page.
  std::string WriteLog(int lines) const {
    const std::string name = (dir_ / "access.log").string();
    std::ofstream log(name, std::ios::binary);
    for (int i = 0; i < lines; ++i) {
      const std::string n = std::to_string(i);
      log << "h" << n << ".net" << n << ".example.com - - [16/Jun/2000:10:00:00 +0900] \"GET /page"
          << n << ".html HTTP/1.0\" 200 100\n";
    }
    return name;
  }
};

// The three commands that write a report, with the log, the report and the observer.
struct Command {
  const char* name;
  std::function<void(const std::string& log, const std::string& report, unsigned jobs,
                     RunObserver* observer)>
      run;
};

const std::vector<Command> kCommands = {
    {"single content",
     [](const std::string& log, const std::string& report, unsigned jobs, RunObserver* observer) {
       RunInputs inputs;
       inputs.setup = {{LogSource::Log(log)}, {.report = report}, jobs, observer};
       inputs.target = TypedSearchTerm("GET");
       inputs.rowLimit = RowLimit::All;
       RunAnalysis(inputs);
     }},
    {"all contents",
     [](const std::string& log, const std::string& report, unsigned jobs, RunObserver* observer) {
       RunInputs inputs;
       inputs.setup = {{LogSource::Log(log)}, {.report = report}, jobs, observer};
       inputs.analysis = Analysis::AllContents;
       inputs.rowLimit = RowLimit::All;
       RunAnalysis(inputs);
     }},
    {"catalogue",
     [](const std::string& log, const std::string& report, unsigned jobs, RunObserver* observer) {
       RunCatalogue({{LogSource::Log(log)}, {.report = report}, jobs, observer});
     }},
};

// Whether `run` ended by the stop; any other failure fails the test.
bool Stopped(const std::function<void()>& run) {
  try {
    run();
  } catch (const RunError& e) {
    EXPECT_EQ(e.kind(), RunError::Kind::Cancelled) << e.what();
    return e.kind() == RunError::Kind::Cancelled;
  }
  return false;
}

// After the reading there is still much to do (ranking, copying, writing, the disk's flush):
// a stop at any of its questions, up to the last one before the report is committed, keeps
// the earlier report. Names enough that the long loops ask more than once.
TEST_F(RunCancelTest, AStopAnywhereAfterTheReadKeepsTheReport) {
  const std::string log = WriteLog(70'000);
  const std::vector<std::string> before = Entries();
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.name);
    StopAfterTheRead never(UINT64_MAX);
    command.run(log, report_, 1, &never);
    const std::uint64_t questions = never.asked();
    ASSERT_NE(Report(), kEarlier);
    for (const std::uint64_t stopAt : {std::uint64_t{0}, questions / 2, questions - 1}) {
      SCOPED_TRACE("stop at question " + std::to_string(stopAt) + " of " +
                   std::to_string(questions));
      std::ofstream(report_, std::ios::binary) << kEarlier;
      StopAfterTheRead stop(stopAt, dir_);
      EXPECT_TRUE(Stopped([&] { command.run(log, report_, 1, &stop); }));
      EXPECT_EQ(Report(), kEarlier);
      EXPECT_EQ(Entries(), before);
      // The last question comes once the report is written, just before it replaces the
      // earlier one.
      if (stopAt == questions - 1) {
        EXPECT_GT(stop.written(), 1u << 20);
      }
    }
    // On many threads the order of the questions varies; the first one after the read stops.
    std::ofstream(report_, std::ios::binary) << kEarlier;
    StopAfterTheRead first(0);
    EXPECT_TRUE(Stopped([&] { command.run(log, report_, 4, &first); }));
    EXPECT_EQ(Report(), kEarlier);
    EXPECT_EQ(Entries(), before);
  }
}

// Runs `run` on a thread of its own and waits for it up to a generous limit; a run that did
// not end by then is let go by `release` (which gives the wait what it waits for) and fails
// the test.
void ExpectStoppedWhileWaiting(const std::function<void()>& run,
                               const std::function<void()>& release) {
  std::future<bool> done = std::async(std::launch::async, [&] { return Stopped(run); });
  if (done.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the stop was not heard while the run waited";
    release();
  }
  EXPECT_TRUE(done.get());
}

class StopWhenTold : public RunObserver {
 public:
  explicit StopWhenTold(const std::atomic<bool>& told) : told_(told) {}
  void Progress(std::uint64_t, std::uint64_t) override {}
  bool Cancelled() override { return told_; }

 private:
  const std::atomic<bool>& told_;
};

// A pipe whose writer goes quiet, or that no writer has opened yet, must not keep a cancelled
// run waiting for ever.
TEST_F(RunCancelTest, StopsWhileAFifoLogWaitsForData) {
  const fs::path log = dir_ / "access.fifo";
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  for (const bool writerComes : {true, false}) {
    SCOPED_TRACE(writerComes ? "quiet writer" : "no writer");
    std::atomic<bool> runEnded{false};
    std::thread writer;
    if (writerComes) {
      writer = std::thread([&] {
        const int fd = open(log.c_str(), O_WRONLY);
        const std::string line = "h.a.b - - [1/Jan/2000:1] \"GET /a.html HTTP/1.0\" 200 1\n";
        if (fd >= 0 && write(fd, line.data(), line.size()) > 0) {
          while (!runEnded) std::this_thread::sleep_for(1ms);  // open, but nothing more to say
        }
        if (fd >= 0) close(fd);
      });
    }
    StopAtOnce stop;
    // Let go, the writer closes the FIFO, or one comes and goes.
    ExpectStoppedWhileWaiting([&] { kCommands[1].run(log, report_, 0, &stop); },
                              [&] {
                                runEnded = true;
                                if (!writerComes) close(open(log.c_str(), O_WRONLY | O_NONBLOCK));
                              });
    runEnded = true;
    if (writer.joinable()) writer.join();
    EXPECT_EQ(Report(), kEarlier);
  }
}

// Reads the FIFO `fd` to its end, giving a run that does not stop all the report it writes.
void Drain(int fd) {
  char bytes[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    if (n < 0) std::this_thread::sleep_for(1ms);
  }
}

// A FIFO report that no reader opens, or whose reader does not read, must not keep a
// cancelled run waiting for ever.
TEST_F(RunCancelTest, StopsWhileAFifoReportWaitsForItsReader) {
  const std::string log = WriteLog(5'000);  // a report far larger than a pipe holds
  const std::string fifo = (dir_ / "report.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread drainer;
  {
    SCOPED_TRACE("no reader");
    StopAtOnce stop;
    ExpectStoppedWhileWaiting([&] { kCommands[1].run(log, fifo, 1, &stop); },
                              [&] {
                                drainer = std::thread([&] {
                                  const int fd = open(fifo.c_str(), O_RDONLY);
                                  Drain(fd);
                                  close(fd);
                                });
                              });
    if (drainer.joinable()) drainer.join();
  }
  {
    SCOPED_TRACE("a reader that does not read");
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The stop is asked for once the FIFO is full and the report's writing has to wait.
    std::atomic<bool> full{false}, runEnded{false};
    std::thread watcher([&] {
      const int capacity = fcntl(reader, F_GETPIPE_SZ);
      while (!runEnded && !full) {
        int held = 0;
        full = ioctl(reader, FIONREAD, &held) == 0 && held >= capacity;
        std::this_thread::sleep_for(1ms);
      }
    });
    StopWhenTold stop(full);
    ExpectStoppedWhileWaiting([&] { kCommands[1].run(log, fifo, 1, &stop); },
                              [&] { drainer = std::thread([&] { Drain(reader); }); });
    runEnded = true;
    watcher.join();
    if (drainer.joinable()) drainer.join();
    close(reader);
  }
}

// A line that spans many chunks is loaded a step at a time, and the run is asked between the
// steps, whether the chunks are mapped (one worker) or read into buffers (four).
TEST_F(RunCancelTest, StopsWithinALongLine) {
  const std::string log = (dir_ / "long.log").string();
  {
    std::ofstream out(log, std::ios::binary);
    out << "a.b.c - - [1/Jan/2000:1] \"GET /a.html HTTP/1.0\" 200 1 \"";
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 96; ++i) out << block;
    out << "\"\n";
  }
  // Asks to stop only when asked right after a report of no progress: the question asked
  // between two steps of loading a line, where no chunk has been done. Every chunk done adds
  // to the bytes read.
  class StopInTheLine : public RunObserver {
   public:
    void Progress(std::uint64_t bytesRead, std::uint64_t) override {
      std::lock_guard<std::mutex> hold(lock_);
      stalled_ = bytesRead == last_;
      last_ = bytesRead;
    }
    bool Cancelled() override {
      std::lock_guard<std::mutex> hold(lock_);
      return stopped_ = stopped_ || stalled_;
    }

   private:
    std::mutex lock_;
    std::uint64_t last_ = UINT64_MAX;
    bool stalled_ = false;
    bool stopped_ = false;
  };
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    StopInTheLine stop;
    EXPECT_TRUE(Stopped([&] { kCommands[1].run(log, report_, jobs, &stop); }))
        << "the run was not asked while it loaded the line";
    EXPECT_EQ(Report(), kEarlier);
  }
}

// From a pipe, the line grows as it comes: a stop asked for meanwhile is heard while the writer
// is still writing it, long before its end.
TEST_F(RunCancelTest, StopsWithinALineThatComesThroughAPipe) {
  const fs::path log = dir_ / "access.fifo";
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  // The writer may write once more after the run has stopped and closed the FIFO.
  signal(SIGPIPE, SIG_IGN);
  constexpr std::uint64_t kStopAt = 16u << 20, kMost = 1u << 30;
  std::atomic<bool> stopNow{false}, runEnded{false};
  std::uint64_t fed = 0;
  std::thread writer([&] {
    const int fd = open(log.c_str(), O_WRONLY);
    if (fd < 0) return;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    const std::string piece(1 << 16, 'x');
    while (!runEnded && fed < kMost) {
      const ssize_t n = write(fd, piece.data(), piece.size());
      if (n > 0) fed += static_cast<std::uint64_t>(n);
      if (n < 0 && errno == EAGAIN) std::this_thread::sleep_for(100us);
      if (n < 0 && errno != EAGAIN) break;
      if (fed >= kStopAt) stopNow = true;
    }
    close(fd);
  });
  StopWhenTold stop(stopNow);
  EXPECT_TRUE(Stopped([&] { kCommands[1].run(log, report_, 2, &stop); }));
  runEnded = true;
  writer.join();
  EXPECT_LT(fed, kMost) << "the whole line was read before the stop was heard";
  EXPECT_EQ(Report(), kEarlier);
}

}  // namespace
}  // namespace kerno
