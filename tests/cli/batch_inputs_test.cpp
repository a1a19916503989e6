// The logs kerno-batch reads besides one plain file: several logs as one, compressed logs
// (made here by Debian's gzip, zstd, xz and bzip2, not by the reader under test) and standard
// input. Each must give exactly the report and the summary of the same text in one plain file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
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

// A compressor's own tool, which reads the file named after the command and writes the
// compressed bytes to standard output.
struct Compressor {
  const char* name;
  const char* command;
};
const std::vector<Compressor> kCompressors = {
    {"gzip", "gzip -n -c"},
    {"zstd", "zstd -q -c"},
    {"xz", "xz -c"},
    {"bzip2", "bzip2 -c"},
};

bool Have(const Compressor& compressor) {
  const std::string command = std::string("command -v ") + compressor.name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// `from` compressed into `to`.
void Compress(const Compressor& compressor, const std::string& from, const std::string& to) {
  const std::string command = std::string(compressor.command) + " '" + from + "' > '" + to + "'";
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

  // The whole log as `compressor`'s own tool compresses it; nothing, and a failure, when the
  // tool is missing.
  std::optional<std::string> CompressedWhole(const Compressor& compressor) {
    if (!Have(compressor)) {
      ADD_FAILURE() << compressor.name << " is not installed (scripts/deps installs it)";
      return std::nullopt;
    }
    Compress(compressor, whole_, dir_ / "good.z");
    return ReadBytes(dir_ / "good.z");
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

TEST_F(BatchInputs, CompressedLogGivesTheReportOfItsText) {
  for (const Compressor& compressor : kCompressors) {
    SCOPED_TRACE(compressor.name);
    if (!Have(compressor)) {
      ADD_FAILURE() << compressor.name << " is not installed (scripts/deps installs it)";
      continue;
    }
    // Recognised by its first bytes, whatever its name.
    Compress(compressor, whole_, dir_ / "whole.log.z");
    Compress(compressor, whole_, dir_ / "whole.txt");
    ExpectSameAsPlain(dir_, whole_, {dir_ / "whole.log.z"});
    ExpectSameAsPlain(dir_, whole_, {dir_ / "whole.txt"});

    // Several members, frames or streams in one file, as `cat a.gz b.gz` makes them.
    std::string joined;
    for (const std::string& part : parts_) {
      Compress(compressor, part, part + ".z");
      joined += ReadBytes(part + ".z");
    }
    WriteBytes(dir_ / "joined.z", joined);
    ExpectSameAsPlain(dir_, whole_, {dir_ / "joined.z"});
  }
}

TEST_F(BatchInputs, RotatedSetMixesPlainAndCompressedLogs) {
  for (const Compressor& compressor : kCompressors)
    if (!Have(compressor)) GTEST_SKIP() << compressor.name << " is not installed";
  // As logrotate leaves a set: the older files compressed, by whichever compresscmd was set at
  // the time, the newest plain.
  std::vector<std::string> made;
  for (size_t i = 0; i < parts_.size(); ++i) {
    for (size_t c = 0; c < kCompressors.size(); ++c) {
      made.push_back(parts_[i] + "." + kCompressors[c].name);
      Compress(kCompressors[c], parts_[i], made.back());
    }
  }
  const auto in = [&](size_t part, size_t compressor) { return made[part * 4 + compressor]; };
  ExpectSameAsPlain(dir_, whole_, {in(0, 0), in(1, 1), parts_[2]});
  ExpectSameAsPlain(dir_, whole_, {in(0, 2), parts_[1], in(2, 3)});
  ExpectSameAsPlain(dir_, whole_, {parts_[0], in(1, 3), in(2, 1)});
}

TEST_F(BatchInputs, BrokenCompressedLogIsAReadErrorAndLeavesTheReportAsItWas) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string report = dir_ / "r.html";
  for (const Compressor& compressor : kCompressors) {
    SCOPED_TRACE(compressor.name);
    const std::optional<std::string> compressed = CompressedWhole(compressor);
    if (!compressed) continue;
    const std::string& good = *compressed;
    std::string corrupt = good;
    corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
    // Each format ends in a check of the text (gzip: the CRC, then the length): a changed bit
    // there is found only by that check.
    std::string badCheck = good;
    badCheck[badCheck.size() - 5] = static_cast<char>(badCheck[badCheck.size() - 5] ^ 0x01);
    const std::vector<Case> cases = {
        {"truncated in the data", good.substr(0, good.size() / 2)},
        {"truncated before the end", good.substr(0, good.size() - 4)},
        {"short of its last byte", good.substr(0, good.size() - 1)},
        {"only the first bytes", good.substr(0, 12)},
        {"corrupt data", corrupt},
        {"wrong check value", badCheck},
        {"a second part cut short", good + good.substr(0, good.size() - 2)},
        {"garbage after the end", good + "garbage\n"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      WriteBytes(dir_ / "bad.z", c.bytes);
      // Alone, and after a good log whose lines are already counted.
      for (const std::vector<std::string>& logs :
           std::vector<std::vector<std::string>>{{dir_ / "bad.z"}, {whole_, dir_ / "bad.z"}}) {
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
          const std::string head = kLogReadFailed + (dir_ / "bad.z") + "\n";
          EXPECT_TRUE(run.err.starts_with(head)) << run.err;
          EXPECT_GT(run.err.size(), head.size() + 1) << "no reason given";
          // In the user's language, whichever decompressor found it.
          EXPECT_TRUE(run.err.substr(head.size()).starts_with("圧縮")) << run.err;
          EXPECT_EQ(ReadBytes(report), kEarlierReport);
          EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()),
                    static_cast<long>(parts_.size()) + 4)
              << "a temporary file was left behind";
        }
      }
    }
  }
}

