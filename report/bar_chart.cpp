#include "report/bar_chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "report/html_escape.h"

namespace kerno {

namespace {

constexpr double kWidth = 1000;
constexpr double kLeft = 72;  // room for the counts of the y axis
constexpr double kRight = 12;
constexpr double kTop = 24;          // room for the unit above the axis
constexpr double kLabelRow = 17;     // the height of a row of labels under the axis
constexpr double kUnknownRoom = 64;  // the unknown bar's place at the right, set apart
constexpr double kUnknownBar = 26;
constexpr double kFontSize = 13;
constexpr double kLabelGap = 4;
constexpr double kShadedFrom = 3;  // the narrowest column whose shade still shows
constexpr double kThinnest = 1;    // the narrowest bar drawn, so that a bar among many shows

// A coordinate in the drawing: tenths of a unit are as fine as any screen or printer shows.
std::string Coordinate(double v) {
  char digits[32];
  const long tenths = std::lround(v * 10);
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, tenths / 10);
  std::string text(digits, end);
  if (tenths % 10 != 0) {
    if (tenths < 0 && tenths / 10 == 0) text = "-0";
    text += '.';
    text += static_cast<char>('0' + std::labs(tenths % 10));
  }
  return text;
}

// About how wide a label's text is: a CJK character a square, other characters narrower.
double TextWidth(std::string_view utf8) {
  double width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    width += (length >= 3 ? 1.0 : 0.62) * kFontSize;
    i += length;
  }
  return width;
}

// The step of the y axis: 1, 2 or 5 times a power of ten, as small as gives at most five
// steps up to `most`.
std::uint64_t RoundStep(std::uint64_t most) {
  for (std::uint64_t power = 1;; power *= 10) {
    for (const std::uint64_t m : {1, 2, 5}) {
      const std::uint64_t step = power * m;
      if (step >= most / 5 + (most % 5 != 0)) return step;
    }
    if (power > UINT64_MAX / 100) return power * 10;
  }
}

