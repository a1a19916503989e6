#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The lines of the HTML report, each as the CP932 bytes of one line without its line end
// (ReportFile adds CR LF). Texts from the log arrive as raw CP932 bytes; the functions that
// take them escape them. `shownTarget` is already escaped (SearchTerm::shown).
namespace kerno::report_lines {

// One blank, then the decimal digits: the form of every number in the report and summary.
std::string BlankDecimal(std::uint64_t n);

// Cell fragments and row tail inside the tally entries.
inline constexpr std::string_view kSingleHostFragment = "</TD><TD ALIGN=left WIDTH='300'>";
inline constexpr std::string_view kAllContentsFragment = "</TD><TD ALIGN=left WIDTH='500'>";
inline constexpr std::string_view kContentRowTail = "</TD></TR>";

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

// The shown entry of a ranked row: BlankDecimal count, fragment, escaped name, tail.
std::string ShownEntry(std::uint64_t count, std::string_view fragment, std::string_view name,
                       std::string_view tail);
std::string SingleHostRow(std::uint64_t rank, std::string_view shownEntry);
std::string ContentRow(std::uint64_t rank, std::string_view shownEntry);
std::string AllHostRow(std::uint64_t rank, std::string_view shownEntry);

// A line of the content catalogue: the name as it stands in the log, then four blanks.
std::string CatalogueLine(std::string_view name);
// The same line appended to `out`, with its CR LF: many of them make one block of lines.
void AppendCatalogueLine(std::string& out, std::string_view name);

}  // namespace kerno::report_lines
