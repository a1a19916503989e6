// The logs kerno-batch reads besides one plain file: several logs as one, gzip-compressed
// logs (made here by Debian's gzip, not by the reader under test) and standard input. Each
// must give exactly the report and the summary of the same text in one plain file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

const std::string kLogReadFailed = "ログファイルの読み込み中にエラーが発生しました。\n";
const std::string kReportIsLog = "ログファイルと同じファイルには出力できません。\n";
const std::string kEarlierReport = "<HTML>the earlier report</HTML>\r\n";

std::string Line(const std::string& host, const std::string& day, const std::string& request,
                 const std::string& status = "200 100") {
  return host + " - - [" + day + "/May/2024:10:00:00 +0900] \"" + request + "\" " + status;
}

// A rotated set, oldest first, each file ending in a line end (LF or CR LF). Hosts and
// contents recur across the files so that the counts must add up over them.
const std::vector<std::string> kRotated = {
    Line("a.b.example.com", "01", "GET / HTTP/1.0") + "\n" +
        Line("c.example.com", "01", "GET /index.html HTTP/1.0") + "\r\n" +
        Line("d.example.com", "01", "GET /img/x.gif HTTP/1.0") + "\n",
    Line("a.b.example.com", "02", "GET /index.html HTTP/1.0") + "\r\n" +
        Line("e.example.com", "02", "GET /missing.html HTTP/1.0", "404 -") + "\r\n",
    Line("c.example.com", "03", "GET /index.html HTTP/1.0") + "\n" +
        Line("x.a.b.example.com", "03", "GET /news.html?id=7 HTTP/1.0") + "\n" +
        Line("a.b.example.com", "03", "GET / HTTP/1.0") + "\n",
};

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += part;
  return text;
}

bool HaveGzip() {
  return std::system("command -v gzip >/dev/null 2>&1") == 0;
}

// `from` compressed by gzip into `to`.
void Gzip(const std::string& from, const std::string& to) {
  const std::string command = "gzip -n -c '" + from + "' > '" + to + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

struct Mode {
  const char* name;
  std::vector<std::string> options;
};
const std::vector<Mode> kModes = {
    {"all contents", {"--all", "--top", "all"}},
    {"single content", {"--target", "/index.html"}},
    {"main page", {"--main-page", "--exclude", "c.example.com"}},
    {"catalogue", {"--catalogue"}},
};

struct Outcome {
  ChildOutcome run;
  std::string report;
};

// One run of `mode` on the logs; the report goes into a fresh file in `dir`.
Outcome RunOn(const ScratchDir& dir, const Mode& mode, const std::vector<std::string>& logs,
              const ChildOptions& io = {}) {
  std::vector<std::string> args;
  for (const std::string& log : logs) args.insert(args.end(), {"--log", log});
  const std::string report = dir / "report.html";
  fs::remove(report);
  args.insert(args.end(), {"--report", report});
  args.insert(args.end(), mode.options.begin(), mode.options.end());
  Outcome outcome{RunBatch(args, io), ""};
  if (fs::exists(report)) outcome.report = ReadBytes(report);
  return outcome;
}

// Every mode gives on `logs` exactly what it gives on the one plain file `reference`.
void ExpectSameAsPlain(const ScratchDir& dir, const std::string& reference,
                       const std::vector<std::string>& logs, const ChildOptions& io = {}) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const Outcome expected = RunOn(dir, mode, {reference});
    ASSERT_EQ(expected.run.status, 0) << expected.run.err;
    const Outcome actual = RunOn(dir, mode, logs, io);
    EXPECT_EQ(actual.run.status, 0);
    EXPECT_EQ(actual.run.err, "");
    EXPECT_EQ(actual.run.out, expected.run.out);
    EXPECT_EQ(actual.report, expected.report);
  }
}

class BatchInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < kRotated.size(); ++i) {
      parts_.push_back(dir_ / ("access.log." + std::to_string(kRotated.size() - 1 - i)));
      WriteBytes(parts_.back(), kRotated[i]);
    }
    WriteBytes(whole_, Joined(kRotated));
  }

  ScratchDir dir_;
  std::vector<std::string> parts_;  // oldest first
  const std::string whole_ = dir_ / "whole.log";
};

TEST_F(BatchInputs, SeveralLogsGiveTheReportOfTheirConcatenation) {
  ExpectSameAsPlain(dir_, whole_, parts_);
  const Outcome all = RunOn(dir_, kModes[0], parts_);
  EXPECT_EQ(all.run.out,
            "01/May/2024 から 03/May/2024 の間でTOTALで  6 件のアクセスがありました。\n");
}

