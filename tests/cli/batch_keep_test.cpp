// Kept tallies through kerno-batch: the same command (--keep with --rotated), run again after
// each change a server and logrotate make to the logs, counts every line once: its report and
// summary are always those of one run over the text written so far, in order. Also the order
// of a rotated set, the lock between runs, a new period after the old one, and the refusals.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/rotated_logs.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

// A folder of logs, the kept tally beside them, and the one command that keeps it.
class KeptRuns {
 public:
  explicit KeptRuns(std::vector<std::string> mode = {"--all", "--top", "all"})
      : mode_(std::move(mode)) {}

  std::string operator/(const std::string& name) const { return dir_ / name; }
  void Write(const std::string& name, const std::string& text) { WriteBytes(dir_ / name, text); }
  void Append(const std::string& name, const std::string& text) {
    WriteBytes(dir_ / name, Read(name) + text);
  }
  std::string Read(const std::string& name) const {
    return fs::exists(dir_ / name) ? ReadBytes(dir_ / name) : "";
  }
  void Rename(const std::string& from, const std::string& to) {
    fs::rename(dir_ / from, dir_ / to);
  }

  // The command, with more options.
  ChildOutcome Run(std::vector<std::string> more = {}, const ChildOptions& options = {}) const {
    std::vector<std::string> args = {"--keep",   dir_ / "k.tally", "--rotated", dir_ / "access.log",
                                     "--report", dir_ / "r.html",  "--jobs",    "2"};
    args.insert(args.end(), mode_.begin(), mode_.end());
    args.insert(args.end(), more.begin(), more.end());
    return RunBatch(args, options);
  }

  // Runs the command and checks that it gives the report and the summary of one run over
  // `counted`.
  void RunAndExpect(const std::string& counted) const {
    const ChildOutcome kept = Run();
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err, "");
    const auto [summary, report] = Whole(counted);
    EXPECT_EQ(kept.out, summary);
    EXPECT_EQ(ReadBytes(dir_ / "r.html"), report);
  }

  // The summary and the report of one run over `text`, as one log.
  std::pair<std::string, std::string> Whole(const std::string& text) const {
    ScratchDir other;
    WriteBytes(other / "whole.log", text);
    std::vector<std::string> args = {"--log", other / "whole.log", "--report", other / "w.html"};
    args.insert(args.end(), mode_.begin(), mode_.end());
    const ChildOutcome whole = RunBatch(args);
    EXPECT_EQ(whole.status, 0) << whole.err;
    return {whole.out, ReadBytes(other / "w.html")};
  }

  const ScratchDir& dir() const { return dir_; }

 private:
  ScratchDir dir_;
  std::vector<std::string> mode_;
};

// The texts of a few days of a server's log, and of some more lines of the day.
const std::string kDay1 = ServerLines(0, 60);
const std::string kDay1Later = ServerLines(60, 25);
const std::string kDay2 = ServerLines(85, 70);
const std::string kDay2Later = ServerLines(155, 30);
const std::string kDay3 = ServerLines(185, 40);

