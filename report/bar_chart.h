#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A bar chart drawn as inline SVG (UTF-8): bars side by side along the x axis, a y axis of
// counts with round steps and grid lines, labels under the bars in rows, and, set apart at the
// right, a bar of the lines whose time is unknown. The drawing scales to its box (a viewBox),
// so the page decides its size on the screen and on paper.
namespace kerno {

struct ChartBar {
  std::uint64_t count = 0;
  std::string kind;    // the bar's CSS class beside "bar": "" or, say, "sat"
  std::string column;  // the CSS class of the column behind it, "" for none
  std::string title;   // shown when the pointer rests on it (UTF-8 text, not yet escaped)
};

struct ChartLabel {
  std::size_t bar = 0;   // the bar it names
  std::string text;      // UTF-8 text, not yet escaped
  int row = 0;           // 0 right under the axis, 1 under that
  bool atStart = false;  // at the bar's left edge with a tick, not centred under it
};

struct BarChart {
  std::string description;  // what the chart shows, for readers of the page that hear it
  std::vector<ChartBar> bars;
  std::vector<ChartLabel> labels;  // in the order of their bars within each row
  std::optional<ChartBar> unknown;
  std::string unknownLabel;  // the label under the unknown bar
  std::string unitLabel;     // above the y axis
  std::string nothing;       // shown in place of the bars when there are none
  int height = 320;          // of the drawing, 1000 wide
};

// The chart as one <svg> element, ending in a line end. Labels that would overlap the one
// before them in their row are left out.
std::string BarChartSvg(const BarChart& chart);

// The width of each of `bars` bars in the drawing (1000 wide), with or without the unknown bar.
double ChartBarWidth(std::size_t bars, bool unknown);

// About how wide a label's text is drawn.
double LabelWidth(std::string_view utf8);

// A count with its digits grouped by threes: "1,234,567".
std::string GroupedDigits(std::uint64_t n);

}  // namespace kerno
