// The refusals and file errors of kerno-batch: the exact message on stderr, the exit status,
// nothing on stdout, and every file left exactly as it was (no report created, an earlier
// report byte for byte untouched, no temporary file left behind).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

// Runs kerno-batch as a child process on files laid out in a scratch folder, then checks its exit
// status, its exact stderr and its stdout. Names missing from the command line and usage errors
// expect status 2; failures tied to a file expect status 1. Most tests also compare a snapshot of
// the folder taken before the run with one taken after, so the files a case needs must be in place
// before that first snapshot. The table of modes feeds the shared helpers, which repeat a case for
// each mode they are given.
const std::string kNoReportName = "出力ファイル名を入力してください\n";
const std::string kNoTarget = "検索するファイル名を入力してください\n";
const std::string kCannotOpenLog = "ログファイルを開けません。\n";
const std::string kCannotWriteReport = "出力ファイルに書き込めません。\n";
// Complete as it stands when the report is the log. For a JSON or a chart the tests append the
// name as typed and a line end, so the user can tell which output was refused.
const std::string kReportIsLog = "ログファイルと同じファイルには出力できません。\n";
const std::string kReportIsTally = "集計ファイルと同じファイルには出力できません。\n";
const std::string kJsonIsReport = "出力ファイルと同じファイルにはJSONを出力できません。\n";
const std::string kChartIsOutput = "出力ファイルと同じファイルにはグラフを出力できません。\n";

const std::string kLog =
    "a.b.example.com - - [16/Jun/2000:10:00:00 +0900] \"GET /index.html HTTP/1.0\" 200 100\n";
const std::string kEarlierReport = "<HTML>the earlier report</HTML>\r\n";

// The three commands that open the report, each with the options it needs besides the files.
struct Mode {
  const char* name;
  std::vector<std::string> options;
};
// The order matters: the chart test takes the first two entries and relies on the catalogue coming
// last. The names must differ too, since ExpectOutputsRefused builds a tally's file name from
// each.
const std::vector<Mode> kModes = {
    {"single content", {"--target", "/index.html"}},
    {"all contents", {"--all"}},
    {"catalogue", {"--catalogue"}},
};

// The mode's options go after the files: {"--log", "a"} with the second mode gives --log a --all.
std::vector<std::string> Args(const Mode& mode, const std::vector<std::string>& files) {
  std::vector<std::string> args = files;
  args.insert(args.end(), mode.options.begin(), mode.options.end());
  return args;
}

// The messages are compared whole, so an extra warning or a missing line end fails as well.
void ExpectRefused(const ChildOutcome& run, int status, const std::string& message) {
  EXPECT_EQ(run.status, status);
  EXPECT_EQ(run.err, message);
  EXPECT_EQ(run.out, "");
}

TEST(BatchGuards, MissingNamesAreRefusedBeforeAnythingIsOpened) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", kLog);
  WriteBytes(dir / "r.html", kEarlierReport);
  const FolderSnapshot before = SnapshotOf(dir.path());
  const std::string log = dir / "access.log";
  const std::string report = dir / "r.html";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  // An empty value counts as a missing one. The last row names a log that does not exist and still
  // expects the target's message with status 2, which shows that the names are checked before the
  // log is opened.
  const std::vector<Case> cases = {
      {"no report name", {"--log", log, "--target", "/index.html"}, kNoReportName},
      {"empty report name", {"--log", log, "--report", "", "--all"}, kNoReportName},
      // The report name is checked first, before the target.
      {"no report name and no target", {"--log", log}, kNoReportName},
      {"no report name, no log name", {"--all"}, kNoReportName},
      {"catalogue without report name", {"--log", log, "--catalogue"}, kNoReportName},
      {"empty JSON name", {"--log", log, "--json", "", "--all"}, kNoReportName},
      {"empty chart name", {"--log", log, "--chart", "", "--all"}, kNoReportName},
      {"no target", {"--log", log, "--report", report}, kNoTarget},
      {"empty target", {"--log", log, "--report", report, "--target", ""}, kNoTarget},
      {"no target, missing log", {"--log", dir / "nope.log", "--report", report}, kNoTarget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(RunBatch(c.args), 2, c.message);
    EXPECT_EQ(SnapshotOf(dir.path()), before);
  }
}

