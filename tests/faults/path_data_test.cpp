// File names are data: whatever characters a log's or a report's name holds, kerno-batch reads
// and writes exactly that file, runs nothing, and names it as typed in its messages. The names
// go to kerno-batch as an argument vector, never through a shell.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

// Every run reads these same bytes, so two runs can differ only through their file names. The
// first line asks for /index.html, the path that the --target mode in kModes names.
const std::string kLog =
    "a.b.example.com - - [16/Jun/2000:10:00:00 +0900] \"GET /index.html HTTP/1.0\" 200 100\n"
    "c.d.example.com - - [17/Jun/2000:10:00:00 +0900] \"GET /a.html HTTP/1.0\" 200 100\n"
    "a.b.example.com - - [18/Jun/2000:10:00:00 +0900] \"GET / HTTP/1.0\" 200 100\n";

struct Names {
  const char* what;
  std::string log;
  std::string report;
};

// In each row the log and the report need different names, or the report would replace the log and
// the folder check would find one name instead of two. No name holds a slash, so each stays a
// single entry of its folder. The touch commands would leave a pwned file behind if a shell ever
// ran them.
const std::vector<Names> kOddNames = {
    {"blanks", "my access log.log", "my report .html"},
    {"leading blank", " access.log", " report.html"},
    {"quotes", "it's \"the\" log.log", "\"report\" 'one'.html"},
    {"leading dash", "-access.log", "-r.html"},
    {"an option's spelling", "--all", "--catalogue"},
    {"semicolons", "a;b.log", "r; touch pwned-semicolon.html"},
    {"command substitution", "$(touch pwned-dollar).log", "`touch pwned-backquote`.html"},
    {"line ends", "line\nend.log", "report\r\nline.html"},
    {"Japanese", "アクセスログ 2000年.log", "解析結果 レポート.html"},
    {"glob and escape characters", "*?[a]\\\t.log", "~report*.html"},
};

const std::vector<std::vector<std::string>> kModes = {
    {"--all"}, {"--target", "/index.html"}, {"--catalogue"}};

// Lists one level of the folder, subfolders' names included. The set makes the order in which the
// file system returns entries irrelevant.
std::set<std::string> NamesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Makes the folder the child's working directory, so relative names resolve there and a file made
// by a stray command shows up in NamesIn.
ChildOptions In(const fs::path& dir) {
  ChildOptions options;
  options.dir = dir.string();
  return options;
}

TEST(PathsAreData, OddNamesAreReadAndWrittenAsTyped) {
  for (const std::vector<std::string>& mode : kModes) {
    SCOPED_TRACE(mode[0]);
    // What the same run gives with plain names, to compare every odd-named run with.
    ScratchDir plain;
    WriteBytes(plain / "access.log", kLog);
    std::vector<std::string> args = {"--log", "access.log", "--report", "report.html"};
    args.insert(args.end(), mode.begin(), mode.end());
    const ChildOutcome reference = RunBatch(args, In(plain.path()));
    // Without a good reference run there is nothing to compare with, so a failure here ends the
    // test.
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string referenceReport = ReadBytes(plain / "report.html");

    for (const Names& names : kOddNames) {
      // A relative name reaches kerno-batch with its first character in front, such as the dash of
      // "-access.log" or the blank of " access.log"; in a full name the folder precedes it. Both
      // forms have to work.
      for (const bool full : {false, true}) {
        SCOPED_TRACE(std::string(names.what) + (full ? ", full names" : ", relative names"));
        // A new folder for each combination keeps the exact check of its contents valid: nothing
        // from an earlier name is left in it.
        ScratchDir dir;
        WriteBytes(dir / names.log, kLog);
        const std::string log = full ? dir / names.log : names.log;
        const std::string report = full ? dir / names.report : names.report;
        args = {"--log", log, "--report", report};
        args.insert(args.end(), mode.begin(), mode.end());
        const ChildOutcome run = RunBatch(args, In(dir.path()));
        ASSERT_EQ(run.status, 0) << run.err;
        // The summary has to equal that of the plain-named run, so it may not depend on the names
        // of the files.
        EXPECT_EQ(run.out, reference.out);
        EXPECT_EQ(ReadBytes(dir / names.report), referenceReport);
        EXPECT_EQ(ReadBytes(dir / names.log), kLog);
        // The exact set catches a file made by an executed command, a leftover temporary file and
        // a report written under an altered name alike.
        EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{names.log, names.report}))
            << "a file other than the report was made";
      }
    }
  }
}

TEST(PathsAreData, MessagesNameTheFileAsTyped) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", kLog);
  struct Case {
    const char* what;
    std::string log;
    std::string report;
    std::string message;
  };
  // Each message is a fixed line, the name exactly as typed and the system's text for ENOENT, each
  // followed by a line end. A line end inside a name stays as it is, so the first case gives four
  // lines.
  const std::vector<Case> cases = {
      {"missing log with a line end and $(...)", "no\nsuch $(touch pwned).log", "r.html",
       "ログファイルを開けません。\nno\nsuch $(touch pwned).log\n" +
           std::string(std::strerror(ENOENT)) + "\n"},
      {"report in a missing Japanese folder", "access.log", "存在しない フォルダ/報告.html",
       "出力ファイルに書き込めません。\n存在しない フォルダ/報告.html\n" +
           std::string(std::strerror(ENOENT)) + "\n"},
      {"missing log with a leading dash", "-x; echo", "r.html",
       "ログファイルを開けません。\n-x; echo\n" + std::string(std::strerror(ENOENT)) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildOutcome run =
        RunBatch({"--log", c.log, "--report", c.report, "--all"}, In(dir.path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
    // The cases share one folder, so a failed run may leave nothing in it, neither a report nor
    // the missing Japanese folder.
    EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"access.log"}));
  }
}

}  // namespace
}  // namespace kerno::test
