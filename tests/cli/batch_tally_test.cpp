// Saved tallies through kerno-batch: parts of a log saved with --save-tally and read back with
// --tally, alone or among the other parts as logs, must give exactly the report and the
// summary of one run over the whole log, for both analyses and the catalogue; the refusals
// leave every file as it was; and a daily line of an incremental report adds up.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

const std::string kCannotReadTally = "集計ファイルを読めません。\n";
const std::string kInputsDiffer = "集計ファイルの条件がこの実行と違います。\n";
const std::string kReportIsTally = "集計ファイルと同じファイルには出力できません。\n";
const std::string kReportIsLog = "ログファイルと同じファイルには出力できません。\n";
const std::string kLogIsTally =
    "ログファイルではなく集計ファイルです。集計ファイルは --tally で指定してください。\n";

struct Mode {
  const char* name;
  std::vector<std::string> options;
};
const std::vector<Mode> kModes = {
    {"all contents", {"--all", "--top", "all"}},
    {"all contents, top 10, excluded text", {"--all", "--top", "10", "--exclude", "example.com"}},
    {"single content", {"--target", "/index.html", "--top", "all"}},
    {"main page", {"--main-page", "--exclude", "c.example.com"}},
    {"catalogue", {"--catalogue"}},
};

std::vector<std::string> With(std::vector<std::string> args, const Mode& mode) {
  args.insert(args.end(), mode.options.begin(), mode.options.end());
  return args;
}

// A log of every kind of line the runs tell apart: contents with and without dots, the main
// page, images in any case, 404 answers with and without a size, other methods, hosts with
// and without dots, names with HTML's special characters, lines without the host marker or a
// day stamp, empty lines, and LF and CR LF line ends. The last line has no line end.
std::string GeneratedLog(unsigned seed, int lines) {
  std::mt19937 random(seed);
  const char* const hosts[] = {"a.b.example.com", "c.example.com", "d.example.jp",     "localhost",
                               "192.168.10.5",    "10.168.10.5",   "x.y.z.example.com"};
  const char* const requests[] = {
      "GET / HTTP/1.0",          "GET /index.html HTTP/1.0",   "GET /news.html?id=1&x=<b> HTTP/1.1",
      "GET /docs/ HTTP/1.0",     "GET /img/logo.GIF HTTP/1.0", "GET /photo.Jpg HTTP/1.0",
      "GET /style.css HTTP/1.1", "POST /form.cgi HTTP/1.0",    "GET /index.html",
      "GET /a.html HTTP/1.0"};
  std::string log;
  for (int i = 0; i < lines; ++i) {
    const unsigned pick = random() % 100;
    if (pick == 0) {
      log += "\n";  // an empty line
      continue;
    }
    std::string line;
    if (pick == 1) {
      line = "no marker and no stamp GET /lost.html HTTP/1.0";
    } else {
      const std::string day = std::to_string(10 + i * 20 / lines);
      line = std::string(hosts[random() % std::size(hosts)]) + " - - [" + day +
             "/May/2024:10:00:00 +0900] \"" + requests[random() % std::size(requests)] + "\" " +
             (random() % 9 == 0   ? "404 -"
              : random() % 9 == 0 ? "404 12"
                                  : "200 512");
    }
    log += line + (random() % 4 == 0 ? "\r\n" : "\n");
  }
  return log + "x.example.com - - [31/May/2024:23:59:59 +0900] \"GET /last.html HTTP/1.0\" 200 1";
}

// The text cut into `parts` pieces at line ends, some of them empty, as rotated logs can be:
// with seven parts the first and the last, and with three or more every third.
std::vector<std::string> CutAtLineEnds(const std::string& text, int parts, unsigned seed) {
  std::vector<std::size_t> ends;  // the places just after a line end
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') ends.push_back(i + 1);
  std::mt19937 random(seed);
  std::vector<std::size_t> cuts = {0};
  for (int k = 1; k < parts; ++k) {
    std::size_t cut = ends.empty() ? 0 : ends[random() % ends.size()];
    if (k % 3 == 2 || (parts == 7 && k == 1)) cut = cuts.back();
    if (parts == 7 && k == parts - 1) cut = text.size();
    cuts.push_back(std::max(cut, cuts.back()));
  }
  cuts.push_back(text.size());
  std::vector<std::string> pieces;
  for (int k = 0; k < parts; ++k) pieces.push_back(text.substr(cuts[k], cuts[k + 1] - cuts[k]));
  return pieces;
}

