/*
 * Reads report and catalogue bytes back into figures that tests can compare. Lines cuts the bytes
 * at CR LF; ReadReport then sorts each line by its fixed text into date span, table start, row or
 * total, and passes over the rest. Faults in the form are collected as problem texts instead of
 * stopping the reading, so one run can show several. The fixed texts must match the report's lines
 * byte for byte, and a change there has to be made here too.
 */
#include "tests/support/report_rows.h"

#include <algorithm>

namespace kerno::test {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kDateStart = "<p align='center'><strong><font size='4' color=blue>";
constexpr std::string_view kWave = " \x81\x60 ";  // " ～ " in CP932
// " のアクセス<br></font>" in CP932
constexpr std::string_view kDateEnd = " \x82\xcc\x83\x41\x83\x4e\x83\x5a\x83\x58<br></font>";
constexpr std::string_view kTotal = "TOTAL:";
constexpr std::string_view kTotalEnd = "\x8c\x8f</strong>";  // "件</strong>"
constexpr std::string_view kTableStart = "<TABLE BORDER='0'>";
constexpr std::string_view kRowEnd = "</TD></TR>";

// The three row lines: what stands before the rank, between rank and count, and between
// count and name.
struct RowShape {
  std::string_view head;
  std::string_view afterRank;
  std::string_view afterCount;
};
// The last two shapes differ only in whether the rank cell is closed. They cannot be confused:
// read with the open shape, a closed cell leaves " 3</TD>" as the rank, which is no number.
constexpr RowShape kRowShapes[] = {
    {"<TR ALIGN='left' VALIGN='middle'><TD WIDTH='50' ALIGN='center'>",
     "</TD><TD WIDTH='150' ALIGN='center'>", "</TD><TD ALIGN=left WIDTH='300'>"},
    {"<TR ALIGN=center VALIGN=middle><TD WIDTH='50'>", "</TD><TD WIDTH='100'>",
     "</TD><TD ALIGN=left WIDTH='500'>"},
    {"<TR ALIGN=center VALIGN=middle><TD WIDTH='50'>", "<TD WIDTH='100'>",
     "</TD><TD ALIGN=left WIDTH='500'>"},
};

// A number as the report writes it: one blank, then digits without leading zeros.
bool ReadBlankDecimal(std::string_view text, std::uint64_t& value) {
  // The shortest valid text is a blank and one digit, so an empty cell is refused.
  if (text.size() < 2 || text[0] != ' ') return false;
  // A zero may only stand alone: " 0" is read as 0, while " 05" is refused.
  if (text[1] == '0' && text.size() > 2) return false;
  value = 0;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return false;
    // For " 42" the value goes from 0 to 4 and then to 4 * 10 + 2 = 42.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// Strips the head and the row end, then cuts at the two separators. With the open shape, " 3<TD
// WIDTH='100'> 5</TD><TD ALIGN=left WIDTH='500'>/a" gives rank 3, count 5 and name "/a". The name
// stays escaped as it stands in the report. On false, rank and count may already have been
// written.
bool ReadRow(std::string_view line, const RowShape& shape, std::uint64_t& rank, ReportRow& row) {
  if (!line.starts_with(shape.head) || !line.ends_with(kRowEnd)) return false;
  line.remove_prefix(shape.head.size());
  line.remove_suffix(kRowEnd.size());
  const std::size_t rankEnd = line.find(shape.afterRank);
  if (rankEnd == std::string_view::npos || !ReadBlankDecimal(line.substr(0, rankEnd), rank)) {
    return false;
  }
  line.remove_prefix(rankEnd + shape.afterRank.size());
  const std::size_t countEnd = line.find(shape.afterCount);
  if (countEnd == std::string_view::npos ||
      !ReadBlankDecimal(line.substr(0, countEnd), row.count)) {
    return false;
  }
  row.name = std::string(line.substr(countEnd + shape.afterCount.size()));
  return true;
}

// Returns views into the given bytes, so these must outlive the result. An empty line gives an
// empty view, and a last line without CR LF is kept as well as reported.
std::vector<std::string_view> Lines(std::string_view bytes, std::vector<std::string>& problems) {
  std::vector<std::string_view> lines;
  if (!bytes.empty() && !bytes.ends_with(kLineEnd)) problems.push_back("no CR LF at the end");
  while (!bytes.empty()) {
    std::size_t end = bytes.find(kLineEnd);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(0, end);
    // The line was cut at the first CR LF, so a CR or LF still inside it stands alone.
    if (line.find_first_of("\r\n") != std::string_view::npos) {
      problems.push_back("a lone CR or LF in: " + std::string(line));
    }
    lines.push_back(line);
    // After an unfinished last line there is no line end to skip, so the step is capped at what is
    // left.
    bytes.remove_prefix(std::min(bytes.size(), end + kLineEnd.size()));
  }
  return lines;
}

}  // namespace

ReportFigures ReadReport(std::string_view bytes) {
  ReportFigures figures;
  for (const std::string_view line : Lines(bytes, figures.problems)) {
    if (line.starts_with(kDateStart)) {
      std::string_view span = line.substr(kDateStart.size());
      // The first wave sign divides the stamps. Both may be empty: the blanks around the sign
      // belong to the separator, and the one after them to the closing text.
      const std::size_t wave = span.find(kWave);
      if (!span.ends_with(kDateEnd) || wave == std::string_view::npos) {
        figures.problems.push_back("date-span line: " + std::string(line));
        continue;
      }
      span.remove_suffix(kDateEnd.size());
      figures.firstStamp = std::string(span.substr(0, wave));
      figures.lastStamp = std::string(span.substr(wave + kWave.size()));
    } else if (line == kTableStart) {
      // Later rows go into the table opened last, so a row before the first table start is a
      // problem.
      figures.tables.emplace_back();
    } else if (line.starts_with("<TR ALIGN")) {
      std::uint64_t rank = 0;
      ReportRow row;
      bool read = false;
      // The first shape that fits ends the attempts. Values left by a failed shape do no harm,
      // because a fitting one sets rank, count and name anew.
      for (const RowShape& shape : kRowShapes) read = read || ReadRow(line, shape, rank, row);
      if (!read || figures.tables.empty()) {
        figures.problems.push_back("row: " + std::string(line));
        continue;
      }
      std::vector<ReportRow>& table = figures.tables.back();
      // Ranks count from 1 within each table, so with two rows stored the next must be 3. A row
      // out of turn is reported but still stored.
      if (rank != table.size() + 1)
        figures.problems.push_back("rank out of turn: " + std::string(line));
      // Equal counts are allowed; only a rise from one row to the next is a problem.
      if (!table.empty() && table.back().count < row.count) {
        figures.problems.push_back("count above the one before: " + std::string(line));
      }
      table.push_back(row);
    } else if (const std::size_t total = line.find(kTotal); total != std::string_view::npos) {
      std::string_view number = line.substr(total + kTotal.size());
      std::uint64_t value = 0;
      // The host TOTAL of the all-contents report has a blank of its own before the number.
      if (number.starts_with("  ")) number.remove_prefix(1);
      // The ending is checked first, which keeps the subtraction of its length from going below
      // zero.
      if (!number.ends_with(kTotalEnd) ||
          !ReadBlankDecimal(number.substr(0, number.size() - kTotalEnd.size()), value)) {
        figures.problems.push_back("TOTAL line: " + std::string(line));
        continue;
      }
      figures.totals.push_back(value);
    }
  }
  return figures;
}

// Gives the names in file order with the four closing blanks removed. Other blanks belong to the
// name, so the one that begins the main page's name is kept.
std::vector<std::string> ReadCatalogue(std::string_view bytes, std::vector<std::string>& problems) {
  std::vector<std::string> names;
  for (std::string_view line : Lines(bytes, problems)) {
    if (!line.ends_with("    ")) {
      problems.push_back("catalogue line without its four blanks: " + std::string(line));
      continue;
    }
    line.remove_suffix(4);
    names.emplace_back(line);
  }
  return names;
}

// Takes the rows by value and returns them sorted, leaving the caller's copy alone. Higher counts
// come first: with counts 5, 7 and 5 for b, c and a, the order is c, a, b.
std::vector<ReportRow> ByCountThenBytes(std::vector<ReportRow> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const ReportRow& a, const ReportRow& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.name < b.name;  // char traits compare bytes unsigned, as memcmp does
  });
  return rows;
}

}  // namespace kerno::test
