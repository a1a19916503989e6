// Every line counted exactly once, whatever happens between and during runs: a server writes
// its log for many days, logrotate rotates it once a day at a varying moment (renaming or
// copying and truncating, compressing at once or a day later, numbered or dated names, the
// oldest files deleted), and the one kept command runs at random moments: before, between and
// after the rotation's steps, twice, two at once, while the server writes or logrotate works,
// killed by SIGKILL or stopped by SIGTERM at points of its run or after a while, on a full disk
// and with a rename that fails. Every run that succeeds reports every whole line written so far
// exactly once; after a last quiet run, the report and the summary are those of one run over
// the whole history, in order, byte for byte. One driver, a table of schedules, each seeded.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/fault_runs.h"
#include "tests/support/child_process.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/rotated_logs.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

// How logrotate is set up.
struct Rotation {
  bool copytruncate = false;
  std::optional<Compressor> compress;
  bool delaycompress = false;
  bool dateext = false;
  int rotate = 3;  // rotated files kept; older ones are deleted
};

struct Schedule {
  const char* name;
  unsigned seed;
  int days;
  Rotation rotation;
  std::vector<std::string> mode;  // the analysis
};

// What may happen at a moment of a day.
enum class Event {
  Run,            // the command, once
  Twice,          // twice in a row
  Together,       // two at once
  Killed,         // SIGKILL at a point of the run
  Stopped,        // SIGTERM at a point of the run
  KilledLater,    // SIGKILL after a while
  FullDisk,       // its outputs cannot be written
  RenameFails,    // the kept tally cannot be put in place once the report is
  WhileWriting,   // the server writes while it runs
  WhileRotating,  // logrotate's next step is made while it runs
  GivenBack,      // a deleted log comes back under another name
};

const char* const kPoints[] = {"after-read", "report-write", "report-sync", "after-commit",
                               "tally-rename"};

class World {
 public:
  explicit World(const Schedule& schedule) : schedule_(schedule), random_(schedule.seed) {}