struct Outcome {
  ChildOutcome run;
  std::string report;
};

Outcome RunTo(const std::string& report, const std::vector<std::string>& args) {
  fs::remove(report);
  std::vector<std::string> all = args;
  all.insert(all.end(), {"--report", report});
  Outcome outcome{RunBatch(all), ""};
  if (fs::exists(report)) outcome.report = ReadBytes(report);
  return outcome;
}

// How the parts of a split are given to the run that adds them up.
enum class Arrangement { AllLogs, AllTallies, Mixed, TallyOfTallies };

struct Log {
  std::string name;
  std::string text;
};

std::vector<Log> TestLogs() {
  std::vector<Log> logs = {{"generated", GeneratedLog(7, 2500)}, {"tiny", GeneratedLog(3, 4)}};
  for (const char* name : {"elastic_apache_logs.log", "logparser_hackers-access.log",
                           "monitorware_access_log.log", "nasa_1995_random10k.log"}) {
    const fs::path path = fs::path(KERNO_SHARED_LOGS) / name;
    if (fs::exists(path)) logs.push_back({name, ReadBytes(path.string())});
  }
  return logs;
}

// Parts of real and generated logs, read back in every arrangement, give the whole log's
// report and summary byte for byte.
TEST(BatchTally, SplitsAddUpToTheWholeLog) {
  ScratchDir dir;
  const std::vector<Log> logs = TestLogs();
  if (logs.size() < 3) std::cout << "the shared logs are missing: generated logs only\n";
  for (const Log& log : logs) {
    const std::string whole = dir / "whole.log";
    WriteBytes(whole, log.text);
    for (const int parts : {2, 3, 7}) {
      const std::vector<std::string> pieces = CutAtLineEnds(log.text, parts, 11u * parts);
      std::vector<std::string> partNames;
      for (int k = 0; k < parts; ++k) {
        partNames.push_back(dir / ("part" + std::to_string(k) + ".log"));
        WriteBytes(partNames.back(), pieces[k]);
      }
      for (const Mode& mode : kModes) {
        SCOPED_TRACE(log.name + ", " + std::to_string(parts) + " parts, " + mode.name);
        const Outcome expected = RunTo(dir / "whole.html", With({"--log", whole}, mode));
        ASSERT_EQ(expected.run.status, 0) << expected.run.err;
        std::vector<std::string> tallies;
        for (int k = 0; k < parts; ++k) {
          tallies.push_back(dir / ("part" + std::to_string(k) + ".tally"));
          const ChildOutcome saved = RunBatch(With(
              {"--log", partNames[k], "--save-tally", tallies[k], "--jobs", "1", "--quiet"}, mode));
          ASSERT_EQ(saved.status, 0) << saved.err;
        }
        for (const Arrangement arrangement : {Arrangement::AllLogs, Arrangement::AllTallies,
                                              Arrangement::Mixed, Arrangement::TallyOfTallies}) {
          SCOPED_TRACE(static_cast<int>(arrangement));
          std::vector<std::string> args;
          int k = 0;
          if (arrangement == Arrangement::TallyOfTallies) {
            // The first two parts through a tally made of their tallies.
            const std::string both = dir / "both.tally";
            const ChildOutcome saved = RunBatch(
                With({"--tally", tallies[0], "--tally", tallies[1], "--save-tally", both}, mode));
            ASSERT_EQ(saved.status, 0) << saved.err;
            args = {"--tally", both};
            k = 2;
          }
          for (; k < parts; ++k) {
            const bool tally = arrangement == Arrangement::AllTallies ||
                               (arrangement == Arrangement::Mixed && k % 2 == 0) ||
                               arrangement == Arrangement::TallyOfTallies;
            args.insert(args.end(),
                        {tally ? "--tally" : "--log", tally ? tallies[k] : partNames[k]});
          }
          args.insert(args.end(), {"--jobs", "3"});
          const Outcome added = RunTo(dir / "added.html", With(args, mode));
          EXPECT_EQ(added.run.status, 0);
          EXPECT_EQ(added.run.err, "");
          EXPECT_EQ(added.run.out, expected.run.out);
          EXPECT_EQ(added.report, expected.report);
        }
      }
    }
  }
}

