// A log whose size changes while kerno-batch reads it: truncated in place, as a rotation by
// copying and truncating does, or grown by a server that goes on writing. A preloaded library
// makes the change when the reading first reaches a given byte, so every run meets it at the
// same point. A log that became shorter fails the run whatever the number of workers and the
// way its chunks are read (mapped by one or two workers, read into buffers by more, a
// compressed log front to back); a log that grew is read as it was when the run opened it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/faults/fault_runs.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

const std::string kShortened = "読み込み中にファイルが短くなりました。";

// The worker counts: one and two map their chunks, four read them into buffers, and no
// --jobs takes every core of the machine.
const std::vector<std::vector<std::string>> kJobs = {
    {"--jobs", "1"}, {"--jobs", "2"}, {"--jobs", "4"}, {}};

struct SizeChange {
  const char* name;
  std::uint64_t at;  // the byte whose first reading changes the size
  std::uint64_t to;  // the new size
};

// The log in a folder of its own, the report in another: only the report's folder must stay
// as it was, since the log is changed on purpose.
class ChangingLog : public testing::Test {
 protected:
  // More than two mapped chunks of 4 MiB, and many chunks for four workers.
  const std::string log_ = WideLog(110'000);
  ScratchDir dir_;
  const std::string logName_ = dir_ / "logs/access.log";
  const fs::path out_ = dir_.path() / "out";

  void SetUp() override {
    fs::create_directories(dir_.path() / "logs");
    fs::create_directories(out_);
    WriteBytes((out_ / "r.html").string(), kEarlierReport);
  }

  ChildOptions Resizing(const std::string& file, const SizeChange& change) const {
    ChildOptions options;
    options.dir = out_.string();
    options.env = {"LD_PRELOAD=" KERNO_LOG_RESIZE_LIB, "KERNO_RESIZE_FILE=" + file,
                   "KERNO_RESIZE_AT=" + std::to_string(change.at),
                   "KERNO_RESIZE_TO=" + std::to_string(change.to),
                   // A sanitizer build must accept a library loaded ahead of its runtime.
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
    return options;
  }

  // Where the line that holds byte `pos` starts, plus `into`: a cut within a line.
  std::uint64_t InsideLine(std::uint64_t pos, std::uint64_t into) const {
    return log_.rfind('\n', pos) + 1 + into;
  }
};

TEST_F(ChangingLog, ALogCutShortWhileReadFailsAndKeepsTheReport) {
  const std::uint64_t size = log_.size();
  const std::vector<SizeChange> cuts = {
      {"to 0 at the first read", 0, 0},
      {"to 0 midway", size / 2, 0},
      {"to mid-line midway", size / 2, InsideLine(size / 3, 20)},
      {"the last line torn at the last chunk", size - 10, InsideLine(size - 10, 30)},
  };
  for (const SizeChange& cut : cuts) {
    for (const std::vector<std::string>& jobs : kJobs) {
      for (const Mode& mode : kModes) {
        SCOPED_TRACE(std::string(cut.name) + ", " + mode.name + ", " +
                     (jobs.empty() ? "every core" : "jobs " + jobs[1]));
        WriteBytes(logName_, log_);
        std::vector<std::string> args = Args(logName_, "r.html", mode);
        args.insert(args.end(), jobs.begin(), jobs.end());
        ExpectFailure(out_, args, Resizing(logName_, cut),
                      kLogReadFailed + "\n" + logName_ + "\n" + kShortened + "\n");
      }
    }
  }
}

// A line of 12 MiB, far longer than any chunk, streamed as it is read: cut short while its
// pieces are read, or once they are and the parts of it that become names are read again.
TEST_F(ChangingLog, ALogCutShortUnderALongLineFails) {
  const std::string head = log_.substr(0, 200'000);
  const std::string line =
      std::string(12u << 20, 'h') +
      ".a.b - - [01/Jan/2000:10:00:00 +0900] \"GET /long.html HTTP/1.0\" 200 1\n";
  const std::string text = head + line + head;
  const std::uint64_t start = head.size(), end = head.size() + line.size();
  const std::vector<SizeChange> cuts = {
      {"within the line's pieces", start + (5u << 20), start + (2u << 20)},
      {"at the line's end", end - 10, start + (1u << 20)},
      {"after the line", end + 1000, end + 10},
  };
  for (const SizeChange& cut : cuts) {
    for (const std::vector<std::string>& jobs : kJobs) {
      for (const Mode& mode : kModes) {
        SCOPED_TRACE(std::string(cut.name) + ", " + mode.name + ", " +
                     (jobs.empty() ? "every core" : "jobs " + jobs[1]));
        WriteBytes(logName_, text);
        std::vector<std::string> args = Args(logName_, "r.html", mode);
        args.insert(args.end(), jobs.begin(), jobs.end());
        ExpectFailure(out_, args, Resizing(logName_, cut),
                      kLogReadFailed + "\n" + logName_ + "\n" + kShortened + "\n");
      }
    }
  }
}

// What `gzip -cn` makes of a text.
std::string Gzipped(const std::string& file) {
  const ChildOutcome run = RunChild({"/bin/gzip", "-cn", file});
  if (run.status != 0) throw std::runtime_error("gzip failed: " + run.err);
  return run.out;
}

TEST_F(ChangingLog, ACompressedLogCutShortWhileReadFails) {
  if (access("/bin/gzip", X_OK) != 0) GTEST_SKIP() << "no /bin/gzip to make compressed logs";
  WriteBytes(logName_, log_);
  const std::string gz = Gzipped(logName_);
  const std::string gzName = dir_ / "logs/access.log.gz";
  const std::vector<SizeChange> cuts = {
      {"to 0 midway", gz.size() / 2, 0},
      {"to a third midway", gz.size() / 2, gz.size() / 3},
  };
  for (const SizeChange& cut : cuts) {
    for (const std::vector<std::string>& jobs : kJobs) {
      SCOPED_TRACE(std::string(cut.name) + ", " +
                   (jobs.empty() ? "every core" : "jobs " + jobs[1]));
      WriteBytes(gzName, gz);
      std::vector<std::string> args = Args(gzName, "r.html", kModes[1]);
      args.insert(args.end(), jobs.begin(), jobs.end());
      ExpectFailure(out_, args, Resizing(gzName, cut),
                    kLogReadFailed + "\n" + gzName + "\n" + kShortened + "\n");
    }
  }
}

TEST_F(ChangingLog, ALogThatGrowsWhileReadIsReadAsItWasWhenOpened) {
  const std::uint64_t size = log_.size();
  for (const Mode& mode : kModes) {
    WriteBytes(logName_, log_);
    const ChildOutcome unchanged = RunBatch(Args(logName_, "r.html", mode), InFolder(out_));
    ASSERT_EQ(unchanged.status, 0) << unchanged.err;
    const std::string report = ReadBytes((out_ / "r.html").string());
    for (const std::vector<std::string>& jobs : kJobs) {
      SCOPED_TRACE(std::string(mode.name) + ", " +
                   (jobs.empty() ? "every core" : "jobs " + jobs[1]));
      WriteBytes((out_ / "r.html").string(), kEarlierReport);
      std::vector<std::string> args = Args(logName_, "r.html", mode);
      args.insert(args.end(), jobs.begin(), jobs.end());
      // A megabyte more when the reading is half done.
      const ChildOutcome grown =
          RunBatch(args, Resizing(logName_, SizeChange{"grown", size / 2, size + (1 << 20)}));
      EXPECT_EQ(grown.status, 0) << grown.err;
      EXPECT_EQ(grown.out, unchanged.out);
      EXPECT_EQ(ReadBytes((out_ / "r.html").string()), report);
      EXPECT_EQ(fs::file_size(logName_), size + (1 << 20)) << "the log did not grow";
      WriteBytes(logName_, log_);
    }
  }
}

}  // namespace
}  // namespace kerno::test