TEST(BatchGuards, UsageErrorsShowTheUsageAndTouchNothing) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", kLog);
  const std::vector<std::vector<std::string>> cases = {
      {"--log", dir / "access.log", "--report", dir / "r.html", "--all", "--top", "20"},
      {"--log", dir / "access.log", "--report", dir / "r.html", "--target", "/a", "--main-page"},
      {"--log", dir / "access.log", "--report", dir / "r.html", "--all", "--verbose"},
      {"--log", dir / "access.log", "--report", dir / "r.html", "--all", "--jobs"},
      // A catalogue counts no requests: it has no times to draw.
      {"--log", dir / "access.log", "--report", dir / "r.html", "--catalogue", "--chart",
       dir / "c.html"},
  };
  for (const auto& args : cases) {
    // Each row has at least six arguments, so args[5] exists. The first row is traced as "--top
    // 20", the third as "--verbose --verbose".
    SCOPED_TRACE(args[5] + " " + args.back());
    const ChildOutcome run = RunBatch(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Only the prefix and the usage line are fixed here, because the complaint between them
    // depends on the row.
    EXPECT_TRUE(run.err.starts_with("kerno-batch: ")) << run.err;
    EXPECT_NE(run.err.find("usage: kerno-batch --log FILE --report FILE"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "r.html"));
  }
}

// One message serves all modes. It holds the whole of stderr, with the name spelled exactly as it
// was typed.
struct FileErrorCase {
  const char* name;
  std::string log;     // as typed, relative to the folder the run starts in
  std::string report;  // likewise
  std::string message;
};

void ExpectFileErrors(const ScratchDir& dir, const std::vector<FileErrorCase>& cases) {
  // Taken once for all cases and modes, so the caller must have finished its fixtures. A file
  // changed by one run also fails the runs after it.
  const FolderSnapshot before = SnapshotOf(dir.path());
  for (const FileErrorCase& c : cases) {
    for (const Mode& mode : kModes) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
      ExpectRefused(
          RunBatch(Args(mode, {"--log", c.log, "--report", c.report}), InFolder(dir.path())), 1,
          c.message);
      EXPECT_EQ(SnapshotOf(dir.path()), before);
    }
  }
}

// The text comes from this process's own strerror, so the expected wording follows the system
// library instead of a copy kept here. It matches only while the child words its errors the same
// way.
std::string Reason(int error) {
  return std::string(std::strerror(error)) + "\n";
}

TEST(BatchFileErrors, LogThatCannotBeOpened) {
  ScratchDir dir;
  fs::create_directory(dir / "logs");
  WriteBytes(dir / "r.html", kEarlierReport);
  // An empty log name is not a usage error, unlike an empty report name: it fails like a missing
  // file, with a blank line where the name would stand. On Linux a folder can be opened for
  // reading and fails only when read, yet it must give the same cannot-open message, with EISDIR.
  ExpectFileErrors(
      dir,
      {
          {"missing log", "nope.log", "r.html", kCannotOpenLog + "nope.log\n" + Reason(ENOENT)},
          {"missing log, full name", dir / "nope.log", "r.html",
           kCannotOpenLog + (dir / "nope.log") + "\n" + Reason(ENOENT)},
          {"no log name", "", "r.html", kCannotOpenLog + "\n" + Reason(ENOENT)},
          {"log is a folder", "logs", "r.html", kCannotOpenLog + "logs\n" + Reason(EISDIR)},
          // The log is opened first, so its error wins over the report's.
          {"both wrong", "nope.log", "no/r.html", kCannotOpenLog + "nope.log\n" + Reason(ENOENT)},
      });
}

// A summary or a list that cannot be printed fails the run, after its outputs were written.
TEST(BatchFileErrors, StandardOutputThatCannotBeWritten) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", kLog);
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    // Without this, the report of the previous mode would satisfy the check that this run wrote
    // one. On the first pass there is nothing to remove, which is no error.
    fs::remove(dir / "r.html");
    ChildOptions full = InFolder(dir.path());
    // This device can be opened, but each write to it fails with ENOSPC, so the failure appears
    // only once the output is really written out.
    full.appendOutputTo = "/dev/full";
    const ChildOutcome run =
        RunBatch(Args(mode, {"--log", "access.log", "--report", "r.html"}), full);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "標準出力に書き込めません。\n");
    EXPECT_TRUE(fs::exists(dir / "r.html"));
  }
}

