#pragma once

#include "run_error.h"
#include "run_inputs.h"

namespace kerno {

// The user-visible texts of the guards and the file errors.
inline constexpr const char* kNoReportName = "出力ファイル名を入力してください";
inline constexpr const char* kNoTarget = "検索するファイル名を入力してください";
inline constexpr const char* kCannotOpenLog = "ログファイルを開けません。";
inline constexpr const char* kCannotWriteReport = "出力ファイルに書き込めません。";
inline constexpr const char* kLogReadFailed = "ログファイルの読み込み中にエラーが発生しました。";
inline constexpr const char* kReportIsLog = "ログファイルと同じファイルには出力できません。";

// The display name of the request path "/", as typed text (UTF-8).
inline constexpr const char* kMainPageName = " メインページ";

// Runs the chosen analysis: reads the log, replaces the report file as a whole and returns
// the summary sentence. Throws RunError for a refused start or a file error; the report
// file is then exactly as it was.
RunResult RunAnalysis(const RunInputs& inputs);

// Collects the distinct content names of the log and writes them, one a line, into the
// report file (replaced as a whole). Throws RunError like RunAnalysis.
CatalogueResult RunCatalogue(const CatalogueInputs& inputs);

}  // namespace kerno
