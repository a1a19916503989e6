/*
 * Turns the per-time counts of a finished analysis into one self-contained HTML page, with its
 * style sheet and SVG charts inline. WriteChartPage appends the header, the day section and the
 * hour section to a single string and hands that to the file at the end. The day section picks the
 * finest of three scales that stays within kMostBars, and a filler for that scale walks the dates
 * and the bars in step, adding bars and labels to a BarChart. BarChartSvg then does the drawing.
 * Log text is decoded from CP932 and typed text made well-formed before either is escaped into the
 * page.
 */
#include "report/chart_page.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/contract.h"
#include "base/text/cp932.h"
#include "engine/messages.h"
#include "packaging/version.h"
#include "report/bar_chart.h"
#include "report/html_escape.h"
#include "report/json_text.h"

namespace kerno {

namespace {

// A span of more days than this is drawn a bar a month, and one of more months a bar a year:
// ten years of days still make bars that a page shows, and no stamp of a log makes more bars
// than this, or ten thousand years.
constexpr std::int64_t kMostBars = 3700;

// The sources listed by name; a longer list (a farm's tallies) ends in their number.
constexpr std::size_t kSourcesListed = 10;

// Indexed by what Weekday() returns, so Sunday must stay at 0 and Saturday at 6, the two values
// DayBars also tests for its colours.
constexpr const char* kWeekdays[7] = {"日", "月", "火", "水", "木", "金", "土"};

// The class names here have to match those that BarChartSvg writes and those that the bar fillers
// put in ChartBar::kind and column. The plain .col is transparent rather than without a fill, so
// the pointer still hits the whole column and brings up its title even where the bar is short or
// absent.
constexpr std::string_view kStyle = R"CSS(
:root { color-scheme: light; }
body { font-family: "IPAexGothic", "IPAPGothic", "IPAGothic", "Noto Sans CJK JP", "Hiragino Sans",
       "Yu Gothic", Meiryo, sans-serif; color: #1f2430; background: #fff; line-height: 1.5;
       max-width: 1100px; margin: 24px auto; padding: 0 16px; }
h1 { font-size: 22px; margin: 0; color: #12357a; }
.analysis { font-size: 16px; font-weight: bold; color: #b35c00; margin: 2px 0 0; }
.span { font-size: 15px; font-weight: bold; color: #12357a; margin: 0 0 10px; }
table.inputs { border-collapse: collapse; font-size: 13px; }
table.inputs th { text-align: left; font-weight: normal; color: #555; white-space: nowrap;
                  vertical-align: top; padding: 1px 18px 1px 0; }
table.inputs td { padding: 1px 0; overflow-wrap: anywhere; }
table.inputs ul { margin: 0; padding: 0; list-style: none; }
section { margin: 22px 0 0; }
h2 { font-size: 17px; margin: 0 0 6px; padding-left: 8px; border-left: 5px solid #12357a; }
svg.chart { display: block; width: 100%; height: auto; }
svg text { font-family: inherit; font-size: 13px; fill: #333; }
svg text.unit { fill: #555; }
svg text.nothing { font-size: 16px; fill: #777; }
.grid { stroke: #dfe3ea; stroke-width: 1; }
.axis { stroke: #555; stroke-width: 1.2; }
.tick { stroke: #888; stroke-width: 1; }
.apart { stroke: #aaa; stroke-width: 1; stroke-dasharray: 4 3; }
.col { fill: transparent; }
.col.sat { fill: #e5edfb; }
.col.sun { fill: #fbe6e4; }
.bar { fill: #5b6e8c; }
.bar.sat { fill: #2d6cd2; }
.bar.sun { fill: #d2463c; }
.bar.hour { fill: #3f7cc0; }
.bar.unknown { fill: #a9a9a9; }
g:hover .bar { fill-opacity: 0.7; }
.legend { font-size: 12px; color: #444; margin: 4px 0 0; }
.legend span { display: inline-block; width: 11px; height: 11px; margin: 0 4px 0 14px;
               vertical-align: -1px; }
.legend span.weekday { background: #5b6e8c; margin-left: 0; }
.legend span.sat { background: #2d6cd2; }
.legend span.sun { background: #d2463c; }
.legend span.unknown { background: #a9a9a9; }
.note { font-size: 12px; color: #555; margin: 2px 0 0; }
footer { font-size: 11px; color: #888; margin-top: 22px; padding-top: 4px;
         border-top: 1px solid #ddd; }
@page { size: A4; margin: 14mm; }
@media print {
  body { max-width: none; margin: 0; padding: 0; }
  section { break-inside: avoid; page-break-inside: avoid; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  g:hover .bar { fill-opacity: 1; }
}
)CSS";

// Plain digits without grouping, for years, months, days and hours; counts go through Count, which
// groups them.
std::string Number(std::int64_t n) {
  return std::to_string(n);
}

std::string Count(std::uint64_t n) {
  return GroupedDigits(n) + "件";
}

// A text from the log (CP932), for the page.
std::string FromLog(std::string_view cp932) {
  // Decoding comes first because the page is UTF-8 and the escaping has to work on the text as it
  // will stand there.
  return HtmlEscapedWithQuotes(DecodeCp932(cp932));
}

// A text from the command line (UTF-8 as typed, perhaps not well-formed), for the page.
std::string Typed(std::string_view utf8) {
  // Text that is already well-formed is taken as it is; other text is first made well-formed,
  // since stray bytes would break the page's declared UTF-8.
  return HtmlEscapedWithQuotes(json_text::IsWellFormedUtf8(utf8) ? std::string(utf8)
                                                                 : json_text::WellFormedUtf8(utf8));
}

std::string DateText(const LogDate& d) {
  return Number(d.year) + "年" + Number(d.month) + "月" + Number(d.day) + "日";
}

std::string MonthText(std::int32_t year, unsigned month) {
  return Number(year) + "年" + Number(month) + "月";
}

// The months since the year 0: consecutive months have consecutive numbers.
std::int64_t MonthNumber(const LogDate& d) {
  // March 2024 gives 2024 * 12 + 2 = 24290. MonthBars reverses this with 24290 / 12 = 2024 and
  // 24290 % 12 + 1 = 3, so the two must change together.
  return std::int64_t{d.year} * 12 + d.month - 1;
}

void Heading(std::string& out, const AnalysisResults& results) {
  const RunInputs& inputs = *results.inputs;
  const TimeCounts& times = *results.times;
  out += "<header>\n<h1>日別・時間帯別アクセス件数</h1>\n<p class=\"analysis\">";
  // The target as the report shows it: its CP932 form, already escaped.
  out += inputs.analysis == Analysis::SingleContent ? DecodeCp932(inputs.target.shown) + " 解析結果"
                                                    : std::string("すべてのコンテンツ解析結果");
  out += "</p>\n<p class=\"span\">" + FromLog(results.stamps.first) + " ～ " +
         FromLog(results.stamps.last) + " のアクセス　TOTAL: " + Count(results.total) + "</p>\n";

  out += "<table class=\"inputs\">\n<tr><th>ログファイル・集計ファイル</th><td><ul>";
  const LogSources& sources = inputs.setup.sources;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // The closing line takes the place of the tenth name, so the list never exceeds kSourcesListed
    // lines. Ten sources are all named; of twelve, nine are named and the last line counts the
    // other 12 - 9 = 3.
    if (i + 1 == kSourcesListed && sources.size() > kSourcesListed) {
      out += "<li>ほか " + GroupedDigits(sources.size() - i) + " ファイル</li>";
      break;
    }
    out += "<li>" + Typed(sources[i].name);
    if (sources[i].kind == LogSource::Kind::Tally) out += "（集計ファイル）";
    out += "</li>";
  }
  out += "</ul></td></tr>\n<tr><th>";
  out += kExcludeLabel;
  out += "</th><td>";
  const SearchTerm& exclude = inputs.exclude;
  if (exclude.empty()) {
    out += kNoText;
  } else {
    // The text as typed is preferred; without it the CP932 search bytes are shown, which need the
    // decoding that log text gets.
    out += exclude.typed.empty() ? FromLog(exclude.bytes) : Typed(exclude.typed);
  }
  out += "</td></tr>\n<tr><th>時刻</th><td>ログに書かれたとおりの日時";
  const std::vector<ZoneCount> zones = CountsByZone(times);
  // A single zone is named without a count, as it covers them all. Several zones are listed with
  // their counts, because the charts then mix local times of different zones. With no zone the
  // sentence stands alone.
  if (zones.size() == 1) {
    out += "（タイムゾーン " + std::string(zones[0].zone.data(), zones[0].zone.size()) + "）";
  } else if (zones.size() > 1) {
    out += "（タイムゾーン ";
    for (std::size_t i = 0; i < zones.size(); ++i) {
      if (i != 0) out += "、";
      out += std::string(zones[i].zone.data(), zones[i].zone.size()) + " " + Count(zones[i].count);
    }
    out += "。ほかのタイムゾーンに換算せずに数えています）";
  }
  out += "</td></tr>\n";
  if (times.unknown != 0)
    out += "<tr><th>日時の読めない行</th><td>" + Count(times.unknown) +
           "（グラフでは「不明」）</td></tr>\n";
  out += "</table>\n</header>\n";
}

// A chart of `height` with the unknown lines, if any, beside its bars.
BarChart ChartOf(const TimeCounts& times, int height) {
  BarChart chart;
  chart.unitLabel = "件数";
  chart.unknownLabel = "不明";
  chart.height = height;
  // This has to be settled before the bars are added: the day, month and year fillers ask
  // chart.unknown how much width remains when they space their labels.
  if (times.unknown != 0)
    chart.unknown =
        ChartBar{times.unknown, "unknown", "", "日時の読めない行 " + Count(times.unknown)};
  return chart;
}

// The bars of each day from the first to the last, weekends marked; each row of labels thinned
// to what the bars' width leaves room for.
void DayBars(BarChart& chart, const std::vector<DateCount>& dates, std::int64_t first,
             std::int64_t last) {
  // Both ends are included, hence the + 1, and last must not be before first.
  const std::size_t n = static_cast<std::size_t>(last - first + 1);
  const double w = ChartBarWidth(n, chart.unknown.has_value());
  // Days of the month labelled: 1, 1 + step, 1 + 2 step ..., none where a month's end is near.
  std::int64_t step = 0;
  // The smallest step that gives a label 20 units of width wins. Without the unknown bar, 31 days
  // are about 29.5 wide each and get step 1; 90 days are about 10.2 wide and get step 2; 365 days
  // are about 2.5 wide and get step 10. If even 15 days are too narrow, step stays 0 and no days
  // are labelled.
  for (const std::int64_t s : {1, 2, 5, 10, 15}) {
    if (w * static_cast<double>(s) >= 20) {
      step = s;
      break;
    }
  }
  // Tested against 28 days, the shortest month, so that a month's label fits whichever month it
  // falls on.
  const bool months = w * 28 >= LabelWidth("12月") + 6;
  std::size_t next = 0;
  bool yearShown = false;
  for (std::int64_t day = first; day <= last; ++day) {
    const LogDate date = DateOfDay(day);
    const std::size_t bar = static_cast<std::size_t>(day - first);
    std::uint64_t count = 0;
    // The dates must ascend with one entry a date: next moves on only when its date is met, so an
    // entry out of order would hold back all that follow. A day without an entry keeps its count
    // of 0 and still gets a bar.
    if (next < dates.size() && dates[next].date == date) count = dates[next++].count;
    const unsigned weekday = Weekday(day);
    const std::string kind = weekday == 6 ? "sat" : weekday == 0 ? "sun" : "";
    chart.bars.push_back(ChartBar{
        count, kind, kind, DateText(date) + "（" + kWeekdays[weekday] + "） " + Count(count)});
    // The second condition drops a label whose successor would fall beyond the next month's first
    // day. With step 2 in a month of 31 days, 29 is kept (29 + 2 = 31) but 31 is not (33 > 32), as
    // the next month's 1 stands right beside it.
    if (step != 0 && (date.day - 1) % step == 0 &&
        date.day + step <= DaysInMonth(date.year, date.month) + 1)
      chart.labels.push_back(ChartLabel{
          bar, w >= 44 ? Number(date.day) + "（" + kWeekdays[weekday] + "）" : Number(date.day), 0,
          false});
    // The month (or the year, where months are too narrow) at its first day, the year with
    // the first of them and with each January. The first bar is named too when the first
    // month's start is far enough on.
    const bool monthStart = date.day == 1;
    const bool yearStart = monthStart && date.month == 1;
    // The days left until the next label of the lower row: from 20 March with months shown, 31 -
    // 20 + 1 = 12. A first bar in mid-month is named only if its label fits in that stretch;
    // otherwise it would push out the label that follows, since BarChartSvg keeps the earlier of
    // two that overlap.
    const std::int64_t toNextLabel = months ? DaysInMonth(date.year, date.month) - date.day + 1
                                            : DayNumber(LogDate{date.year + 1, 1, 1}) - day;
    const bool firstBar =
        day == first && !monthStart &&
        w * static_cast<double>(toNextLabel) >= LabelWidth(months ? "2000年12月" : "2000年") + 8;
    // A span from 20 March 2024 reads 2024年3月, 4月, 5月 and so on, then 2025年1月. The year goes with
    // whichever month label comes first, even if that is not the first bar's.
    if (months && (monthStart || firstBar)) {
      const bool withYear = !yearShown || yearStart;
      yearShown = true;
      chart.labels.push_back(ChartLabel{
          bar, withYear ? MonthText(date.year, date.month) : Number(date.month) + "月", 1, true});
    } else if (!months && (yearStart || firstBar)) {
      chart.labels.push_back(ChartLabel{bar, Number(date.year) + "年", 1, true});
    }
  }
}

// Years labelled every `step` years (1, 2, 5, 10, 20, 50 ...), as few as leave room for each
// label in the width of `yearWidth` a year.
std::int64_t YearStep(double yearWidth) {
  const double needed = LabelWidth("2000年") + 8;
  // Ends for any positive yearWidth. A label needs about 53 units, so 240 months, at 45.8 units a
  // year, get a step of 2, and 3,700 months, at about 3 units a year, get a step of 20.
  for (std::int64_t power = 1;; power *= 10)
    for (const std::int64_t m : {1, 2, 5})
      if (yearWidth * static_cast<double>(power * m) >= needed) return power * m;
}

// The bars of each month from the first to the last.
void MonthBars(BarChart& chart, const std::vector<DateCount>& dates, std::int64_t first,
               std::int64_t last) {
  const std::size_t n = static_cast<std::size_t>(last - first + 1);
  const std::int64_t step = YearStep(ChartBarWidth(n, chart.unknown.has_value()) * 12);
  std::size_t next = 0;
  for (std::int64_t month = first; month <= last; ++month) {
    const auto year = static_cast<std::int32_t>(month / 12);
    const auto m = static_cast<unsigned>(month % 12 + 1);
    std::uint64_t count = 0;
    // Several dates fall in one month, so this sums entries until the month changes; it relies on
    // dates ascending and on first being no later than the month of the first entry.
    while (next < dates.size() && MonthNumber(dates[next].date) == month)
      count += dates[next++].count;
    const std::size_t bar = static_cast<std::size_t>(month - first);
    chart.bars.push_back(ChartBar{count, "", "", MonthText(year, m) + " " + Count(count)});
    // Years are labelled at their January when they are multiples of step. The first bar is
    // labelled whatever its month, and a January label too close after it is left out by
    // BarChartSvg.
    if ((m == 1 && year % step == 0) || month == first)
      chart.labels.push_back(ChartLabel{bar, Number(year) + "年", 0, true});
  }
}

// The bars of each year from the first to the last.
void YearBars(BarChart& chart, const std::vector<DateCount>& dates, std::int32_t first,
              std::int32_t last) {
  const std::size_t n = static_cast<std::size_t>(last - first + 1);
  // Here a bar is itself a year, so its width goes in without the factor of 12 that MonthBars
  // needs.
  const std::int64_t step = YearStep(ChartBarWidth(n, chart.unknown.has_value()));
  std::size_t next = 0;
  for (std::int32_t year = first; year <= last; ++year) {
    std::uint64_t count = 0;
    while (next < dates.size() && dates[next].date.year == year) count += dates[next++].count;
    const std::size_t bar = static_cast<std::size_t>(year - first);
    chart.bars.push_back(ChartBar{count, "", "", Number(year) + "年 " + Count(count)});
    if (year % step == 0 || year == first)
      chart.labels.push_back(ChartLabel{bar, Number(year) + "年", 0, true});
  }
}

void DaySection(std::string& out, const TimeCounts& times) {
  const std::vector<DateCount> dates = CountsByDate(times);
  BarChart chart = ChartOf(times, 330);
  chart.nothing = "該当するアクセスはありません";
  std::string title = "日別アクセス件数";
  std::string note;
  bool weekends = false;
  // Without dates there are no bars, and the daily title stays. The chart then shows its "nothing"
  // text, unless there are unknown lines, whose bar is drawn instead.
  if (!dates.empty()) {
    const LogDate& a = dates.front().date;
    const LogDate& b = dates.back().date;
    // Scales are tried from finest to coarsest, counting both end dates: a span of exactly 3,700
    // days is still drawn by day, one of 3,701 by month.
    if (DayNumber(b) - DayNumber(a) + 1 <= kMostBars) {
      DayBars(chart, dates, DayNumber(a), DayNumber(b));
      weekends = true;
    } else if (MonthNumber(b) - MonthNumber(a) + 1 <= kMostBars) {
      title = "月別アクセス件数";
      note = "期間が長いため、月ごとに示します。";
      MonthBars(chart, dates, MonthNumber(a), MonthNumber(b));
    } else {
      title = "年別アクセス件数";
      note = "期間が長いため、年ごとに示します。";
      YearBars(chart, dates, a.year, b.year);
    }
    note += DateText(a) + "から" + DateText(b) + "まで、アクセスのない日は 0 件です。";
  }
  // Set only now, since the branches above may have changed the title to months or years.
  chart.description = title + "の棒グラフ";
  out += "<section class=\"days\">\n<h2>" + title + "</h2>\n";
  out += BarChartSvg(chart);
  // The weekday colours are explained only for the daily chart, because month and year bars have
  // no weekend classes; the grey of the unknown bar is explained at any scale that has one.
  if (weekends || chart.unknown) {
    out += "<p class=\"legend\">";
    if (weekends)
      out +=
          "<span class=\"weekday\"></span>月曜日～金曜日<span class=\"sat\"></span>土曜日"
          "<span class=\"sun\"></span>日曜日";
    if (chart.unknown) out += "<span class=\"unknown\"></span>日時の読めない行";
    out += "</p>\n";
  }
  if (!note.empty()) out += "<p class=\"note\">" + note + "</p>\n";
  out += "</section>\n";
}

void HourSection(std::string& out, const TimeCounts& times) {
  const std::array<std::uint64_t, kHoursADay> hours = CountsByHour(times);
  BarChart chart = ChartOf(times, 260);
  chart.description = "時間帯別アクセス件数の棒グラフ";
  // Every hour gets a bar, even at 0, so this chart needs no "nothing" text. At 24 bars each is at
  // least 35 units wide, enough for labels of about 29 units to stand side by side without any
  // being left out.
  for (unsigned h = 0; h < kHoursADay; ++h) {
    chart.bars.push_back(ChartBar{hours[h], "hour", "", Number(h) + "時台 " + Count(hours[h])});
    chart.labels.push_back(ChartLabel{h, Number(h) + "時", 0, false});
  }
  out += "<section class=\"hours\">\n<h2>時間帯別アクセス件数</h2>\n";
  out += BarChartSvg(chart);
  out +=
      "<p class=\"note\">どの日も合わせた、時刻の時ごとの件数です（0時台は "
      "0:00:00～0:59:59）。</p>\n";
  out += "</section>\n";
}

}  // namespace

// The caller must supply times, which AnalysisResults leaves null by default, and also inputs,
// which Heading dereferences. The page is complete in memory before the one write to the file.
void WriteChartPage(AtomicFile& page, const AnalysisResults& results) {
  KERNO_ASSERT(results.times != nullptr);
  std::string out;
  out += "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>日別・時間帯別アクセス件数 - Access Counter KERNO</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n";
  Heading(out, results);
  DaySection(out, *results.times);
  HourSection(out, *results.times);
  out += "<footer>Access Counter KERNO ";
  out += kVersion;
  out += "</footer>\n</body>\n</html>\n";
  page.WriteLines(out);
}

}  // namespace kerno
