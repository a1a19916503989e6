/*
 * Checks the lines of the access report byte for byte, since the report is CP932 while this source
 * is UTF-8. Expected lines with Japanese text go through Cp932(), plain ASCII ones are compared as
 * they stand, and a few are spelled out as bytes. The cases also fix where blanks stand and which
 * texts are escaped: stamps and row names are, while the target of a single analysis and catalogue
 * names go in as given.
 */
#include "report/report_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/text/cp932.h"

namespace kerno::report_lines {
namespace {

// The expected CP932 bytes of a line written here in UTF-8.
std::string Cp932(std::string_view utf8) {
  // There is no fallback here: an expected text must be one that EncodeCp932 can encode.
  return EncodeCp932(utf8).value();
}

// The blank in front belongs to the name, while the one behind it in the SingleAnalysis line comes
// from that line.
const std::string kMainPage = Cp932(" メインページ");

TEST(BlankDecimal, Table) {
  const struct {
    std::uint64_t n;
    // Zero still gives a digit, and the largest 64-bit value gives 20 digits after the blank, so
    // neither a signed nor a 32-bit conversion would pass.
    const char* text;
  } cases[] = {{0, " 0"}, {7, " 7"}, {1234567, " 1234567"}, {UINT64_MAX, " 18446744073709551615"}};
  for (const auto& c : cases) EXPECT_EQ(BlankDecimal(c.n), c.text);
}

TEST(DateSpan, WaveSignIsFullwidthTildeInCp932) {
  // Spelled out as bytes so that the wave sign, 81 60, is checked without the encoder. The literal
  // is split after \x83 because a hex escape takes every hex digit that follows: "\x83A" would be
  // read as one number.
  const std::string expected =
      "<p align='center'><strong><font size='4' color=blue>01/Jan/2024 \x81\x60 02/Jan/2024 "
      "\x82\xCC\x83"
      "A\x83"
      "N\x83"
      "Z\x83"
      "X<br></font>";
  EXPECT_EQ(DateSpan("01/Jan/2024", "02/Jan/2024"), expected);
}

TEST(DateSpan, StampsAreEscapedAndMayBeEmpty) {
  EXPECT_EQ(DateSpan("a&b", "<x>"),
            Cp932("<p align='center'><strong><font size='4' color=blue>a&amp;b ～ &lt;x&gt; "
                  "のアクセス<br></font>"));
  // With both stamps empty their blanks stay: one before the wave sign and two after it.
  EXPECT_EQ(
      DateSpan("", ""),
      Cp932("<p align='center'><strong><font size='4' color=blue> ～  のアクセス<br></font>"));
}

TEST(SingleContentLines, TargetIsWrittenAsShown) {
  // A blank stands on both sides of the main page's name.
  EXPECT_EQ(SingleAnalysis(kMainPage),
            Cp932("<font size='4' color=orange> メインページ 解析結果<br></font>"));
  // The target arrives escaped already; it is not escaped twice.
  EXPECT_EQ(SingleAnalysis("a&amp;b"),
            Cp932("<font size='4' color=orange>a&amp;b 解析結果<br></font>"));
  // A count of zero is still written, with one blank before it, where AllHostTotal has two.
  EXPECT_EQ(SingleHostTotal(kMainPage, 0),
            Cp932("<strong><font size='3' color=blue> メインページ アクセス件数</font> TOTAL: "
                  "0件</strong>"));
}

TEST(AllContentsLines, HostTotalHasTwoBlanksBeforeTheDigits) {
  EXPECT_EQ(ContentTotal(1234),
            Cp932("<strong><font size='3' color=blue>コンテンツ別アクセス件数</font> TOTAL: "
                  "1234件</strong>"));
  // Unlike the content total, this line starts with two breaks. Neither total groups its digits.
  EXPECT_EQ(AllHostTotal(1234),
            Cp932("<br><br><strong><font size='3' color=blue>ホスト別アクセス件数"
                  "</font> TOTAL:  1234件</strong>"));
}

TEST(FixedLines, Table) {
  const struct {
    std::string line;
    const char* utf8;
  } cases[] = {
      {DocumentStart(), "<HTML>"},
      {Title(), "<HEAD><TITLE>Access Counter KERNO</TITLE></HEAD>"},
      {ClosingTitle(), "Access Counter KERNO</strong></p>"},
      {AllAnalysis(), "<font size='4' color=orange>すべてのコンテンツ解析結果<br></font>"},
      {SingleHeaderCells(),
       "<TH ALIGN='center' WIDTH='50'>項番</TH><TH WIDTH='150' ALIGN='center'>件数</TH>"
       "<TH WIDTH='300'>ホスト名</TH><BR>"},
      {ContentHeaderCells(),
       "<TH WIDTH='50' ALIGN='center'>順番</TH><TH WIDTH='100' ALIGN='center'>件数</TH>"
       "<TH WIDTH='180' ALIGN='center'>コンテンツ名</TH><TH WIDTH='300'><BR></TH>"},
      {HostHeaderCells(),
       "<TH WIDTH='50' ALIGN='center'>順番</TH><TH WIDTH='100' ALIGN='center'>件数</TH>"
       "<TH WIDTH='180' ALIGN='center'>ホスト名</TH><TH WIDTH='300'><BR></TH>"},
      {TableStart(), "<TABLE BORDER='0'>"},
      {RowStart(), "<TR>"},
      {RowEnd(), "</TR>"},
      {TableEnd(), "</table>"},
      {FooterTable(), "</TABLE>"},
      {FooterBody(), "</BODY></HTML>"},
  };
  // The failure message shows the UTF-8 text, as the compared strings hold CP932 bytes.
  for (const auto& c : cases) EXPECT_EQ(c.line, Cp932(c.utf8)) << c.utf8;
}

TEST(Rows, Table) {
  const struct {
    std::string line;
    const char* expected;
  } cases[] = {
      {RowLine(kSingleHostRow, 1, 42, "a.b.example"),
       "<TR ALIGN='left' VALIGN='middle'><TD WIDTH='50' ALIGN='center'> 1</TD>"
       "<TD WIDTH='150' ALIGN='center'> 42</TD><TD ALIGN=left WIDTH='300'>a.b.example</TD></TR>"},
      // The content row leaves the rank cell open.
      {RowLine(kContentRow, 3, 5, "/q.cgi?a=1&b=<2>"),
       "<TR ALIGN=center VALIGN=middle><TD WIDTH='50'> 3<TD WIDTH='100'> 5"
       "</TD><TD ALIGN=left WIDTH='500'>/q.cgi?a=1&amp;b=&lt;2&gt;</TD></TR>"},
      {RowLine(kAllHostRow, 10, 1, "x.y.z"),
       "<TR ALIGN=center VALIGN=middle><TD WIDTH='50'> 10</TD><TD WIDTH='100'> 1"
       "</TD><TD ALIGN=left WIDTH='500'>x.y.z</TD></TR>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}

TEST(RowLine, NameBytesPassUnchangedButEscaped) {
  // 5C is a backslash in ASCII but here the second byte of a CP932 character, and FF begins none.
  // Both must come through, so a row name is not decoded on its way; only the & changes.
  EXPECT_EQ(RowLine(kContentRow, 1, 0, "\x83\x5C\xFF&"),
            "<TR ALIGN=center VALIGN=middle><TD WIDTH='50'> 1<TD WIDTH='100'> 0"
            "</TD><TD ALIGN=left WIDTH='500'>\x83\x5C\xFF&amp;</TD></TR>");
}

TEST(CatalogueLine, NameAsInTheLogThenFourBlanks) {
  // The & stays bare here, whereas RowLine would write &amp;.
  EXPECT_EQ(CatalogueLine("/a.cgi?x=1&y=2"), "/a.cgi?x=1&y=2    ");
  EXPECT_EQ(CatalogueLine(kMainPage), kMainPage + "    ");
  EXPECT_EQ(CatalogueLine("\x81\x60\xFF"), "\x81\x60\xFF    ");
  // The block already holds a finished line, which must stay as it is. The line end, CR LF, comes
  // from the append and is not part of CatalogueLine.
  std::string block = "/a.html    \r\n";
  AppendCatalogueLine(block, "/b.cgi?q=1");
  EXPECT_EQ(block, "/a.html    \r\n/b.cgi?q=1    \r\n");
}

}  // namespace
}  // namespace kerno::report_lines