// Parts without lines give no stamp, and lines without a stamp give an empty one, through
// tallies as through logs: at the start, between and at the end of the parts.
TEST(BatchTally, EmptyPartsAndLinesWithoutStampsKeepTheirPlace) {
  ScratchDir dir;
  const std::string line =
      "a.example.com - - [02/May/2024:10:00:00 +0900] \"GET / HTTP/1.0\" 200 1";
  const std::vector<std::vector<std::string>> splits = {
      {"", line + "\n", ""},
      {"\n", line + "\n", "\r\n"},
      {"", "\n", line, "", "no stamp here\n", ""},
      {"", ""},
      {"\n"},
  };
  for (std::size_t s = 0; s < splits.size(); ++s) {
    SCOPED_TRACE(s);
    std::vector<std::string> logs, tallies;
    for (std::size_t k = 0; k < splits[s].size(); ++k) {
      logs.insert(logs.end(), {"--log", dir / ("p" + std::to_string(k) + ".log")});
      WriteBytes(logs.back(), splits[s][k]);
      tallies.insert(tallies.end(), {"--tally", dir / ("p" + std::to_string(k) + ".tally")});
    }
    for (const Mode& mode : {kModes[0], kModes[3]}) {
      SCOPED_TRACE(mode.name);
      for (std::size_t k = 1; k < logs.size(); k += 2) {
        ASSERT_EQ(RunBatch(With({"--log", logs[k], "--save-tally", tallies[k]}, mode)).status, 0);
      }
      const Outcome expected = RunTo(dir / "e.html", With(logs, mode));
      const Outcome added = RunTo(dir / "a.html", With(tallies, mode));
      EXPECT_EQ(added.run.out, expected.run.out);
      EXPECT_EQ(added.report, expected.report);
    }
  }
}

// Without --report only the tally is written, and the summary is printed as with a report.
TEST(BatchTally, SavingWithoutAReportWritesOnlyTheTally) {
  ScratchDir dir;
  WriteBytes(dir / "a.log", GeneratedLog(5, 300));
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const Outcome withReport = RunTo(dir / "r.html", With({"--log", dir / "a.log"}, mode));
    fs::remove(dir / "r.html");
    const FolderSnapshot before = SnapshotOf(dir.path());
    const ChildOutcome saved =
        RunBatch(With({"--log", dir / "a.log", "--save-tally", dir / "a.tally"}, mode));
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, withReport.run.out);
    FolderSnapshot after = SnapshotOf(dir.path());
    EXPECT_EQ(after.erase("a.tally"), 1u);
    EXPECT_EQ(after, before);
    fs::remove(dir / "a.tally");
  }
}