// A count of the y axis: grouped digits, and from 100,000 on in 万 (10^4), 億 (10^8), 兆 (10^12)
// or 京 (10^16), which its round steps always fill, so that it fits beside the axis.
std::string AxisCount(std::uint64_t n) {
  constexpr std::pair<std::uint64_t, const char*> kUnits[] = {{10'000'000'000'000'000ull, "京"},
                                                              {1'000'000'000'000ull, "兆"},
                                                              {100'000'000ull, "億"},
                                                              {10'000ull, "万"}};
  for (const auto& [unit, name] : kUnits)
    if (n >= unit * 10 && n % unit == 0) return GroupedDigits(n / unit) + name;
  return GroupedDigits(n);
}

void Rect(std::string& out, std::string_view cls, double x, double y, double w, double h) {
  out += "<rect class=\"";
  out += cls;
  out += "\" x=\"" + Coordinate(x) + "\" y=\"" + Coordinate(y) + "\" width=\"" + Coordinate(w) +
         "\" height=\"" + Coordinate(h) + "\"/>";
}

void Text(std::string& out, std::string_view cls, double x, double y, std::string_view anchor,
          std::string_view utf8) {
  out += "<text class=\"";
  out += cls;
  out += "\" x=\"" + Coordinate(x) + "\" y=\"" + Coordinate(y) + "\" text-anchor=\"";
  out += anchor;
  out += "\">" + HtmlEscapedWithQuotes(utf8) + "</text>";
}

void Line(std::string& out, std::string_view cls, double x1, double y1, double x2, double y2) {
  out += "<line class=\"";
  out += cls;
  out += "\" x1=\"" + Coordinate(x1) + "\" y1=\"" + Coordinate(y1) + "\" x2=\"" + Coordinate(x2) +
         "\" y2=\"" + Coordinate(y2) + "\"/>";
}

// One bar in the column [x, x + w), the column shaded behind it when it asks for that, and its
// title over both.
void Bar(std::string& out, const ChartBar& bar, double x, double w, double inset, double top,
         double bottom, double perCount) {
  out += "<g><title>" + HtmlEscapedWithQuotes(bar.title) + "</title>";
  // Columns too narrow to tell apart are not shaded: they would only blur the bars.
  const bool shaded = !bar.column.empty() && w >= kShadedFrom;
  Rect(out, shaded ? "col " + bar.column : std::string("col"), x, top, w, bottom - top);
  if (bar.count != 0) {
    // A bar of a few lines stays visible beside one of millions.
    const double h = std::max(0.8, static_cast<double>(bar.count) * perCount);
    Rect(out, bar.kind.empty() ? std::string("bar") : "bar " + bar.kind, x + inset, bottom - h,
         std::max(kThinnest, w - 2 * inset), h);
  }
  out += "</g>\n";
}

}  // namespace

double ChartBarWidth(std::size_t bars, bool unknown) {
  const double plot = kWidth - kRight - kLeft - (unknown ? kUnknownRoom : 0);
  return bars == 0 ? plot : plot / static_cast<double>(bars);
}

double LabelWidth(std::string_view utf8) {
  return TextWidth(utf8);
}

std::string GroupedDigits(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string BarChartSvg(const BarChart& chart) {
  const double height = chart.height;
  int rows = 1;
  for (const ChartLabel& label : chart.labels) rows = std::max(rows, label.row + 1);
  const double top = kTop, bottom = height - 10 - rows * kLabelRow;
  const double left = kLeft, right = kWidth - kRight;
  const double plotRight = chart.unknown ? right - kUnknownRoom : right;

  std::uint64_t most = chart.unknown ? chart.unknown->count : 0;
  for (const ChartBar& bar : chart.bars) most = std::max(most, bar.count);
  const std::uint64_t step = RoundStep(std::max<std::uint64_t>(most, 1));
  const std::uint64_t steps = std::max<std::uint64_t>(1, most / step + (most % step != 0));
  const double perCount = (bottom - top) / (static_cast<double>(step) * static_cast<double>(steps));

  std::string out = "<svg class=\"chart\" viewBox=\"0 0 1000 " + Coordinate(height) +
                    "\" role=\"img\" aria-label=\"" + HtmlEscapedWithQuotes(chart.description) +
                    "\">\n";
  // The y axis: its unit, a grid line at each step and the counts beside them.
  Text(out, "unit", left - 8, top - 10, "end", chart.unitLabel);
  for (std::uint64_t i = 0; i <= steps; ++i) {
    const double y = bottom - static_cast<double>(i) * static_cast<double>(step) * perCount;
    if (i != 0) Line(out, "grid", left, y, right, y);
    Text(out, "count", left - 8, y + 4, "end", AxisCount(i * step));
  }
  out += "\n";

  if (chart.bars.empty() && !chart.unknown) {
    Text(out, "nothing", (left + right) / 2, (top + bottom) / 2, "middle", chart.nothing);
    out += "\n";
  }
  const double w = ChartBarWidth(chart.bars.size(), chart.unknown.has_value());
  const double inset = w >= 4 ? w * 0.15 : w >= 1.5 ? 0.25 : 0;
  for (std::size_t i = 0; i < chart.bars.size(); ++i)
    Bar(out, chart.bars[i], left + static_cast<double>(i) * w, w, inset, top, bottom, perCount);

  // The labels, row by row, each left out where it would overlap the one before it.
  for (int row = 0; row < 2; ++row) {
    double taken = -1e9;  // where the last label of the row ends
    const double y = bottom + 16 + row * kLabelRow;
    for (const ChartLabel& label : chart.labels) {
      if (label.row != row || label.bar >= chart.bars.size()) continue;
      const double x = left + static_cast<double>(label.bar) * w;
      const double textWidth = TextWidth(label.text);
      const double from = label.atStart ? x + 2 : x + w / 2 - textWidth / 2;
      if (from < taken + kLabelGap || from + textWidth > plotRight + kLabelGap) continue;
      taken = from + textWidth;
      if (label.atStart) {
        Line(out, "tick", x, bottom, x, y - 10);
        Text(out, "label", x + 2, y, "start", label.text);
      } else {
        Text(out, "label", x + w / 2, y, "middle", label.text);
      }
    }
  }

  if (chart.unknown) {
    const double x = right - kUnknownRoom / 2 - kUnknownBar / 2;
    Line(out, "apart", plotRight + 6, top, plotRight + 6, bottom);
    Bar(out, *chart.unknown, x, kUnknownBar, 0, top, bottom, perCount);
    Text(out, "label", x + kUnknownBar / 2, bottom + 16, "middle", chart.unknownLabel);
  }
  Line(out, "axis", left, bottom, right, bottom);
  out += "\n</svg>\n";
  return out;
}

}  // namespace kerno