  void Live() {
    Append("access.log", "");  // the server's log, before its first line
    for (int day = 0; day < schedule_.days; ++day) {
      SCOPED_TRACE("day " + std::to_string(day));
      // The day's steps: the server's writes, logrotate's steps at a varying moment, and the
      // runs at random moments among them, one of them a plain run.
      std::vector<std::function<void()>> steps;
      const int writes = 3 + static_cast<int>(random_() % 4);
      for (int w = 0; w < writes; ++w) steps.push_back([this] { Write(); });
      std::vector<std::function<void()>> rotation = RotationSteps();
      const std::size_t at = random_() % (steps.size() + 1);
      steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at), [this] { EndLine(); });
      for (std::size_t r = 0; r < rotation.size(); ++r)
        steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at + 1 + r), rotation[r]);
      const int runs = 3 + static_cast<int>(random_() % 3);
      std::vector<std::function<void()>> timeline;
      const std::size_t plain = random_() % (steps.size() + 1);
      for (std::size_t i = 0; i <= steps.size(); ++i) {
        if (i == plain) timeline.push_back([this] { Happen(Event::Run); });
        if (random_() % (steps.size() + 1) < static_cast<unsigned>(runs))
          timeline.push_back([this] { Happen(RandomEvent()); });
        if (i < steps.size()) timeline.push_back(steps[i]);
      }
      for (const auto& step : timeline) {
        step();
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    EndLine();
    // A last quiet run reports the whole history; one more prints its summary and changes
    // nothing.
    const ChildOutcome quiet = Command({"--quiet"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    const auto [summary, report] = WholeHistory();
    EXPECT_EQ(ReadBytes(dir_ / "r.html"), report);
    const FolderSnapshot before = SnapshotOf(dir_.path());
    const ChildOutcome last = Command();
    ASSERT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(last.out, summary);
    EXPECT_EQ(ReadBytes(dir_ / "r.html"), report);
    EXPECT_EQ(SnapshotOf(dir_.path()).at("k.tally"), before.at("k.tally"));
  }

 private:
  std::string Log(const std::string& name) const { return dir_ / name; }

  // The server appends some lines, the last one perhaps only begun.
  void Write() {
    const std::uint64_t count = 5 + random_() % 40;
    std::string text = ServerLines(next_, count).substr(partial_.size());
    next_ += count;
    history_ += partial_ + text;
    partial_.clear();
    if (random_() % 3 == 0) {
      const std::string line = ServerLines(next_, 1);
      partial_ = line.substr(0, 1 + random_() % (line.size() - 1));
      text += partial_;
    }
    Append(writingTo_, text);
  }

  // The line begun is ended, as a server ends its lines before it lets its log go.
  void EndLine() {
    if (partial_.empty()) return;
    const std::string rest = ServerLines(next_, 1).substr(partial_.size());
    Append(writingTo_, rest);
    history_ += partial_ + rest;
    partial_.clear();
    ++next_;
  }

  void Append(const std::string& name, const std::string& text) {
    std::FILE* file = std::fopen(Log(name).c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }

  std::string Ending() const {
    return schedule_.rotation.compress ? EndingOf(*schedule_.rotation.compress) : "";
  }

  void Remove(const std::string& name) {
    if (!fs::exists(Log(name))) return;
    gone_.push_back(ReadBytes(Log(name)));
    fs::remove(Log(name));
  }

  void CompressIfThere(const std::string& name) {
    if (fs::exists(Log(name))) Compress(Log(name), *schedule_.rotation.compress);
  }

  // The current log let go: renamed (the server writes a few lines more into it before it
  // takes the new one) or copied and emptied in place.
  void LetGo(const std::string& to) {
    if (schedule_.rotation.copytruncate) {
      fs::copy_file(Log("access.log"), Log(to));
      fs::resize_file(Log("access.log"), 0);
    } else {
      fs::rename(Log("access.log"), Log(to));
      writingTo_ = to;
      Write();
      EndLine();
      writingTo_ = "access.log";
      Append("access.log", "");
    }
  }

  // logrotate's steps for one rotation, in its order. Dated names number the rotations in the
  // order they are made, as dates would.
  std::vector<std::function<void()>> RotationSteps() {
    const Rotation& r = schedule_.rotation;
    std::vector<std::function<void()>> steps;
    if (!r.dateext) {
      steps.push_back([this, r] {
        for (int n = r.rotate; n >= 1; --n) {
          for (const std::string& ending : {std::string(), Ending()}) {
            const std::string from = "access.log." + std::to_string(n) + ending;
            if (!fs::exists(Log(from))) continue;
            if (n == r.rotate) {
              Remove(from);
            } else {
              fs::rename(Log(from), Log("access.log." + std::to_string(n + 1) + ending));
            }
          }
        }
      });
      steps.push_back([this] { LetGo("access.log.1"); });
      if (r.compress)
        steps.push_back(
            [this, r] { CompressIfThere(r.delaycompress ? "access.log.2" : "access.log.1"); });
      return steps;
    }
    const auto dated = [](int n) {
      char name[32];
      std::snprintf(name, sizeof name, "access.log-2024%04d", n + 101);
      return std::string(name);
    };
    const auto index = std::make_shared<int>(0);
    steps.push_back([this, dated, index] {
      *index = rotations_++;
      LetGo(dated(*index));
    });
    if (r.compress)
      steps.push_back([this, r, dated, index] {
        CompressIfThere(dated(r.delaycompress ? *index - 1 : *index));
      });
    steps.push_back([this, r, dated, index] {
      Remove(dated(*index - r.rotate));
      Remove(dated(*index - r.rotate) + Ending());
    });
    return steps;
  }

  Event RandomEvent() {
    static constexpr Event kEvents[] = {
        Event::Run,      Event::Run,         Event::Twice,        Event::Together,
        Event::Killed,   Event::Killed,      Event::Stopped,      Event::KilledLater,
        Event::FullDisk, Event::RenameFails, Event::WhileWriting, Event::WhileRotating,
        Event::GivenBack};
    return kEvents[random_() % std::size(kEvents)];
  }

  ChildOutcome Command(std::vector<std::string> more = {}, ChildOptions options = {}) {
    std::vector<std::string> args = {
        "--keep",        dir_ / "k.tally", "--rotated",     Log("access.log"), "--report",
        dir_ / "r.html", "--json",         dir_ / "r.json", "--jobs",          "2"};
    args.insert(args.end(), schedule_.mode.begin(), schedule_.mode.end());
    args.insert(args.end(), more.begin(), more.end());
    options.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return RunBatch(args, options);
  }

  // The summary and the report of one run over the whole history written so far, as one log,
  // made once for each length it had.
  std::pair<std::string, std::string> WholeHistory() {
    if (history_.size() == wholeOf_) return whole_;
    ScratchDir other;
    WriteBytes(other / "whole.log", history_);
    std::vector<std::string> args = {"--log", other / "whole.log", "--report", other / "w.html"};
    args.insert(args.end(), schedule_.mode.begin(), schedule_.mode.end());
    const ChildOutcome whole = RunBatch(args);
    EXPECT_EQ(whole.status, 0) << whole.err;
    wholeOf_ = history_.size();
    whole_ = {whole.out, ReadBytes(other / "w.html")};
    return whole_;
  }

  // A run that succeeded reports every whole line written so far.
  void ExpectEveryLine(const ChildOutcome& run) {
    ASSERT_EQ(run.status, 0) << run.err;
    const auto [summary, report] = WholeHistory();
    EXPECT_EQ(run.out, summary);
    EXPECT_EQ(ReadBytes(dir_ / "r.html"), report);
  }

  void Happen(Event event) {
    SCOPED_TRACE("event " + std::to_string(static_cast<int>(event)));
    switch (event) {
      case Event::Run:
        ExpectEveryLine(Command());
        break;
      case Event::Twice:
        ExpectEveryLine(Command());
        ExpectEveryLine(Command());
        break;
      case Event::Together: {
        ChildOutcome other;
        std::thread second([&] { other = Command(); });
        const ChildOutcome first = Command();
        second.join();
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(other.status, 0) << other.err;
        ExpectEveryLine(Command());
        break;
      }
      case Event::Killed:
      case Event::Stopped: {
        const int signal = event == Event::Killed ? SIGKILL : SIGTERM;
        ChildOptions options;
        options.env = {"LD_PRELOAD=" KERNO_STOP_AT_LIB,
                       std::string("KERNO_STOP_AT=") + kPoints[random_() % std::size(kPoints)],
                       "KERNO_STOP_SIGNAL=" + std::to_string(signal)};
        const ChildOutcome run = Command({}, options);
        EXPECT_TRUE(run.status == 128 + signal || run.status == 0) << run.status << run.err;
        break;
      }
      case Event::KilledLater: {
        ChildOptions options;
        const auto after = std::chrono::milliseconds(random_() % 40);
        options.whileRunning = [after](pid_t child, const std::atomic<bool>&) {
          std::this_thread::sleep_for(after);
          kill(child, SIGKILL);
        };
        Command({}, options);
        break;
      }
      case Event::FullDisk: {
        ChildOptions options;
        options.fileLimit = 512;
        const std::string before = ReadIfThere("k.tally");
        const ChildOutcome run = Command({}, options);
        // Nothing new may still have been written: the kept tally is left as it is then.
        if (run.status != 0) {
          EXPECT_EQ(ReadIfThere("k.tally"), before);
        }
        break;
      }
      case Event::RenameFails: {
        ChildOptions options;
        options.env = {"LD_PRELOAD=" KERNO_RENAME_FAULT_LIB, "KERNO_RENAME_FAULT=k.tally"};
        const ChildOutcome run = Command({}, options);
        if (run.status != 0) {
          EXPECT_NE(
              run.err.find("同じコマンドをもう一度実行すると、そろいます。\n" + (dir_ / "k.tally")),
              std::string::npos)
              << run.err;
        }
        break;
      }
      case Event::WhileWriting: {
        ChildOptions options;
        options.whileRunning = [this](pid_t, const std::atomic<bool>&) {
          for (int i = 0; i < 3; ++i) Write();
        };
        const ChildOutcome run = Command({}, options);
        EXPECT_EQ(run.status, 0) << run.err;
        break;
      }
      case Event::WhileRotating: {
        // Another rotation, made while the run reads, once every line is counted: a log may
        // not be deleted before any run could read it.
        ExpectEveryLine(Command());
        std::vector<std::function<void()>> steps = RotationSteps();
        ChildOptions options;
        options.whileRunning = [&](pid_t, const std::atomic<bool>&) {
          EndLine();
          for (const auto& step : steps) step();
        };
        const ChildOutcome run = Command({}, options);
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.err;
        break;
      }
      case Event::GivenBack: {
        if (gone_.empty()) return;
        const std::string name = "access.log-19990101" + Ending();
        WriteBytes(Log(name), gone_[random_() % gone_.size()]);
        ExpectEveryLine(Command());
        fs::remove(Log(name));
        break;
      }
    }
  }

  std::string ReadIfThere(const std::string& name) const {
    return fs::exists(dir_ / name) ? ReadBytes(dir_ / name) : "";
  }

  const Schedule& schedule_;
  std::mt19937 random_;
  ScratchDir dir_;
  std::string history_;     // every byte written, in order
  std::string partial_;     // the line begun, not yet ended
  std::uint64_t next_ = 0;  // the next line's number
  std::string writingTo_ = "access.log";
  std::vector<std::string> gone_;  // the files logrotate deleted
  int rotations_ = 0;
  std::size_t wholeOf_ = std::string::npos;  // the history's length that whole_ is of
  std::pair<std::string, std::string> whole_;
};

TEST(ExactlyOnce, EveryScheduleGivesTheWholeHistory) {
  const std::vector<Schedule> schedules = {
      {"renamed, gzip a day later", 1, 6, {false, Compressor::Gzip, true, false, 3}, {"--all"}},
      {"copied and truncated, zstd at once",
       2,
       6,
       {true, Compressor::Zstd, false, false, 3},
       {"--all", "--top", "all"}},
      {"renamed, dated, xz a day later",
       3,
       6,
       {false, Compressor::Xz, true, true, 3},
       {"--all", "--top", "10"}},
      {"copied and truncated, dated, not compressed",
       4,
       6,
       {true, std::nullopt, false, true, 2},
       {"--all"}},
      {"renamed, bzip2 a day later, one content",
       5,
       6,
       {false, Compressor::Bzip2, true, false, 4},
       {"--target", "/index.html", "--top", "all"}},
      {"copied and truncated, gzip a day later, the catalogue",
       6,
       6,
       {true, Compressor::Gzip, true, false, 3},
       {"--catalogue"}},
      {"renamed, not compressed, two kept",
       7,
       7,
       {false, std::nullopt, false, false, 2},
       {"--main-page", "--exclude", "example.jp"}},
      {"renamed, dated, gzip at once", 8, 6, {false, Compressor::Gzip, false, true, 3}, {"--all"}},
  };
  for (const Schedule& schedule : schedules) {
    SCOPED_TRACE(schedule.name);
    World world(schedule);
    world.Live();
  }
}

}  // namespace
}  // namespace kerno::test