// A tally made with other inputs, or one that cannot be read, ends the run with the message,
// the tally's name and the reason, and writes nothing: the earlier report and tally stay.
TEST(BatchTally, RefusedTalliesLeaveEveryFileAsItWas) {
  ScratchDir dir;
  const std::string log = dir / "a.log";
  WriteBytes(log, GeneratedLog(9, 400));
  const auto save = [&](const std::string& name, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--log", log, "--save-tally", dir / name};
    args.insert(args.end(), options.begin(), options.end());
    const ChildOutcome run = RunBatch(args);
    ASSERT_EQ(run.status, 0) << run.err;
  };
  save("all.tally", {"--all"});
  save("index.tally", {"--target", "/index.html", "--exclude", "example.jp"});
  save("names.tally", {"--catalogue"});
  const std::string good = ReadBytes(dir / "all.tally");
  const auto variant = [&](const std::string& name, std::string bytes) {
    WriteBytes(dir / name, bytes);
    return dir / name;
  };
  std::string flipped = good;
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x01);
  std::string version = good;
  version[8] = 7;
  const std::string flippedName = variant("flipped.tally", flipped);
  const std::string cutName = variant("cut.tally", good.substr(0, good.size() - 1));
  const std::string versionName = variant("version.tally", version);
  WriteBytes(dir / "r.html", "<HTML>the earlier report</HTML>\r\n");
  WriteBytes(dir / "out.tally", "the earlier tally");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"another analysis",
       {"--tally", dir / "all.tally", "--target", "/index.html"},
       kInputsDiffer + (dir / "all.tally") +
           "\n解析の種類: "
           "集計ファイルはすべてのコンテンツの解析、この実行は検索対象ファイルの解析\n"},
      {"another target",
       {"--log", log, "--tally", dir / "index.tally", "--target", "/a.html", "--exclude",
        "example.jp"},
       kInputsDiffer + (dir / "index.tally") +
           "\n検索対象ファイル: 集計ファイルは「/index.html」、この実行は「/a.html」\n"},
      {"another excluded text",
       {"--tally", dir / "index.tally", "--target", "/index.html"},
       kInputsDiffer + (dir / "index.tally") +
           "\n対象除外ドメイン: 集計ファイルは「example.jp」、この実行はなし\n"},
      {"a catalogue's names in an analysis",
       {"--tally", dir / "names.tally", "--all"},
       kInputsDiffer + (dir / "names.tally") +
           "\n解析の種類: 集計ファイルはコンテンツ一覧、この実行はすべてのコンテンツの解析\n"},
      {"an analysis in a catalogue",
       {"--tally", dir / "all.tally", "--catalogue"},
       kInputsDiffer + (dir / "all.tally") +
           "\n解析の種類: 集計ファイルはすべてのコンテンツの解析、この実行はコンテンツ一覧\n"},
      {"a flipped byte after a log",
       {"--log", log, "--tally", flippedName, "--all"},
       kCannotReadTally + flippedName + "\nファイルが壊れています。\n"},
      {"a cut file",
       {"--tally", cutName, "--all"},
       kCannotReadTally + cutName + "\nファイルが途中で切れています。\n"},
      {"another version",
       {"--tally", versionName, "--all"},
       kCannotReadTally + versionName + "\nこの版では読めない形式です。形式の版: 7\n"},
      {"a log as a tally",
       {"--tally", log, "--all"},
       kCannotReadTally + log + "\n集計ファイルの形式ではありません。\n"},
      {"a missing tally",
       {"--tally", dir / "none.tally", "--all"},
       kCannotReadTally + (dir / "none.tally") + "\nNo such file or directory\n"},
  };
  const FolderSnapshot before = SnapshotOf(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--report", dir / "r.html", "--save-tally", dir / "out.tally"});
    const ChildOutcome run = RunBatch(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(SnapshotOf(dir.path()), before);
  }
}

// A tally given as a log, which would count nothing, is refused by its first bytes with what
// to do instead, from a file before any log is read and from a pipe once it is read, and
// leaves every file as it was.
TEST(BatchTally, ATallyGivenAsALogIsRefusedWithWhatToDo) {
  ScratchDir dir;
  const std::string log = dir / "a.log";
  WriteBytes(log, GeneratedLog(5, 300));
  WriteBytes(dir / "r.html", "<HTML>the earlier report</HTML>\r\n");
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const std::string tally = dir / "t.tally";
    ASSERT_EQ(RunBatch(With({"--log", log, "--save-tally", tally}, mode)).status, 0);
    const FolderSnapshot before = SnapshotOf(dir.path());
    ChildOptions piped;
    piped.inputBytes = ReadBytes(tally);
    struct Case {
      const char* name;
      std::vector<std::string> args;
      ChildOptions options;
      std::string err;
    };
    const std::vector<Case> cases = {
        {"the tally's file", {"--log", tally}, {}, kLogIsTally + tally + "\n"},
        {"after a log", {"--log", log, "--log", tally}, {}, kLogIsTally + tally + "\n"},
        {"through a pipe", {"--log", log, "--log", "-"}, piped, kLogIsTally + "/dev/stdin\n"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--report", dir / "r.html"});
      const ChildOutcome run = RunBatch(With(args, mode), c.options);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(SnapshotOf(dir.path()), before);
    }
    fs::remove(tally);
  }
}

