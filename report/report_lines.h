#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The lines of the HTML report, each as the CP932 bytes of one line without its line end
// (AtomicFile adds CR LF). Texts from the log arrive as raw CP932 bytes; the functions that
// take them escape them. `shownTarget` is already escaped (SearchTerm::shown).
namespace kerno::report_lines {

// One blank, then the decimal digits: the form of every number in the report and summary.
std::string BlankDecimal(std::uint64_t n);

// The shape of a ranked table's row: rowStart, the rank, countStart, the count, nameStart,
// the escaped name, rowEnd. Rank and count are written as BlankDecimal.
struct RowForm {
  std::string_view rowStart;
  std::string_view countStart;
  std::string_view nameStart;
  std::string_view rowEnd;
};

// The single-content analysis's host table.
inline constexpr RowForm kSingleHostRow = {
    "<TR ALIGN='left' VALIGN='middle'><TD WIDTH='50' ALIGN='center'>",
    "</TD><TD WIDTH='150' ALIGN='center'>", "</TD><TD ALIGN=left WIDTH='300'>", "</TD></TR>"};
// The all-contents analysis's content table: its rank cell is left open, the count cell's
// start closes it.
inline constexpr RowForm kContentRow = {"<TR ALIGN=center VALIGN=middle><TD WIDTH='50'>",
                                        "<TD WIDTH='100'>", "</TD><TD ALIGN=left WIDTH='500'>",
                                        "</TD></TR>"};
// The all-contents analysis's host table.
inline constexpr RowForm kAllHostRow = {"<TR ALIGN=center VALIGN=middle><TD WIDTH='50'>",
                                        "</TD><TD WIDTH='100'>", "</TD><TD ALIGN=left WIDTH='500'>",
                                        "</TD></TR>"};

std::string DocumentStart();
std::string Title();
std::string DateSpan(std::string_view firstStamp, std::string_view lastStamp);
std::string ClosingTitle();

std::string SingleAnalysis(std::string_view shownTarget);
std::string SingleHostTotal(std::string_view shownTarget, std::uint64_t hitCount);
std::string SingleHeaderCells();

std::string AllAnalysis();
std::string ContentTotal(std::uint64_t total);
std::string ContentHeaderCells();
std::string AllHostTotal(std::uint64_t total);
std::string HostHeaderCells();

std::string TableStart();   // "<TABLE BORDER='0'>"
std::string RowStart();     // "<TR>"
std::string RowEnd();       // "</TR>"
std::string TableEnd();     // "</table>"
std::string FooterTable();  // "</TABLE>"
std::string FooterBody();   // "</BODY></HTML>"

// One ranked row in `form`; `name` is raw CP932 bytes from the log, escaped here.
std::string RowLine(const RowForm& form, std::uint64_t rank, std::uint64_t count,
                    std::string_view name);
// The row up to its name: what comes before the escaped name (form.rowEnd comes after it).
std::string RowLineStart(const RowForm& form, std::uint64_t rank, std::uint64_t count);

// A line of the content catalogue: the name as it stands in the log, then four blanks.
std::string CatalogueLine(std::string_view name);
// The same line appended to `out`, with its CR LF: many of them make one block of lines.
void AppendCatalogueLine(std::string& out, std::string_view name);

}  // namespace kerno::report_lines