TEST(BatchFileErrors, ReportThatCannotBeWritten) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", kLog);
  fs::create_directory(dir / "out");
  // A missing folder is an error and is not created. The trailing slash stays in the message, and
  // both spellings of the folder must give EISDIR.
  ExpectFileErrors(dir, {
                            {"report in a missing folder", "access.log", "no/r.html",
                             kCannotWriteReport + "no/r.html\n" + Reason(ENOENT)},
                            {"report is a folder", "access.log", "out",
                             kCannotWriteReport + "out\n" + Reason(EISDIR)},
                            {"report is a folder, with a slash", "access.log", "out/",
                             kCannotWriteReport + "out/\n" + Reason(EISDIR)},
                        });
}

TEST(BatchFileErrors, ReportNameOfBlanksOnly) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", kLog);
  const FolderSnapshot before = SnapshotOf(dir.path());
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const ChildOutcome run =
        RunBatch(Args(mode, {"--log", "access.log", "--report", "   "}), InFolder(dir.path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // Three blanks are not an empty name, so the run gets past the check for a missing name and
    // fails at the file, with status 1 instead of 2. The reason's wording is left open: it must
    // only be longer than the bare line end, hence the + 1 below.
    const std::string head = kCannotWriteReport + "   \n";
    EXPECT_TRUE(run.err.starts_with(head)) << run.err;
    EXPECT_GT(run.err.size(), head.size() + 1) << "no reason given";
    EXPECT_TRUE(run.err.ends_with("\n"));
    EXPECT_EQ(SnapshotOf(dir.path()), before);
  }
}

TEST(BatchFileErrors, ReportThatIsTheLogItself) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", kLog);
  // The folder must exist, or sub/../access.log would not resolve to the log.
  fs::create_directory(dir / "sub");
  // A symlink's target is resolved from the folder that holds the link, so the bare name is right
  // here. The hard link is a second name for the same file: comparing resolved paths cannot reveal
  // it, only the file's identity can.
  fs::create_symlink("access.log", dir / "link.log");
  fs::create_hard_link(dir / "access.log", dir / "hard.log");
  ExpectFileErrors(dir, {
                            {"same name", "access.log", "access.log", kReportIsLog},
                            {"./ spelling", "access.log", "./access.log", kReportIsLog},
                            {"full name", "access.log", dir / "access.log", kReportIsLog},
                            {"through a folder", "access.log", "sub/../access.log", kReportIsLog},
                            {"symlink to the log", "access.log", "link.log", kReportIsLog},
                            {"log through a symlink", "link.log", "access.log", kReportIsLog},
                            {"hard link", "access.log", "hard.log", kReportIsLog},
                        });
}

// The files are flags with their values, added after --log access.log and before the mode's
// options. The report may be absent: several cases ask for a JSON or a chart alone.
struct OutputCase {
  const char* name;
  std::vector<std::string> files;  // the outputs, and the sources besides access.log
  std::string message;
};

// Each mode on access.log with the outputs of each case: refused with the case's message, the
// folder as it was. `cases(tally)` gives them, `tally` the one the mode saved beforehand.
void ExpectOutputsRefused(const ScratchDir& dir, const std::vector<Mode>& modes,
                          const std::function<std::vector<OutputCase>(const std::string&)>& cases) {
  // Each mode saves its own tally, such as "all contents.tally", so that the cases that read one
  // get a tally made with the same options. This comes before the snapshot, which therefore
  // includes the tallies.
  for (const Mode& mode : modes) {
    const ChildOutcome saved = RunBatch(
        Args(mode, {"--log", "access.log", "--save-tally", std::string(mode.name) + ".tally"}),
        InFolder(dir.path()));
    // A failed save ends the helper here, since the cases that read a tally would otherwise fail
    // for an unrelated reason.
    ASSERT_EQ(saved.status, 0) << saved.err;
  }
  const FolderSnapshot before = SnapshotOf(dir.path());
  for (const Mode& mode : modes) {
    for (const OutputCase& c : cases(std::string(mode.name) + ".tally")) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
      std::vector<std::string> files = {"--log", "access.log"};
      files.insert(files.end(), c.files.begin(), c.files.end());
      ExpectRefused(RunBatch(Args(mode, files), InFolder(dir.path())), 1, c.message);
      EXPECT_EQ(SnapshotOf(dir.path()), before);
    }
  }
}

