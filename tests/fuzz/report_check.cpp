/*
 * Reads a report from front to back through one Cursor, whose unread rest shrinks with each piece
 * matched, so the checks must run in the order in which the pieces stand in the file. The two
 * analysis reports share the checks of head, table head, table and footer, and differ in their
 * fixed texts and row forms. Fixed texts are UTF-8 here and are converted before they are
 * compared, while stamps, names and counts come from the model. The catalogue is first matched
 * line by line against the run's names, then those names against the model's.
 */
#include "tests/fuzz/report_check.h"

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

#include "base/text/cp932.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/list_order_model.h"

namespace kerno::fuzz {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string ConvertWithLibc(std::string_view utf8) {
  iconv_t convert = iconv_open("CP932", "UTF-8");
  Require(convert != reinterpret_cast<iconv_t>(-1), "the C library has no CP932 converter");
  std::string in(utf8);
  std::string out(in.size() * 2 + 1, '\0');
  char* from = in.data();
  std::size_t fromLeft = in.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  const std::size_t done = iconv(convert, &from, &fromLeft, &to, &toLeft);
  iconv_close(convert);
  Require(done != static_cast<std::size_t>(-1) && fromLeft == 0, "a fixed text is not CP932", utf8);
  // iconv counts toLeft down as it writes, so the difference is the length written. For "件", 3
  // bytes of UTF-8, the buffer has 7 bytes, 5 are left over and 2 are kept.
  out.resize(out.size() - toLeft);
  return out;
}

// Converts each text once. The returned reference stays valid while later texts are added, since a
// std::map does not move its elements; CheckHead uses two such references in one expression.
const std::string& Fixed(std::string_view utf8) {
  static std::map<std::string, std::string, std::less<>> converted;
  auto known = converted.find(utf8);
  if (known == converted.end())
    known = converted.emplace(std::string(utf8), ConvertWithLibc(utf8)).first;
  return known->second;
}

// The blank belongs to the number, as in Cursor::Number: 12 gives " 12". A fixed text that ends in
// a blank of its own is thus followed by two.
std::string Blank(std::uint64_t n) {
  return " " + std::to_string(n);
}

std::string Line(std::string_view text) {
  return std::string(text) + std::string(kLineEnd);
}

// Reads the report from its start, piece by piece.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : all_(text), rest_(text) {}

  // substr stops at the end of the text, so a piece longer than what is left compares unequal and
  // nothing is read past the end.
  bool StartsWith(std::string_view piece) const { return rest_.substr(0, piece.size()) == piece; }

  // Consumes the piece. On a mismatch the message gives the offset from the start of the report:
  // with 100 of 120 bytes unread it says byte 20.
  void Expect(std::string_view piece, std::string_view what) {
    if (!StartsWith(piece))
      Fail(what, "at byte " + std::to_string(all_.size() - rest_.size()) + " want \"" +
                     Visible(piece) + "\"\n  found \"" +
                     Visible(rest_.substr(0, piece.size() + 16)) + "\"");
    rest_.remove_prefix(piece.size());
  }

  // A number as the report writes it: a blank, then digits without leading zeros.
  std::uint64_t Number(std::string_view what) {
    Expect(" ", what);
    std::size_t digits = 0;
    std::uint64_t n = 0;
    while (digits < rest_.size() && rest_[digits] >= '0' && rest_[digits] <= '9') {
      n = n * 10 + static_cast<std::uint64_t>(rest_[digits] - '0');
      ++digits;
    }
    // At most 19 digits are accepted, and 9999999999999999999 still fits in 64 bits, so an
    // accepted number has not overflowed. A longer run of digits may wrap in the loop but is
    // refused here.
    Require(digits > 0 && digits < 20, what, "no number: \"" + Visible(rest_.substr(0, 16)) + "\"");
    // A single "0" passes, "07" does not.
    Require(rest_[0] != '0' || digits == 1, what, "a number with a leading zero");
    rest_.remove_prefix(digits);
    return n;
  }

