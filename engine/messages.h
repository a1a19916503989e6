#pragma once

// The texts a run shows the user (UTF-8): the guards' and the file errors' first lines.
namespace kerno {

inline constexpr const char* kNoReportName = "出力ファイル名を入力してください";
inline constexpr const char* kNoTarget = "検索するファイル名を入力してください";
inline constexpr const char* kCannotOpenLog = "ログファイルを開けません。";
inline constexpr const char* kCannotWriteReport = "出力ファイルに書き込めません。";
inline constexpr const char* kLogReadFailed = "ログファイルの読み込み中にエラーが発生しました。";
inline constexpr const char* kReportIsLog = "ログファイルと同じファイルには出力できません。";

// The display name of the request path "/", as typed text (UTF-8).
inline constexpr const char* kMainPageName = " メインページ";

}  // namespace kerno