// The JSON is kept off every log, every tally and the other outputs, under any name; and
// a JSON that cannot be written leaves the report as it was.
TEST(BatchFileErrors, JsonThatCannotBeWrittenOrWouldReplaceAnotherFile) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", kLog);
  WriteBytes(dir / "r.html", kEarlierReport);
  fs::create_symlink("r.html", dir / "link.json");
  fs::create_hard_link(dir / "access.log", dir / "hard.json");
  // In the rows with "new" and "s" neither output exists yet, so there is no file identity to
  // compare and the clash must be found from the names. The last row names a report that could be
  // written, so the JSON's failure has to be noticed before that report is replaced.
  ExpectOutputsRefused(dir, kModes, [](const std::string& tally) {
    return std::vector<OutputCase>{
        {"the log", {"--json", "access.log"}, kReportIsLog + "access.log\n"},
        {"a hard link to the log", {"--json", "hard.json"}, kReportIsLog + "hard.json\n"},
        {"the report", {"--report", "r.html", "--json", "./r.html"}, kJsonIsReport + "./r.html\n"},
        {"a link to the report",
         {"--report", "r.html", "--json", "link.json"},
         kJsonIsReport + "link.json\n"},
        {"a new report", {"--report", "new", "--json", "new"}, kJsonIsReport + "new\n"},
        {"the saved tally", {"--save-tally", "s", "--json", "s"}, kReportIsTally + "s\n"},
        {"a tally read", {"--tally", tally, "--json", tally}, kReportIsTally + tally + "\n"},
        {"in a missing folder",
         {"--report", "r.html", "--json", "no/r.json"},
         kCannotWriteReport + "no/r.json\n" + Reason(ENOENT)},
    };
  });
}

// The chart is kept off every log, every tally and the other outputs alike; a chart that cannot
// be written leaves the report and the JSON as they were.
TEST(BatchFileErrors, ChartThatCannotBeWrittenOrWouldReplaceAnotherFile) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", kLog);
  WriteBytes(dir / "r.html", kEarlierReport);
  WriteBytes(dir / "r.json", "{}\n");
  fs::create_symlink("r.json", dir / "link.html");
  fs::create_hard_link(dir / "access.log", dir / "hard.html");
  // Leaves out the catalogue, which refuses --chart as a usage error with status 2 before these
  // checks could apply.
  const std::vector<Mode> analyses(kModes.begin(), kModes.begin() + 2);
  // The last row gives a valid report and a valid JSON beside the bad chart, and the snapshot
  // shows whether either was replaced before the chart failed.
  ExpectOutputsRefused(dir, analyses, [](const std::string& tally) {
    return std::vector<OutputCase>{
        {"the log", {"--chart", "access.log"}, kReportIsLog + "access.log\n"},
        {"a hard link to the log", {"--chart", "hard.html"}, kReportIsLog + "hard.html\n"},
        {"the report",
         {"--report", "r.html", "--chart", "./r.html"},
         kChartIsOutput + "./r.html\n"},
        {"a link to the JSON",
         {"--json", "r.json", "--chart", "link.html"},
         kChartIsOutput + "link.html\n"},
        {"a new JSON", {"--json", "new", "--chart", "new"}, kChartIsOutput + "new\n"},
        {"the saved tally", {"--save-tally", "s", "--chart", "s"}, kReportIsTally + "s\n"},
        {"a tally read", {"--tally", tally, "--chart", tally}, kReportIsTally + tally + "\n"},
        {"in a missing folder",
         {"--report", "r.html", "--json", "r.json", "--chart", "no/c.html"},
         kCannotWriteReport + "no/c.html\n" + Reason(ENOENT)},
    };
  });
}

TEST(BatchFileErrors, SuccessfulRunReplacesTheReportThroughASymlink) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", kLog);
  WriteBytes(dir / "real.html", kEarlierReport);
  // Mode 0640 is set explicitly so that a new file put in place of the old one shows up unless it
  // takes over the permissions.
  fs::permissions(dir / "real.html",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real.html", dir / "r.html");
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const ChildOutcome run =
        RunBatch(Args(mode, {"--log", "access.log", "--report", "r.html"}), InFolder(dir.path()));
    ASSERT_EQ(run.status, 0) << run.err;
    // Renaming a finished file onto r.html itself would replace the link with a plain file and
    // leave real.html stale; the link must survive and its target must change.
    EXPECT_TRUE(fs::is_symlink(dir / "r.html"));
    EXPECT_NE(ReadBytes(dir / "real.html"), kEarlierReport);
    EXPECT_EQ(fs::status(dir / "real.html").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The three entries are access.log, real.html and the link r.html; the iterator skips the dot
    // entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3)
        << "a temporary file was left behind";
  }
}

}  // namespace
}  // namespace kerno::test