// Zero bytes after the compressed data, which tape and block tools add, end it as each
// format's own tool takes them: `gzip -dc` and `bzip2 -dc` take any number, `xz -dc` a
// multiple of four (the format's stream padding), `zstd -dc` none. Any other byte after the
// data stays a read error.
TEST_F(BatchInputs, ZeroPaddingAfterTheDataEndsItAsTheFormatsToolTakesIt) {
  struct Trailer {
    const char* name;
    std::string bytes;
  };
  const std::vector<Trailer> trailers = {
      {"512 zero bytes", std::string(512, '\0')},
      {"3 zero bytes", std::string(3, '\0')},
      {"zero bytes beyond one read of the file", std::string(600u << 10, '\0')},
      {"zero bytes, then another byte", std::string(511, '\0') + "x"},
  };
  struct Expected {
    const char* compressor;
    std::vector<bool> taken;  // for each trailer, whether the log reads as without it
  };
  const std::vector<Expected> expected = {
      {"gzip", {true, true, true, false}},
      {"bzip2", {true, true, true, false}},
      {"xz", {true, false, true, false}},
      {"zstd", {false, false, false, false}},
  };
  for (const Expected& e : expected) {
    const Compressor& compressor =
        *std::find_if(kCompressors.begin(), kCompressors.end(),
                      [&](const Compressor& c) { return std::string(c.name) == e.compressor; });
    SCOPED_TRACE(compressor.name);
    const std::optional<std::string> good = CompressedWhole(compressor);
    if (!good) continue;
    for (std::size_t t = 0; t < trailers.size(); ++t) {
      SCOPED_TRACE(trailers[t].name);
      WriteBytes(dir_ / "padded.z", *good + trailers[t].bytes);
      if (e.taken[t]) {
        ExpectSameAsPlain(dir_, whole_, {dir_ / "padded.z"});
        continue;
      }
      const Outcome refused = RunOn(dir_, kModes[0], {dir_ / "padded.z"});
      EXPECT_EQ(refused.run.status, 1);
      EXPECT_TRUE(refused.run.err.starts_with(kLogReadFailed + (dir_ / "padded.z") + "\n"))
          << refused.run.err;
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
  // Named twice, the pipe is read once, by the first: the logs of a set are read at once, but
  // never one pipe by two readers.
  WriteBytes(dir_ / "first-two.log", kRotated[0] + kRotated[1]);
  fromPipe.inputBytes = kRotated[0];
  ExpectSameAsPlain(dir_, dir_ / "first-two.log", {"-", parts_[1], "-"}, fromPipe);

  for (const Compressor& compressor : kCompressors) {
    SCOPED_TRACE(compressor.name);
    if (!Have(compressor)) continue;
    Compress(compressor, whole_, dir_ / "whole.log.z");
    fromPipe.inputBytes = ReadBytes(dir_ / "whole.log.z");
    ExpectSameAsPlain(dir_, whole_, {"-"}, fromPipe);
  }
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
