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
// A saved tally named as a log, told by its first bytes; its name follows.
inline constexpr const char* kLogIsTally =
    "ログファイルではなく集計ファイルです。集計ファイルは --tally で指定してください。";

// Why a log cannot be read, after its name, besides the system's reasons: it became shorter
// while it was read, or its compressed data does not decompress. A decompressor's own words,
// where it has them, follow the reason in brackets (DecompressorReason).
inline constexpr const char* kShortenedWhileRead = "読み込み中にファイルが短くなりました。";
inline constexpr const char* kCompressedCutShort = "圧縮データが途中で切れています。";
inline constexpr const char* kTrailingGarbage = "圧縮データの後ろに余分なデータがあります。";
inline constexpr const char* kCompressedDamaged = "圧縮データが壊れています。";
inline constexpr const char* kCompressedCheckFailed = "圧縮データの検査値が合いません。";
inline constexpr const char* kCompressedHeaderDamaged = "圧縮ファイルのヘッダーが壊れています。";
inline constexpr const char* kCompressedUnsupported = "この圧縮データの形式には対応していません。";
inline constexpr const char* kDecompressorMemory = "圧縮データを展開するメモリが足りません。";
inline constexpr const char* kDecompressorFailed = "圧縮データの展開中に内部エラーが発生しました。";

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

// A kept tally (or one saved over one that another run is replacing): the line shown while the
// run waits for the other, followed by the tally's name, and the failure of a run told not to
// wait; a tally without read marks (format version 1), which cannot say what is new; a log that
// cannot be marked, since it is read from a pipe or a device.
inline constexpr const char* kWaitingForTally =
    "集計ファイルを別の実行が使っています。終わるまで待ちます: ";
// The summary or the catalogue's names could not be printed (a full disk under a redirection, a
// closed pipe): every output was written all the same.
inline constexpr const char* kCannotWriteStandardOutput = "標準出力に書き込めません。";

inline constexpr const char* kTallyInUse = "集計ファイルを別の実行が使っています。";
inline constexpr const char* kTallyWithoutMarks = "集計ファイルに数えたログの記録がありません。";
inline constexpr const char* kStreamNotKept =
    "パイプや装置から読むログは、続きから数えられません。";
// After the error of an output that could not be put in place once others were: the outputs
// left as they were, then their names.
inline constexpr const char* kOutputsBehind =
    "次の出力は前のままです。同じコマンドをもう一度実行すると、そろいます。";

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