struct Case {
  std::string name;
  std::function<void(KeptRuns&)> steps;
};

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"a log that grew is read from its mark",
       [](KeptRuns& k) {
         k.Write("access.log", kDay1);
         k.RunAndExpect(kDay1);
         k.Append("access.log", kDay1Later);
         k.RunAndExpect(kDay1 + kDay1Later);
       }},
      {"a log renamed by a rotation is known by its content, and read from its mark",
       [](KeptRuns& k) {
         k.Write("access.log", kDay1);
         k.RunAndExpect(kDay1);
         // The server writes into the renamed file until it opens the new one.
         k.Rename("access.log", "access.log.1");
         k.Append("access.log.1", kDay1Later);
         k.Write("access.log", kDay2);
         k.RunAndExpect(kDay1 + kDay1Later + kDay2);
       }},
      {"copytruncate: of the copy only what was written after the last run, and the emptied "
       "log anew",
       [](KeptRuns& k) {
         k.Write("access.log", kDay1);
         k.RunAndExpect(kDay1);
         k.Append("access.log", kDay1Later);
         fs::copy_file(k / "access.log", k / "access.log.1");
         k.Write("access.log", "");
         k.RunAndExpect(kDay1 + kDay1Later);
         k.Append("access.log", kDay2);
         k.RunAndExpect(kDay1 + kDay1Later + kDay2);
       }},
      {"a dated rotation, the oldest file deleted and given back later under another name",
       [](KeptRuns& k) {
         k.Write("access.log", kDay1);
         k.RunAndExpect(kDay1);
         k.Rename("access.log", "access.log-20240501");
         k.Write("access.log", kDay2);
         k.RunAndExpect(kDay1 + kDay2);
         const std::string kept = k.Read("access.log-20240501");
         fs::remove(k / "access.log-20240501");
         k.RunAndExpect(kDay1 + kDay2);
         k.Write("access.log.7", kept);
         k.RunAndExpect(kDay1 + kDay2);
       }},
      {"a last line is counted once it ends, and a CR once it is known not to start a CR LF",
       [](KeptRuns& k) {
         const std::string line = ServerLines(900, 1);
         const std::string body = line.substr(0, line.find_first_of("\r\n"));
         k.Write("access.log", kDay1 + body.substr(0, 20));
         k.RunAndExpect(kDay1);
         k.Append("access.log", body.substr(20) + "\r");
         k.RunAndExpect(kDay1);
         k.Append("access.log", "\n" + kDay2);
         k.RunAndExpect(kDay1 + body + "\r\n" + kDay2);
       }},
      {"a log whose start changed is new text, counted whole",
       [](KeptRuns& k) {
         k.Write("access.log", kDay1);
         k.RunAndExpect(kDay1);
         k.Write("access.log", kDay2 + kDay1);
         k.RunAndExpect(kDay1 + kDay2 + kDay1);
       }},
      {"a log that became shorter without a rotation is new text, counted whole",
       [](KeptRuns& k) {
         k.Write("access.log", kDay1 + kDay1Later);
         k.RunAndExpect(kDay1 + kDay1Later);
         k.Write("access.log", kDay1);
         k.RunAndExpect(kDay1 + kDay1Later + kDay1);
       }},
      {"a log still being compressed beside its plain self, or still being copied, adds nothing",
       [](KeptRuns& k) {
         const std::string text = ServerLines(1000, 3000);
         k.Write("access.log.1", text);
         k.RunAndExpect(text);
         fs::copy_file(k / "access.log.1", k / "copy");
         Compress(k / "copy", Compressor::Gzip);
         const std::string gz = k.Read("copy.gz");
         k.Write("access.log.1.gz", gz.substr(0, gz.size() / 2));
         k.Write("access.log", text.substr(0, text.size() / 3));
         k.RunAndExpect(text);
       }},
      {"a log given twice, or a copy of it, is counted once",
       [](KeptRuns& k) {
         k.Write("access.log", kDay1);
         k.Write("access.log.1", kDay1 + kDay1Later);
         k.Write("access.log.2", kDay1);
         k.RunAndExpect(kDay1 + kDay1Later);
       }},
  };
  // A rotation that compresses, with delaycompress: yesterday's log, counted in full as
  // access.log.1, is access.log.2 compressed today; the day before's is compressed at once,
  // with lines written after the last run, of which only those are counted.
  for (const Compressor compressor :
       {Compressor::Gzip, Compressor::Zstd, Compressor::Xz, Compressor::Bzip2}) {
    const std::string ending = EndingOf(compressor);
    cases.push_back({"compressed " + ending, [compressor, ending](KeptRuns& k) {
                       k.Write("access.log", kDay1);
                       k.RunAndExpect(kDay1);
                       k.Rename("access.log", "access.log.1");
                       k.Write("access.log", kDay2);
                       k.RunAndExpect(kDay1 + kDay2);
                       k.Append("access.log", kDay2Later);
                       k.Rename("access.log.1", "access.log.2");
                       Compress(k / "access.log.2", compressor);
                       k.Rename("access.log", "access.log.1");
                       Compress(k / "access.log.1", compressor);
                       k.Write("access.log", kDay3);
                       k.RunAndExpect(kDay1 + kDay2 + kDay2Later + kDay3);
                       k.Rename("access.log.2" + ending, "access.log.3" + ending);
                       k.Rename("access.log.1" + ending, "access.log.2" + ending);
                       k.RunAndExpect(kDay1 + kDay2 + kDay2Later + kDay3);
                     }});
  }
  return cases;
}