// No output may replace a log, the report may replace no tally, and the two outputs may not
// be one file, under any name; the saved tally may replace a tally the run reads.
TEST(BatchTally, OutputsStayOffTheLogsAndOffEachOther) {
  ScratchDir dir;
  const std::string log = dir / "a.log";
  WriteBytes(log, GeneratedLog(4, 50));
  ASSERT_EQ(RunBatch({"--log", log, "--save-tally", dir / "in.tally", "--all"}).status, 0);
  fs::create_symlink("a.log", dir / "link.log");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"report over a tally read",
       {"--tally", dir / "in.tally", "--report", dir / "in.tally"},
       kReportIsTally + (dir / "in.tally") + "\n"},
      {"report and tally in one new file",
       {"--log", log, "--report", dir / "new", "--save-tally", dir / "./new"},
       kReportIsTally + (dir / "new") + "\n"},
      {"tally over a log",
       {"--log", log, "--save-tally", dir / "link.log"},
       kReportIsLog + (dir / "link.log") + "\n"},
      {"report over a log", {"--log", log, "--report", dir / "link.log"}, kReportIsLog},
  };
  const FolderSnapshot before = SnapshotOf(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildOutcome run = RunBatch(With(c.args, kModes[0]));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(SnapshotOf(dir.path()), before);
  }
  const ChildOutcome replaced = RunBatch(
      {"--tally", dir / "in.tally", "--log", log, "--save-tally", dir / "in.tally", "--all"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  const Outcome twice =
      RunTo(dir / "r.html", {"--tally", dir / "in.tally", "--all", "--top", "all"});
  const Outcome expected =
      RunTo(dir / "r.html", {"--log", log, "--log", log, "--all", "--top", "all"});
  EXPECT_EQ(twice.run.out, expected.run.out);
  EXPECT_EQ(twice.report, expected.report);
}

// A tally saved to standard output is all that goes there, and a tally read from a pipe is
// read as from its file: one kerno-batch can hand its tally to another.
TEST(BatchTally, TalliesGoThroughPipes) {
  ScratchDir dir;
  WriteBytes(dir / "a.log", GeneratedLog(8, 500));
  WriteBytes(dir / "b.log", GeneratedLog(9, 500));
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const ChildOutcome piped = RunBatch(
        With({"--log", dir / "a.log", "--save-tally", "/dev/stdout", "--jobs", "1"}, mode));
    ASSERT_EQ(piped.status, 0) << piped.err;
    ASSERT_EQ(
        RunBatch(
            With({"--log", dir / "a.log", "--save-tally", dir / "a.tally", "--jobs", "1"}, mode))
            .status,
        0);
    EXPECT_EQ(piped.out, ReadBytes(dir / "a.tally"));
    ChildOptions io;
    io.inputBytes = piped.out;
    fs::remove(dir / "r.html");
    const ChildOutcome added = RunBatch(
        With({"--tally", "/dev/stdin", "--log", dir / "b.log", "--report", dir / "r.html"}, mode),
        io);
    EXPECT_EQ(added.status, 0) << added.err;
    const Outcome expected =
        RunTo(dir / "e.html", With({"--log", dir / "a.log", "--log", dir / "b.log"}, mode));
    EXPECT_EQ(added.out, expected.run.out);
    EXPECT_EQ(ReadBytes(dir / "r.html"), expected.report);
  }
}

// A daily line of saved tallies, over three days: each day's report is that of all the days' logs
// read as one, and the month's tally is replaced in place.
TEST(BatchTally, DailyLineAddsEachDay) {
  ScratchDir dir;
  const std::vector<std::string> days =
      CutAtLineEnds(GeneratedLog(21, 900), 3, 5);  // the middle day has no lines at all
  std::vector<std::string> logs;
  for (int d = 0; d < 3; ++d) {
    logs.push_back(dir / ("day" + std::to_string(d + 1) + ".log"));
    WriteBytes(logs.back(), days[d]);
  }
  for (const Mode& mode : {kModes[0], kModes[2]}) {
    SCOPED_TRACE(mode.name);
    fs::remove(dir / "month.tally");
    std::vector<std::string> sofar;
    for (int d = 0; d < 3; ++d) {
      SCOPED_TRACE(d + 1);
      // The first day starts the month's tally; every later day adds to it.
      std::vector<std::string> args;
      if (d > 0) args = {"--tally", dir / "month.tally"};
      args.insert(args.end(), {"--log", logs[d], "--save-tally", dir / "month.tally"});
      const Outcome daily = RunTo(dir / "month.html", With(args, mode));
      EXPECT_EQ(daily.run.status, 0) << daily.run.err;
      sofar.insert(sofar.end(), {"--log", logs[d]});
      const Outcome expected = RunTo(dir / "expected.html", With(sofar, mode));
      EXPECT_EQ(daily.run.out, expected.run.out);
      EXPECT_EQ(daily.report, expected.report);
    }
  }
}

}  // namespace
}  // namespace kerno::test
