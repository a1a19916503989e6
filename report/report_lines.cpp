/*
 * Builds the HTML report's lines and the catalogue's as CP932 bytes, one function for each kind of
 * line. Pieces with Japanese text are converted by Fixed on first use and kept in function-local
 * statics, while pure ASCII pieces are the same bytes in both encodings and are used directly.
 * Some elements open in one line and close in another, so the caller has to write the lines in
 * matching order. Ranked rows take their markup from a RowForm, which lets one pair of functions
 * serve every table.
 */
#include "report/report_lines.h"

#include <charconv>
#include <stdexcept>

#include "base/text/cp932.h"
#include "report/html_escape.h"

namespace kerno::report_lines {

namespace {

// A fixed piece of the report, written here in UTF-8, as the CP932 bytes that the file holds.
std::string Fixed(std::string_view utf8) {
  std::optional<std::string> bytes = EncodeCp932(utf8);
  // A piece that CP932 cannot hold is a mistake in the source text, not in the input, so it stops
  // the report instead of being written with a substitute.
  if (!bytes) throw std::logic_error("a fixed report text has no CP932 form");
  return std::move(*bytes);
}

void AppendBlankDecimal(std::string& out, std::uint64_t n) {
  // The largest 64-bit value has 20 digits, so the conversion always fits and its error code needs
  // no check.
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.push_back(' ');
  out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

std::string BlankDecimal(std::uint64_t n) {
  std::string out;
  AppendBlankDecimal(out, n);
  return out;
}

std::string DocumentStart() {
  return "<HTML>";
}

std::string Title() {
  return "<HEAD><TITLE>Access Counter KERNO</TITLE></HEAD>";
}

// Leaves the paragraph and the strong element open; ClosingTitle closes both, so its line must
// follow this one. The stamps come raw from the log and are escaped here.
std::string DateSpan(std::string_view firstStamp, std::string_view lastStamp) {
  static const std::string start = "<p align='center'><strong><font size='4' color=blue>";
  static const std::string between = Fixed(" ～ ");
  static const std::string end = Fixed(" のアクセス<br></font>");
  std::string line;
  line.reserve(start.size() + firstStamp.size() + between.size() + lastStamp.size() + end.size());
  line += start;
  AppendHtmlEscaped(line, firstStamp);
  line += between;
  AppendHtmlEscaped(line, lastStamp);
  line += end;
  return line;
}

std::string ClosingTitle() {
  return "Access Counter KERNO</strong></p>";
}

std::string SingleAnalysis(std::string_view shownTarget) {
  static const std::string end = Fixed(" 解析結果<br></font>");
  std::string line = "<font size='4' color=orange>";
  // Goes in as it is, being escaped already; a second escaping would turn its &amp; into &amp;amp;
  // and show the reference to the reader.
  line += shownTarget;
  line += end;
  return line;
}

std::string SingleHostTotal(std::string_view shownTarget, std::uint64_t hitCount) {
  static const std::string label = Fixed(" アクセス件数</font> TOTAL:");
  static const std::string end = Fixed("件</strong>");
  std::string line = "<strong><font size='3' color=blue>";
  line += shownTarget;
  line += label;
  // The label ends at the colon and the number brings its own blank, so 12 hits read "TOTAL: 12件".
  AppendBlankDecimal(line, hitCount);
  line += end;
  return line;
}

std::string SingleHeaderCells() {
  static const std::string line = Fixed(
      "<TH ALIGN='center' WIDTH='50'>項番</TH><TH WIDTH='150' ALIGN='center'>件数</TH>"
      "<TH WIDTH='300'>ホスト名</TH><BR>");
  return line;
}

std::string AllAnalysis() {
  static const std::string line =
      Fixed("<font size='4' color=orange>すべてのコンテンツ解析結果<br></font>");
  return line;
}

std::string ContentTotal(std::uint64_t total) {
  static const std::string label =
      Fixed("<strong><font size='3' color=blue>コンテンツ別アクセス件数</font> TOTAL:");
  static const std::string end = Fixed("件</strong>");
  std::string line = label;
  AppendBlankDecimal(line, total);
  line += end;
  return line;
}

std::string ContentHeaderCells() {
  static const std::string line = Fixed(
      "<TH WIDTH='50' ALIGN='center'>順番</TH><TH WIDTH='100' ALIGN='center'>件数</TH>"
      "<TH WIDTH='180' ALIGN='center'>コンテンツ名</TH><TH WIDTH='300'><BR></TH>");
  return line;
}

// Unlike the other two TOTAL lines, this label ends in a blank of its own: two blanks stand
// before the digits.
std::string AllHostTotal(std::uint64_t total) {
  static const std::string label =
      Fixed("<br><br><strong><font size='3' color=blue>ホスト別アクセス件数</font> TOTAL: ");
  static const std::string end = Fixed("件</strong>");
  std::string line = label;
  AppendBlankDecimal(line, total);
  line += end;
  return line;
}

std::string HostHeaderCells() {
  static const std::string line = Fixed(
      "<TH WIDTH='50' ALIGN='center'>順番</TH><TH WIDTH='100' ALIGN='center'>件数</TH>"
      "<TH WIDTH='180' ALIGN='center'>ホスト名</TH><TH WIDTH='300'><BR></TH>");
  return line;
}

std::string TableStart() {
  return "<TABLE BORDER='0'>";
}
std::string RowStart() {
  return "<TR>";
}
std::string RowEnd() {
  return "</TR>";
}
std::string TableEnd() {
  return "</table>";
}
// The same tag as TableEnd but in capitals; the two differ in the bytes of the report, so one
// cannot stand in for the other without changing it.
std::string FooterTable() {
  return "</TABLE>";
}
std::string FooterBody() {
  return "</BODY></HTML>";
}

namespace {

// Shared by RowLine and RowLineStart so that both give the same bytes up to the name. Rank 1 with
// count 25 gives rowStart, " 1", countStart, " 25", nameStart.
void AppendRowLineStart(std::string& line, const RowForm& form, std::uint64_t rank,
                        std::uint64_t count) {
  line += form.rowStart;
  AppendBlankDecimal(line, rank);
  line += form.countStart;
  AppendBlankDecimal(line, count);
  line += form.nameStart;
}

}  // namespace

std::string RowLine(const RowForm& form, std::uint64_t rank, std::uint64_t count,
                    std::string_view name) {
  std::string line;
  // The two numbers take at most 21 bytes each with their blanks, 42 of the 48; a name that grows
  // much by escaping only makes the string allocate again.
  line.reserve(form.rowStart.size() + form.countStart.size() + form.nameStart.size() +
               form.rowEnd.size() + name.size() + 48);
  AppendRowLineStart(line, form, rank, count);
  AppendHtmlEscaped(line, name);
  line += form.rowEnd;
  return line;
}

// Adding the escaped name and form.rowEnd to this gives exactly what RowLine returns for the same
// row.
std::string RowLineStart(const RowForm& form, std::uint64_t rank, std::uint64_t count) {
  std::string line;
  AppendRowLineStart(line, form, rank, count);
  return line;
}

// What follows a name on its catalogue line.
constexpr std::string_view kCatalogueBlanks = "    ";

std::string CatalogueLine(std::string_view name) {
  std::string line;
  line.reserve(name.size() + kCatalogueBlanks.size());
  // The name is not escaped here, unlike in RowLine: the catalogue line keeps the log's bytes.
  line += name;
  line += kCatalogueBlanks;
  return line;
}

// Must give the same bytes as CatalogueLine plus the line end, which is why both take the blanks
// from one constant. The line end is added here because a block of finished lines is written as it
// stands.
void AppendCatalogueLine(std::string& out, std::string_view name) {
  out += name;
  out += kCatalogueBlanks;
  out += "\r\n";
}

}  // namespace kerno::report_lines