TEST(KeptTally, EachChangeOfTheLogsCountsEveryLineOnce) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    KeptRuns kept;
    c.steps(kept);
  }
}

// A compressed file counted to its end is known by its own bytes without being decompressed:
// one damaged in its middle (which no decompressor would read) is not read again. Nothing new
// gives the same report and summary again and leaves the kept tally as it was.
TEST(KeptTally, NothingNewReadsNothingAgain) {
  KeptRuns k;
  const std::string text = ServerLines(0, 3000);
  k.Write("access.log.1", text);
  Compress(k / "access.log.1", Compressor::Gzip);
  k.Write("access.log", kDay1);
  k.RunAndExpect(text + kDay1);
  std::string gz = k.Read("access.log.1.gz");
  ASSERT_GT(gz.size(), 3 * 4096u);
  for (std::size_t i = 4096; i < gz.size() - 4096; i += 97) gz[i] = static_cast<char>(~gz[i]);
  k.Write("access.log.1.gz", gz);
  const FolderSnapshot before = SnapshotOf(k.dir().path());
  k.RunAndExpect(text + kDay1);
  FolderSnapshot after = SnapshotOf(k.dir().path());
  after.erase("r.html");
  FolderSnapshot without = before;
  without.erase("r.html");
  EXPECT_EQ(after, without) << "the kept tally was replaced, or a file was left";
}

