#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

// What the fault tests share: the messages they expect, a log of many names, the three
// commands that write a report, and the check that a failed run left the folder as it was.
namespace kerno::test {

inline const std::string kCannotOpenLog = "ログファイルを開けません。";
inline const std::string kCannotWriteReport = "出力ファイルに書き込めません。";
inline const std::string kLogReadFailed = "ログファイルの読み込み中にエラーが発生しました。";
inline const std::string kReportIsLog = "ログファイルと同じファイルには出力できません。\n";

inline const std::string kEarlierReport = "<HTML>the earlier report, to be kept</HTML>\r\n";

// The message of a file error as kerno-batch prints it.
std::string FileError(const std::string& text, const std::string& name, int error);

// A log of `lines` requests, each from its own host for its own page, so that every report
// grows with it: about 85 bytes of log and more than 100 bytes of report a line.
std::string WideLog(int lines);

// The three commands that write the report, each with the options it needs besides the files.
struct Mode {
  const char* name;
  std::vector<std::string> options;
};
extern const std::vector<Mode> kModes;

std::vector<std::string> Args(const std::string& log, const std::string& report, const Mode& mode);

// Runs kerno-batch and checks that it failed with `message` and left the folder `dir` as it
// was. Each run is compared with the folder just before it, so that one fault does not hide or
// repeat in the cases after it. Returns the run.
ChildOutcome ExpectFailure(const std::filesystem::path& dir, const std::vector<std::string>& args,
                           const ChildOptions& options, const std::string& message);

}  // namespace kerno::test
