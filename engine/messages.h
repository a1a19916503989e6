#pragma once

// The texts a run shows the user (UTF-8): the guards' and the file errors' first lines, and
// the reasons that follow a saved tally's name.
namespace kerno {

// The display name of the request path "/", as typed text (UTF-8): the content name of the main
// page in the catalogue, the rankings and the target box.
inline constexpr const char* kMainPageName = " メインページ";

inline constexpr const char* kNoReportName = "出力ファイル名を入力してください";
inline constexpr const char* kNoTarget = "検索するファイル名を入力してください";
inline constexpr const char* kCannotOpenLog = "ログファイルを開けません。";
inline constexpr const char* kCannotWriteReport = "出力ファイルに書き込めません。";
inline constexpr const char* kLogReadFailed = "ログファイルの読み込み中にエラーが発生しました。";
inline constexpr const char* kReportIsLog = "ログファイルと同じファイルには出力できません。";

// A saved tally that was made with other inputs than the run's, or that cannot be read; and an
// output that would replace a tally the run reads, or another output.
inline constexpr const char* kTallyInputsDiffer = "集計ファイルの条件がこの実行と違います。";
inline constexpr const char* kCannotReadTally = "集計ファイルを読めません。";
inline constexpr const char* kReportIsTally = "集計ファイルと同じファイルには出力できません。";
// The JSON of a run's results named as its report.
inline constexpr const char* kJsonIsReport = "出力ファイルと同じファイルにはJSONを出力できません。";
// The chart of a run's times named as its report or its JSON.
inline constexpr const char* kChartIsOutput =
    "出力ファイルと同じファイルにはグラフを出力できません。";

// Why a saved tally cannot be read, after its name.
inline constexpr const char* kTallyForeign = "集計ファイルの形式ではありません。";
inline constexpr const char* kTallyOtherVersion = "この版では読めない形式です。形式の版: ";
inline constexpr const char* kTallyCut = "ファイルが途中で切れています。";
inline constexpr const char* kTallyDamaged = "ファイルが壊れています。";
inline constexpr const char* kTallyTooLarge = "件数の合計が大きすぎます。";

// What differs between a saved tally's inputs and the run's: "<label>: 集計ファイルは<saved>、
// この実行は<run>", with each text in 「」 or "なし" for none.
inline constexpr const char* kAnalysisLabel = "解析の種類";
inline constexpr const char* kTargetLabel = "検索対象ファイル";
inline constexpr const char* kExcludeLabel = "対象除外ドメイン";
inline constexpr const char* kSingleContentAnalysis = "検索対象ファイルの解析";
inline constexpr const char* kAllContentsAnalysis = "すべてのコンテンツの解析";
inline constexpr const char* kCatalogueAnalysis = "コンテンツ一覧";
inline constexpr const char* kNoText = "なし";

}  // namespace kerno