// A new period starts after the old one with its marks and none of its counts: every line
// lands in exactly one period's tally, the one of the run that counted it.
TEST(KeptTally, ANewPeriodStartsAfterTheOld) {
  KeptRuns k;
  k.Write("access.log", kDay1);
  k.RunAndExpect(kDay1);
  k.Append("access.log", kDay1Later);
  const auto month = [&](const std::string& tally, const std::string& after) {
    std::vector<std::string> args = {"--keep",         k / tally,  "--rotated",
                                     k / "access.log", "--report", k / "r.html",
                                     "--all",          "--top",    "all"};
    if (!after.empty()) args.insert(args.end(), {"--after", k / after});
    const ChildOutcome run = RunBatch(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return std::pair{run.out, ReadBytes(k / "r.html")};
  };
  EXPECT_EQ(month("june.tally", "k.tally"), k.Whole(kDay1Later));
  k.Append("access.log", kDay2);
  EXPECT_EQ(month("june.tally", "k.tally"), k.Whole(kDay1Later + kDay2));
  // The old period knows nothing of what the new one counted: it is not run again.
  EXPECT_EQ(month("k.tally", ""), k.Whole(kDay1 + kDay1Later + kDay2));
  // Without the old tally, the first period starts empty.
  EXPECT_EQ(month("july.tally", "missing.tally"), k.Whole(kDay1 + kDay1Later + kDay2));
}

// kerno-farm asks for the order of a rotated set's names: each name ended by a NUL byte.
TEST(KeptTally, RotationOrderIsPrinted) {
  const ChildOutcome order =
      RunBatch({"--rotation-order", "b.log", "-x.log", "b.log.1", "a.log", "a.log.2.gz"});
  EXPECT_EQ(order.status, 0);
  using namespace std::string_literals;
  EXPECT_EQ(order.out, "-x.log\0a.log.2.gz\0a.log\0b.log.1\0b.log\0"s);
}

// One run at a time: a run that finds the kept tally held waits, says so on a terminal, and
// then counts what is still new; told not to wait, it fails at once and writes nothing. Two
// runs started together count each line once.
TEST(KeptTally, RunsTakeTheTallyInTurn) {
  KeptRuns k;
  k.Write("access.log", kDay1);
  k.RunAndExpect(kDay1);
  k.Append("access.log", kDay1Later);
  const int held = open((k / "k.tally.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const FolderSnapshot before = SnapshotOf(k.dir().path());
  const ChildOutcome refused = k.Run({"--no-wait"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "集計ファイルを別の実行が使っています。\n" + (k / "k.tally") + "\n");
  EXPECT_EQ(SnapshotOf(k.dir().path()), before);

  ChildOptions terminal;
  terminal.stderrTerminal = true;
  terminal.whileRunning = [&](pid_t, const std::atomic<bool>&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(held);  // the other run ends: its lock file goes with it
    fs::remove(k / "k.tally.lock");
  };
  const ChildOutcome waited = k.Run({}, terminal);
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_NE(waited.err.find("集計ファイルを別の実行が使っています。終わるまで待ちます: " +
                            (k / "k.tally")),
            std::string::npos)
      << waited.err;
  EXPECT_EQ(waited.out, k.Whole(kDay1 + kDay1Later).first);

  // Two commands at once, one of them with a log of its own: whichever puts its report in
  // place last has counted what the other did.
  std::string counted = kDay1 + kDay1Later;
  for (int round = 0; round < 4; ++round) {
    const std::string more = ServerLines(10'000 + 6000 * round, 3000);
    const std::string other = ServerLines(100'000 + 6000 * round, 3000);
    k.Append("access.log", more);
    k.Append("vhost.log", other);
    counted += more + other;
    std::thread second([&] { EXPECT_EQ(k.Run({"--log", k / "vhost.log", "--quiet"}).status, 0); });
    EXPECT_EQ(k.Run({"--quiet"}).status, 0);
    second.join();
    EXPECT_EQ(ReadBytes(k / "r.html"), k.Whole(counted).second) << "round " << round;
  }
  EXPECT_FALSE(fs::exists(k / "k.tally.lock"));
}

// What a kept tally cannot take: a tally without read marks (format version 1), a log read
// from a pipe, and options that would count a tally again on every run.
TEST(KeptTally, RefusesWhatItCannotKeep) {
  KeptRuns k;
  k.Write("access.log", kDay1);
  ASSERT_EQ(RunBatch({"--log", k / "access.log", "--save-tally", k / "v2.tally", "--all"}).status,
            0);
  std::string v1 = k.Read("v2.tally");
  v1[8] = 1;
  // A version-1 head ends with its texts: the sections are cut out and the checksum made anew.
  {
    const std::uint64_t headSize = [&] {
      std::uint64_t size;
      std::memcpy(&size, v1.data() + 24, 8);
      return size;
    }();
    std::uint64_t texts = 48 + 8 * 2;
    for (int t = 0; t < 5; ++t) {
      std::uint64_t size;
      std::memcpy(&size, v1.data() + texts, 8);
      texts += 8 + size;
    }
    v1.erase(texts, headSize - texts);
    const std::uint64_t fileSize = v1.size();
    std::memcpy(v1.data() + 16, &fileSize, 8);
    std::memcpy(v1.data() + 24, &texts, 8);
    v1.resize(v1.size() - 4);
    // The CRC-32 of gzip, bit by bit.
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : v1) {
      crc ^= static_cast<unsigned char>(c);
      for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    v1.append(reinterpret_cast<const char*>(&crc), 4);
  }
  k.Write("v1.tally", v1);
  ASSERT_EQ(RunBatch({"--tally", k / "v1.tally", "--report", k / "r.html", "--all"}).status, 0)
      << "a version-1 tally is still read";
  const std::string noMarks = "集計ファイルに数えたログの記録がありません。\n";
  EXPECT_EQ(RunBatch({"--keep", k / "v1.tally", "--log", k / "access.log", "--all"}).err,
            noMarks + (k / "v1.tally") + "\n");
  EXPECT_EQ(RunBatch({"--keep", k / "new.tally", "--after", k / "v1.tally", "--all"}).err,
            noMarks + (k / "v1.tally") + "\n");
  ChildOptions piped;
  piped.inputBytes = kDay1;
  const ChildOutcome pipe =
      RunBatch({"--keep", k / "new.tally", "--log", "-", "--report", k / "r.html", "--all"}, piped);
  EXPECT_EQ(pipe.status, 1);
  EXPECT_EQ(pipe.err, "パイプや装置から読むログは、続きから数えられません。\n/dev/stdin\n");
  EXPECT_FALSE(fs::exists(k / "new.tally"));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--keep", "k.tally", "--save-tally", "s.tally", "--all"},
           {"--keep", "k.tally", "--tally", "s.tally", "--all"},
           {"--after", "k.tally", "--log", "a.log", "--all"}}) {
    EXPECT_EQ(RunBatch(args).status, 2);
  }
}

}  // namespace
}  // namespace kerno::test