  // The text up to `end`, which is consumed as well.
  std::string_view Until(std::string_view end, std::string_view what) {
    const std::size_t at = rest_.find(end);
    Require(at != std::string_view::npos, what, "missing \"" + Visible(end) + "\"");
    const std::string_view text = rest_.substr(0, at);
    rest_.remove_prefix(at + end.size());
    return text;
  }

  void ExpectEnd() {
    Require(rest_.empty(), "the report goes on after its footer", Visible(rest_.substr(0, 64)));
  }

 private:
  // Kept whole only to work out offsets for messages. Both members are views, so the report's text
  // must outlive the Cursor.
  std::string_view all_;
  std::string_view rest_;
};

// The fixed pieces around a row's values: `start` stands before the rank, `afterRank` between rank
// and count, `fragment` between count and name.
struct RowForm {
  std::string_view start;
  std::string_view afterRank;
  std::string_view fragment;
};

constexpr RowForm kSingleHostRow = {
    "<TR ALIGN='left' VALIGN='middle'><TD WIDTH='50' ALIGN='center'>",
    "</TD><TD WIDTH='150' ALIGN='center'>", "</TD><TD ALIGN=left WIDTH='300'>"};
// This form has no "</TD>" between rank and count, while the other two have one; the match is byte
// for byte.
constexpr RowForm kContentRow = {"<TR ALIGN=center VALIGN=middle><TD WIDTH='50'>",
                                 "<TD WIDTH='100'>", "</TD><TD ALIGN=left WIDTH='500'>"};
constexpr RowForm kAllHostRow = {"<TR ALIGN=center VALIGN=middle><TD WIDTH='50'>",
                                 "</TD><TD WIDTH='100'>", "</TD><TD ALIGN=left WIDTH='500'>"};

// For All the limit is the largest size_t, so that taking the smaller of it and the number of
// names gives every name.
std::size_t Rows(RowLimit limit) {
  switch (limit) {
    case RowLimit::Top10:
      return 10;
    case RowLimit::Top50:
      return 50;
    case RowLimit::All:
      break;
  }
  return std::numeric_limits<std::size_t>::max();
}

// The rows of one table and its end line.
void CheckTable(Cursor& report, const RowForm& form,
                const std::map<std::string, std::uint64_t>& counts, std::uint64_t total,
                RowLimit limit, const std::string& table) {
  struct Counted {
    std::string name;  // as the log has it
    std::uint64_t count;
  };
  // Keyed by the escaped name, the only form the report shows; the raw name is kept because list
  // order is decided on it. Different names escape to different texts, so no entry overwrites
  // another.
  std::map<std::string, Counted> byShownName;
  for (const auto& [name, count] : counts) byShownName[Escaped(name)] = {name, count};

  std::uint64_t rank = 0;
  std::uint64_t sum = 0;
  // Starts above any number the Cursor accepts, so the first row passes both order checks and is
  // not compared with the still empty lowestName.
  std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max();
  std::string lowestName;  // the name of the last row
  // Only the lower-case tag ends the rows; the footer's "</TABLE>" does not. A table without names
  // has no rows and ends at once.
  while (!report.StartsWith(Line("</table>"))) {
    ++rank;
    const std::string row = table + " row " + std::to_string(rank);
    report.Expect(form.start, row);
    Require(report.Number(row + " rank") == rank, row + ": the ranks do not run 1, 2, 3");
    report.Expect(form.afterRank, row);
    const std::uint64_t count = report.Number(row + " count");
    report.Expect(form.fragment, row);
    // An escaped name holds no "<", so the first end mark found is this row's own.
    const std::string name(report.Until(Line("</TD></TR>"), row + " name"));
    const auto known = byShownName.find(name);
    Require(known != byShownName.end(), row + ": a name that the log does not give",
            "\"" + Visible(name) + "\"");
    const Counted counted = known->second;
    Require(counted.count == count, row + ": a count that differs from the log's",
            "\"" + Visible(name) + "\": " + std::to_string(count) + " shown, " +
                std::to_string(counted.count) + " in the log");
    Require(count <= lowest, row + ": the rows are not in descending order of count");
    // Equal counts stand in descending list order.
    Require(count < lowest || ListBefore(counted.name, lowestName),
            row + ": equal counts not in descending list order",
            "\"" + Visible(counted.name) + "\" after \"" + Visible(lowestName) + "\"");
    Require(count <= total, row + ": a count above the table's TOTAL");
    sum += count;
    // Checked after each row, so that the message names the row that goes too far: with a TOTAL of
    // 5, rows of 3, 2 and 1 fail at row 3.
    Require(sum <= total, row + ": the rows add up to more than the TOTAL");
    lowest = count;
    lowestName = counted.name;
    byShownName.erase(known);  // a second row of the same name is then unknown
  }
  report.Expect(Line("</table>"), table + " end");
  // Under Top10, 25 names need 10 rows and 7 names need 7. With 25 names, the 15 not erased above
  // are still in byShownName for the last check.
  Require(rank == std::min(Rows(limit), counts.size()), table + ": wrong number of rows",
          std::to_string(rank) + " rows of " + std::to_string(counts.size()) + " names");
  // What the row limit left out: no higher count, and of the last row's count only names
  // earlier in list order.
  for (const auto& [shown, left] : byShownName)
    Require(left.count < lowest || (left.count == lowest && ListBefore(left.name, lowestName)),
            table + ": a row was left out for a lower one", Visible(left.name));
}

