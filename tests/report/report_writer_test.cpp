/*
 * Compares, byte for byte, the HTML that WriteRankedTable sends through an AtomicFile with the
 * table expected. TableOf does the round trip: it writes one table into a new temporary folder,
 * commits it, reads the file back and removes the folder. The first test spells the bytes out for
 * three row forms; the second builds them with RowLine for a name longer than kWrittenInPieces.
 */
#include "report/report_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kerno {
namespace {

namespace fs = std::filesystem;

std::string TableOf(const std::vector<RankedRow>& entries, const report_lines::RowForm& form) {
  // mkdtemp overwrites the six X in place, so after the next line pattern holds the folder's real
  // name.
  std::string pattern = (fs::path(testing::TempDir()) / "kerno-writer-XXXXXX").string();
  EXPECT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
  const std::string name = (fs::path(pattern) / "table.html").string();
  {
    // The block ends the AtomicFile's life after Commit and before the file is opened for reading.
    AtomicFile report(name);
    WriteRankedTable(report, "<TH>head</TH>", entries, form);
    report.Commit();
  }
  std::ifstream in(name, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove_all(pattern);
  return bytes;
}

// A table's rows are ranked from 1 in the entries' order, each name escaped, in the row form
// of its table.
TEST(ReportWriterTest, RankedTableRowsInTheirForm) {
  // The two counts of 3 still take ranks 2 and 3: a tie shares no rank.
  const std::vector<RankedRow> entries = {{"/c&d.html", 5}, {"/<b>.html", 3}, {"/a.html", 3}};
  EXPECT_EQ(TableOf(entries, report_lines::kContentRow),
            "<TABLE BORDER='0'>\r\n<TR>\r\n<TH>head</TH>\r\n</TR>\r\n"
            "<TR ALIGN=center VALIGN=middle><TD WIDTH='50'> 1<TD WIDTH='100'> 5"
            "</TD><TD ALIGN=left WIDTH='500'>/c&amp;d.html</TD></TR>\r\n"
            "<TR ALIGN=center VALIGN=middle><TD WIDTH='50'> 2<TD WIDTH='100'> 3"
            "</TD><TD ALIGN=left WIDTH='500'>/&lt;b&gt;.html</TD></TR>\r\n"
            "<TR ALIGN=center VALIGN=middle><TD WIDTH='50'> 3<TD WIDTH='100'> 3"
            "</TD><TD ALIGN=left WIDTH='500'>/a.html</TD></TR>\r\n"
            "</table>\r\n");
  EXPECT_EQ(TableOf({{"host.example.jp", 1}}, report_lines::kSingleHostRow),
            "<TABLE BORDER='0'>\r\n<TR>\r\n<TH>head</TH>\r\n</TR>\r\n"
            "<TR ALIGN='left' VALIGN='middle'><TD WIDTH='50' ALIGN='center'> 1</TD>"
            "<TD WIDTH='150' ALIGN='center'> 1</TD><TD ALIGN=left WIDTH='300'>host.example.jp"
            "</TD></TR>\r\n</table>\r\n");
  // Without entries the heading row and the closing tag remain.
  EXPECT_EQ(TableOf({}, report_lines::kAllHostRow),
            "<TABLE BORDER='0'>\r\n<TR>\r\n<TH>head</TH>\r\n</TR>\r\n</table>\r\n");
}

// A long name is written a piece at a time: the row is the one RowLine makes, with the
// characters to escape at the pieces' edges.
TEST(ReportWriterTest, LongNamesMakeTheSameRows) {
  std::string name = "/" + std::string(3 * kWrittenInPieces, 'n') + ".html";
  // The two neighbouring positions differ in parity, so one gets '&' and the other '<'; 2 *
  // kWrittenInPieces + 1 is odd and gets '<'.
  for (const std::size_t at : {kWrittenInPieces - 1, kWrittenInPieces, 2 * kWrittenInPieces + 1})
    name[at] = at % 2 == 0 ? '&' : '<';
  const std::vector<RankedRow> entries = {{name, 2}, {"/a.html", 1}};
  EXPECT_EQ(TableOf(entries, report_lines::kContentRow),
            "<TABLE BORDER='0'>\r\n<TR>\r\n<TH>head</TH>\r\n</TR>\r\n" +
                report_lines::RowLine(report_lines::kContentRow, 1, 2, name) + "\r\n" +
                report_lines::RowLine(report_lines::kContentRow, 2, 1, "/a.html") +
                "\r\n</table>\r\n");
}

}  // namespace
}  // namespace kerno