TEST_F(BatchInputs, StampsComeFromTheFirstLogAndTheLastLogInTheOrderGiven) {
  const std::vector<std::string> newestFirst(parts_.rbegin(), parts_.rend());
  const Outcome run = RunOn(dir_, kModes[0], newestFirst);
  ASSERT_EQ(run.run.status, 0) << run.run.err;
  EXPECT_EQ(run.run.out,
            "03/May/2024 から 01/May/2024 の間でTOTALで  6 件のアクセスがありました。\n");
  // An empty log in the set adds no line, even at either end.
  WriteBytes(dir_ / "empty.log", "");
  std::vector<std::string> padded = {dir_ / "empty.log"};
  padded.insert(padded.end(), parts_.begin(), parts_.end());
  padded.push_back(dir_ / "empty.log");
  ExpectSameAsPlain(dir_, whole_, padded);
}

TEST_F(BatchInputs, GzipLogGivesTheReportOfItsText) {
  if (!HaveGzip()) GTEST_SKIP() << "gzip is not installed";
  // Recognised by its first bytes, whatever its name.
  Gzip(whole_, dir_ / "whole.log.gz");
  Gzip(whole_, dir_ / "whole.txt");
  ExpectSameAsPlain(dir_, whole_, {dir_ / "whole.log.gz"});
  ExpectSameAsPlain(dir_, whole_, {dir_ / "whole.txt"});

  // A rotated set as logrotate leaves it: the older files compressed, the newest plain; and
  // several members in one file, as `cat a.gz b.gz` makes them.
  std::string members;
  for (size_t i = 0; i < parts_.size(); ++i) {
    Gzip(parts_[i], parts_[i] + ".gz");
    members += ReadBytes(parts_[i] + ".gz");
  }
  WriteBytes(dir_ / "members.gz", members);
  ExpectSameAsPlain(dir_, whole_, {parts_[0] + ".gz", parts_[1] + ".gz", parts_[2]});
  ExpectSameAsPlain(dir_, whole_, {dir_ / "members.gz"});
}

TEST_F(BatchInputs, BrokenGzipIsAReadErrorAndLeavesTheReportAsItWas) {
  if (!HaveGzip()) GTEST_SKIP() << "gzip is not installed";
  Gzip(whole_, dir_ / "good.gz");
  const std::string good = ReadBytes(dir_ / "good.gz");
  std::string corrupt = good;
  corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
  std::string badCheck = good;
  badCheck[badCheck.size() - 8] = static_cast<char>(badCheck[badCheck.size() - 8] ^ 0x01);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"truncated in the data", good.substr(0, good.size() / 2)},
      {"truncated before the trailer", good.substr(0, good.size() - 4)},
      {"only the header's first bytes", good.substr(0, 4)},
      {"corrupt data", corrupt},
      {"wrong check value", badCheck},
      {"a second member cut short", good + good.substr(0, good.size() - 2)},
  };
  const std::string report = dir_ / "r.html";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir_ / "bad.gz", c.bytes);
    // Alone, and after a good log whose lines are already counted.
    for (const std::vector<std::string>& logs :
         std::vector<std::vector<std::string>>{{dir_ / "bad.gz"}, {whole_, dir_ / "bad.gz"}}) {
      for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        WriteBytes(report, kEarlierReport);
        std::vector<std::string> args;
        for (const std::string& log : logs) args.insert(args.end(), {"--log", log});
        args.insert(args.end(), {"--report", report});
        args.insert(args.end(), mode.options.begin(), mode.options.end());
        const ChildOutcome run = RunBatch(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        const std::string head = kLogReadFailed + (dir_ / "bad.gz") + "\n";
        EXPECT_TRUE(run.err.starts_with(head)) << run.err;
        EXPECT_GT(run.err.size(), head.size() + 1) << "no reason given";
        EXPECT_EQ(ReadBytes(report), kEarlierReport);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()),
                  static_cast<long>(parts_.size()) + 4)
            << "a temporary file was left behind";
      }
    }
  }
}

TEST_F(BatchInputs, DashReadsStandardInput) {
  ChildOptions fromFile;
  fromFile.input = whole_;
  ExpectSameAsPlain(dir_, whole_, {"-"}, fromFile);
  ChildOptions fromPipe;
  fromPipe.inputBytes = ReadBytes(whole_);
  ExpectSameAsPlain(dir_, whole_, {"-"}, fromPipe);
  // In its place among the other logs.
  fromPipe.inputBytes = kRotated[1];
  ExpectSameAsPlain(dir_, whole_, {parts_[0], "-", parts_[2]}, fromPipe);

  if (!HaveGzip()) GTEST_SKIP() << "gzip is not installed";
  Gzip(whole_, dir_ / "whole.log.gz");
  fromPipe.inputBytes = ReadBytes(dir_ / "whole.log.gz");
  ExpectSameAsPlain(dir_, whole_, {"-"}, fromPipe);
}

TEST_F(BatchInputs, StandardInputThatIsTheReportIsRefused) {
  const std::string report = dir_ / "r.html";
  WriteBytes(report, kEarlierReport);
  ChildOptions io;
  io.input = report;
  const ChildOutcome run = RunBatch({"--log", "-", "--report", report, "--all"}, io);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, kReportIsLog);
  EXPECT_EQ(ReadBytes(report), kEarlierReport);
}

}  // namespace
}  // namespace kerno::test