// The analysis line must arrive already in CP932, since only its line end is added here. The
// stamps come from the log and are escaped.
void CheckHead(Cursor& report, const ModelRun& model, std::string_view analysisLine) {
  report.Expect(Line("<HTML>"), "document start line");
  report.Expect(Line("<HEAD><TITLE>Access Counter KERNO</TITLE></HEAD>"), "title line");
  report.Expect(
      Line("<p align='center'><strong><font size='4' color=blue>" + Escaped(model.firstStamp) +
           Fixed(" ～ ") + Escaped(model.lastStamp) + Fixed(" のアクセス<br></font>")),
      "date-span line");
  report.Expect(Line(analysisLine), "analysis line");
  report.Expect(Line("Access Counter KERNO</strong></p>"), "closing title line");
}

// Takes the header cells as UTF-8 and converts them itself, unlike CheckHead with its analysis
// line.
void CheckTableHead(Cursor& report, std::string_view headerCells) {
  report.Expect(Line("<TABLE BORDER='0'>"), "table head");
  report.Expect(Line("<TR>"), "table head");
  report.Expect(Line(Fixed(headerCells)), "header cells line");
  report.Expect(Line("</TR>"), "table head");
}

// Must be the last check on a Cursor, as it allows no byte after the closing tags.
void CheckFooter(Cursor& report) {
  report.Expect(Line("</TABLE>"), "footer");
  report.Expect(Line("</BODY></HTML>"), "footer");
  report.ExpectEnd();
}

}  // namespace

// Can go byte by byte through CP932 text: the three characters replaced lie below 0x40, the lowest
// trail byte, so no half of a two-byte character is touched. Text that already reads "&lt;"
// becomes "&amp;lt;".
std::string Escaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// The target is put into the expected text as it is, neither escaped nor converted, so the caller
// passes it in the form the report shows.
void CheckSingleContentReport(std::string_view report, const ModelRun& model,
                              std::string_view shownTarget, RowLimit limit) {
  Cursor c(report);
  CheckHead(
      c, model,
      "<font size='4' color=orange>" + std::string(shownTarget) + Fixed(" 解析結果<br></font>"));
  c.Expect(Line("<strong><font size='3' color=blue>" + std::string(shownTarget) +
                Fixed(" アクセス件数</font> TOTAL:") + Blank(model.total) + Fixed("件</strong>")),
           "host TOTAL line");
  CheckTableHead(c,
                 "<TH ALIGN='center' WIDTH='50'>項番</TH><TH WIDTH='150' ALIGN='center'>件数</TH>"
                 "<TH WIDTH='300'>ホスト名</TH><BR>");
  CheckTable(c, kSingleHostRow, model.hosts, model.total, limit, "host table");
  CheckFooter(c);
}

// Both tables are held to the same total and the same row limit, contents first and hosts second.
void CheckAllContentsReport(std::string_view report, const ModelRun& model, RowLimit limit) {
  Cursor c(report);
  CheckHead(c, model, Fixed("<font size='4' color=orange>すべてのコンテンツ解析結果<br></font>"));
  c.Expect(Line(Fixed("<strong><font size='3' color=blue>コンテンツ別アクセス件数</font> TOTAL:") +
                Blank(model.total) + Fixed("件</strong>")),
           "content TOTAL line");
  CheckTableHead(c,
                 "<TH WIDTH='50' ALIGN='center'>順番</TH><TH WIDTH='100' ALIGN='center'>件数</TH>"
                 "<TH WIDTH='180' ALIGN='center'>コンテンツ名</TH><TH WIDTH='300'><BR></TH>");
  CheckTable(c, kContentRow, model.contents, model.total, limit, "content table");
  // This text ends in a blank and Blank adds another, so a total of 12 reads "TOTAL:  12" here,
  // but "TOTAL: 12" above the content table.
  c.Expect(
      Line(Fixed("<br><br><strong><font size='3' color=blue>ホスト別アクセス件数</font> TOTAL: ") +
           Blank(model.total) + Fixed("件</strong>")),
      "host TOTAL line");
  CheckTableHead(c,
                 "<TH WIDTH='50' ALIGN='center'>順番</TH><TH WIDTH='100' ALIGN='center'>件数</TH>"
                 "<TH WIDTH='180' ALIGN='center'>ホスト名</TH><TH WIDTH='300'><BR></TH>");
  CheckTable(c, kAllHostRow, model.hosts, model.total, limit, "host table");
  CheckFooter(c);
}

// Names are expected unescaped here, unlike in the ranked tables.
void CheckCatalogueReport(std::string_view report, const std::vector<std::string>& names,
                          const std::set<std::string>& model) {
  Cursor c(report);
  for (const std::string& name : names) c.Expect(Line(name + "    "), "catalogue line");
  c.ExpectEnd();
  const std::set<std::string> distinct(names.begin(), names.end());
  Require(distinct.size() == names.size(), "the catalogue lists a name twice");
  // Starts at the second name, so an empty list or a single name has no pair to compare.
  for (std::size_t i = 1; i < names.size(); ++i)
    Require(ListBefore(names[i - 1], names[i]), "the catalogue is not in list order",
            "\"" + Visible(names[i - 1]) + "\" before \"" + Visible(names[i]) + "\"");
  // The message names the differences both ways: what the log gives and the run left out, and what
  // the run lists beyond it.
  if (distinct != model) {
    std::string detail;
    for (const std::string& n : model)
      if (!distinct.count(n)) detail += "missing \"" + Visible(n) + "\" ";
    for (const std::string& n : distinct)
      if (!model.count(n)) detail += "extra \"" + Visible(n) + "\" ";
    Fail("the catalogue's names differ from the log's", detail);
  }
}

// The stamps are decoded because the model keeps them as CP932 bytes. Two blanks stand before the
// number, one from the text and one from Blank.
std::string ModelSummary(const ModelRun& model) {
  return DecodeCp932(model.firstStamp) + " から " + DecodeCp932(model.lastStamp) +
         " の間でTOTALで " + Blank(model.total) + " 件のアクセスがありました。";
}

}  // namespace kerno::fuzz
