// Whole runs of kerno-batch on small logs, with the expected reports written out line by
// line: every fixed text, the irregular lines, the totals, the row order and the escaping.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/glibc_cp932.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

// The report lines (UTF-8) as the file holds them: CP932, each line ended by CR LF.
std::string ReportOf(const std::vector<std::string>& lines) {
  // The line ends are joined on before the conversion, so the whole report is converted in one
  // call. The expected lines can then stay readable UTF-8 while the comparison is made on CP932
  // bytes.
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return Cp932(text);
}

// Builds one access log line without a line end, so that each caller can choose LF, CR LF, a lone
// CR or none. The date goes straight before ":10:00:00 +0900", so "16/Jun/2000" gives
// "[16/Jun/2000:10:00:00 +0900]". A referrer and agent can be passed as part of `status`, since
// that text closes the line unchanged.
std::string Line(const std::string& host, const std::string& date, const std::string& request,
                 const std::string& status = "200 100") {
  return host + " - - [" + date + ":10:00:00 +0900] \"" + request + "\" " + status;
}

// The two lines that open both the all-contents and the single-content report. Tests copy them and
// append the rest, so a change here shifts each full comparison.
const std::vector<std::string> kHead = {
    "<HTML>",
    "<HEAD><TITLE>Access Counter KERNO</TITLE></HEAD>",
};

// Every kind of line the all-contents run and the catalogue must tell apart, with LF, CR LF
// and lone CR line ends and a last line without one.
std::string AllContentsLog() {
  return Cp932(Line("a.b.example.com", "16/Jun/2000", "GET / HTTP/1.0") + "\n" +
               Line("192.168.10.5", "16/Jun/2000", "GET /index.html HTTP/1.0") + "\n" +
               Line("10.168.10.5", "16/Jun/2000", "GET /index.html HTTP/1.0") + "\r\n" +
               Line("x.b.example.com", "16/Jun/2000", "GET /img/logo.GIF HTTP/1.0") + "\n" +
               Line("x.b.example.com", "17/Jun/2000", "GET /photo.Jpg HTTP/1.0") + "\n" +
               Line("c.example.com", "17/Jun/2000", "GET /page.html HTTP/1.0",
                    "200 100 \"http://r.example.com/b.gif\" \"agent\"") +
               "\n" + Line("c.example.com", "17/Jun/2000", "GET /missing.html HTTP/1.0", "404 -") +
               "\n" +
               Line("c.example.com", "17/Jun/2000", "GET /missing.html HTTP/1.0", "404 1234") +
               "\n" + Line("c.example.com", "17/Jun/2000", "POST /form.cgi HTTP/1.0") + "\n" +
               Line("c.example.com", "17/Jun/2000", "GET /docs/ HTTP/1.0") + "\n" +
               Line("c.example.com", "17/Jun/2000", "GET /q.cgi?a=1&b=<2> HTTP/1.0") + "\n" +
               Line("localhost", "17/Jun/2000", "GET /index.html HTTP/1.0") + "\n" +
               Line("spam.bad.net", "18/Jun/2000", "GET /index.html HTTP/1.0") + "\n" +
               Line("a.b.example.com", "18/Jun/2000", "GET /index.html") + "\n" +
               Line("e.example.com", "18/Jun/2000", "GET /Index.html HTTP/1.0") + "\n" +
               Line("a.b.example.com", "18/Jun/2000", "GET /メイン.html HTTP/1.0") + "\r" +
               Line("d.example.com", "18/Jun/2000", "GET / HTTP/1.0"));
}

// Compares the entire report, so a change to any fixed text, blank or row order shows up here. The
// other all-contents tests search only for fragments.
TEST(BatchReport, AllContentsRunWritesBothRankings) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", AllContentsLog());
  const ChildOutcome run = RunBatch(
      {"--log", dir / "access.log", "--report", dir / "r.html", "--all", "--exclude", "bad.net"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The nine are three for /index.html, two for the main page and one each for the other four
  // names. The two days are the stamps of the first and the last line of the log.
  EXPECT_EQ(run.out, "16/Jun/2000 から 18/Jun/2000 の間でTOTALで  9 件のアクセスがありました。\n");

  // Both tables of this report open their rows the same way. They differ after the rank: a content
  // row goes straight on to the next TD, a host row closes the cell first. The expected lines keep
  // both forms.
  const std::string c = "<TR ALIGN=center VALIGN=middle><TD WIDTH='50'>";
  const std::string cell = "</TD><TD ALIGN=left WIDTH='500'>";
  std::vector<std::string> lines = kHead;
  lines.insert(
      lines.end(),
      {
          "<p align='center'><strong><font size='4' color=blue>16/Jun/2000 ～ 18/Jun/2000 "
          "のアクセス<br></font>",
          "<font size='4' color=orange>すべてのコンテンツ解析結果<br></font>",
          "Access Counter KERNO</strong></p>",
          "<strong><font size='3' color=blue>コンテンツ別アクセス件数</font> TOTAL: 9件</strong>",
          "<TABLE BORDER='0'>",
          "<TR>",
          "<TH WIDTH='50' ALIGN='center'>順番</TH><TH WIDTH='100' ALIGN='center'>件数</TH><TH "
          "WIDTH='180' ALIGN='center'>コンテンツ名</TH><TH WIDTH='300'><BR></TH>",
          "</TR>",
          c + " 1<TD WIDTH='100'> 3" + cell + "/index.html</TD></TR>",
          c + " 2<TD WIDTH='100'> 2" + cell + " メインページ</TD></TR>",
          c + " 3<TD WIDTH='100'> 1" + cell + "/メイン.html</TD></TR>",
          c + " 4<TD WIDTH='100'> 1" + cell + "/q.cgi?a=1&amp;b=&lt;2&gt;</TD></TR>",
          c + " 5<TD WIDTH='100'> 1" + cell + "/missing.html</TD></TR>",
          c + " 6<TD WIDTH='100'> 1" + cell + "/Index.html</TD></TR>",
          "</table>",
          "<br><br><strong><font size='3' color=blue>ホスト別アクセス件数</font> TOTAL:  "
          "9件</strong>",
          "<TABLE BORDER='0'>",
          "<TR>",
          "<TH WIDTH='50' ALIGN='center'>順番</TH><TH WIDTH='100' ALIGN='center'>件数</TH><TH "
          "WIDTH='180' ALIGN='center'>ホスト名</TH><TH WIDTH='300'><BR></TH>",
          "</TR>",
          c + " 1</TD><TD WIDTH='100'> 2" + cell + "c.example.com</TD></TR>",
          c + " 2</TD><TD WIDTH='100'> 2" + cell + "b.example.com</TD></TR>",
          c + " 3</TD><TD WIDTH='100'> 2" + cell + "168.10.5</TD></TR>",
          c + " 4</TD><TD WIDTH='100'> 1" + cell + "e.example.com</TD></TR>",
          c + " 5</TD><TD WIDTH='100'> 1" + cell + "d.example.com</TD></TR>",
          "</table>",
          "</TABLE>",
          "</BODY></HTML>",
      });
  const std::string report = ReadBytes(dir / "r.html");
  // The comparison is on raw bytes, so it covers the CR LF line ends and the CP932 form together.
  EXPECT_EQ(report, ReportOf(lines));
  // The bytes that a converter could get wrong, checked without one.
  EXPECT_NE(report.find("16/Jun/2000 \x81\x60 18/Jun/2000"), std::string::npos);
  // Each character of メイン takes two bytes, and the second byte of イ is 0x43, the ASCII letter C.
  // Code that handled the name byte by byte as ASCII could damage it.
  EXPECT_NE(report.find("/\x83\x81\x83\x43\x83\x93.html</TD></TR>\r\n"), std::string::npos);
}

TEST(BatchReport, SingleContentRunRanksTheHostsOfOneTarget) {
  ScratchDir dir;
  WriteBytes(dir / "access.log",
             Line("a.b.example.com", "16/Jun/2000", "GET / HTTP/1.0") + "\n" +
                 Line("192.168.10.5", "16/Jun/2000", "GET /index.html HTTP/1.0") + "\n" +
                 // Method and status play no part in this run.
                 Line("10.168.10.5", "16/Jun/2000", "POST /index.html HTTP/1.0", "404 -") + "\n" +
                 Line("x.y.example.com", "16/Jun/2000", "GET /Index.html HTTP/1.0") + "\n" +
                 Line("localhost", "17/Jun/2000", "GET /index.html HTTP/1.0") + "\n" +
                 Line("spam.bad.net", "17/Jun/2000", "GET /index.html HTTP/1.0") + "\n" +
                 // The target may stand anywhere in the line, here in the referrer.
                 Line("a.www.other.jp", "17/Jun/2000", "GET /other.html HTTP/1.0",
                      "200 100 \"http://x.jp/index.html\"") +
                 "\n" + Line("mail.c.example.com", "17/Jun/2000", "GET /index.html HTTP/1.0") +
                 "\n" + Line("mail.c.example.com", "18/Jun/2000", "GET /index.html?x=1 HTTP/1.0") +
                 "\n" + Line("a.b.example.com", "18/Jun/2000", "GET /news.html HTTP/1.0") + "\n");
  const ChildOutcome run = RunBatch({"--log", dir / "access.log", "--report", dir / "r.html",
                                     "--target", "/index.html", "--exclude", "bad.net"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "16/Jun/2000 から 18/Jun/2000 の間でTOTALで  6 件のアクセスがありました。\n");

  // This table has its own row markup, with quoted attributes and other widths than the
  // all-contents tables, so the pieces are spelled out separately.
  const std::string r = "<TR ALIGN='left' VALIGN='middle'><TD WIDTH='50' ALIGN='center'>";
  const std::string count = "</TD><TD WIDTH='150' ALIGN='center'>";
  const std::string cell = "</TD><TD ALIGN=left WIDTH='300'>";
  std::vector<std::string> lines = kHead;
  // The two mail.c.example.com requests fall under c.example.com. That host and 168.10.5 both have
  // two, and the later name stands first, as in the all-contents ranking.
  lines.insert(
      lines.end(),
      {
          "<p align='center'><strong><font size='4' color=blue>16/Jun/2000 ～ 18/Jun/2000 "
          "のアクセス<br></font>",
          "<font size='4' color=orange>/index.html 解析結果<br></font>",
          "Access Counter KERNO</strong></p>",
          // One more than the rows: localhost is counted but has no host key.
          "<strong><font size='3' color=blue>/index.html アクセス件数</font> TOTAL: 6件</strong>",
          "<TABLE BORDER='0'>",
          "<TR>",
          "<TH ALIGN='center' WIDTH='50'>項番</TH><TH WIDTH='150' ALIGN='center'>件数</TH><TH "
          "WIDTH='300'>ホスト名</TH><BR>",
          "</TR>",
          r + " 1" + count + " 2" + cell + "c.example.com</TD></TR>",
          r + " 2" + count + " 2" + cell + "168.10.5</TD></TR>",
          r + " 3" + count + " 1" + cell + "www.other.jp</TD></TR>",
          "</table>",
          "</TABLE>",
          "</BODY></HTML>",
      });
  EXPECT_EQ(ReadBytes(dir / "r.html"), ReportOf(lines));
}

// With blanks on both sides, the search finds the slash in "GET / HTTP" and "HEAD / HTTP" but not
// in "GET /a/ HTTP", where a letter stands before the last slash. That leaves two hits.
TEST(BatchReport, MainPageIsSearchedAsBlankSlashBlankAndShownByItsName) {
  ScratchDir dir;
  WriteBytes(dir / "access.log",
             Line("a.b.example.com", "16/Jun/2000", "GET / HTTP/1.0") + "\n" +
                 Line("c.example.com", "16/Jun/2000", "HEAD / HTTP/1.0") + "\n" +
                 Line("c.example.com", "16/Jun/2000", "GET /a/ HTTP/1.0") + "\n" +
                 Line("c.example.com", "17/Jun/2000", "GET /index.html HTTP/1.0") + "\n");
  const ChildOutcome run =
      RunBatch({"--log", dir / "access.log", "--report", dir / "r.html", "--main-page"});
  ASSERT_EQ(run.status, 0) << run.err;
  // 17/Jun/2000 occurs only on a line that is not counted, so the period comes from the whole log
  // and not from the hits.
  EXPECT_EQ(run.out, "16/Jun/2000 から 17/Jun/2000 の間でTOTALで  2 件のアクセスがありました。\n");
  const std::string report = ReadBytes(dir / "r.html");
  // The shown name begins with a blank, hence the gap after "orange>". The same name heads the
  // count below.
  EXPECT_NE(report.find(Cp932("<font size='4' color=orange> メインページ 解析結果<br></font>\r\n")),
            std::string::npos);
  EXPECT_NE(report.find(Cp932("<strong><font size='3' color=blue> メインページ アクセス件数</font> "
                              "TOTAL: 2件</strong>\r\n")),
            std::string::npos);
  // The fragment starts inside the count cell: only there does "1" stand directly before the name
  // cell, so the rank cannot match by mistake. These two searches do not check which host comes
  // first.
  EXPECT_NE(report.find("> 1</TD><TD ALIGN=left WIDTH='300'>c.example.com</TD></TR>\r\n"),
            std::string::npos);
  EXPECT_NE(report.find("> 1</TD><TD ALIGN=left WIDTH='300'>b.example.com</TD></TR>\r\n"),
            std::string::npos);
}

// One line is an image and the other a 404 without a size, so the all-contents run counts neither,
// and the single-content target occurs in neither. Both runs must still succeed and name the two
// days.
TEST(BatchReport, NothingCountedGivesZeroTotalsAndEmptyTables) {
  ScratchDir dir;
  WriteBytes(dir / "access.log",
             Line("a.b.example.com", "16/Jun/2000", "GET /a.gif HTTP/1.0") + "\n" +
                 Line("a.b.example.com", "17/Jun/2000", "GET /b.html HTTP/1.0", "404 -") + "\n");
  const ChildOutcome single =
      RunBatch({"--log", dir / "access.log", "--report", dir / "s.html", "--target", "/none.html"});
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(single.out,
            "16/Jun/2000 から 17/Jun/2000 の間でTOTALで  0 件のアクセスがありました。\n");
  const std::string s = ReadBytes(dir / "s.html");
  EXPECT_NE(s.find(Cp932("アクセス件数</font> TOTAL: 0件</strong>\r\n")), std::string::npos);
  // The header row's end is followed at once by the table's end, which shows that there are no
  // data rows.
  EXPECT_NE(s.find("</TR>\r\n</table>\r\n</TABLE>\r\n</BODY></HTML>\r\n"), std::string::npos);

  const ChildOutcome all =
      RunBatch({"--log", dir / "access.log", "--report", dir / "a.html", "--all"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, "16/Jun/2000 から 17/Jun/2000 の間でTOTALで  0 件のアクセスがありました。\n");
  const std::string a = ReadBytes(dir / "a.html");
  // One blank after "TOTAL:" marks the content heading and two mark the host heading, so this
  // search and the next each find a different table.
  EXPECT_NE(a.find(Cp932("TOTAL: 0件</strong>\r\n<TABLE BORDER='0'>")), std::string::npos);
  EXPECT_NE(a.find(Cp932("TOTAL:  0件</strong>\r\n<TABLE BORDER='0'>")), std::string::npos);
  // Data rows open with "<TR ALIGN" and header rows with a bare "<TR>", so finding none proves
  // both tables empty.
  EXPECT_EQ(a.find("<TR ALIGN"), std::string::npos);
  EXPECT_NE(a.find("</TR>\r\n</table>\r\n</TABLE>\r\n</BODY></HTML>\r\n"), std::string::npos);
}

// An empty log is not an error. The first and last day become empty strings and the fixed text
// around them stays, which explains the leading blank and the double blank in the summary.
TEST(BatchReport, EmptyLogGivesEmptyStamps) {
  ScratchDir dir;
  WriteBytes(dir / "empty.log", "");
  const ChildOutcome run =
      RunBatch({"--log", dir / "empty.log", "--report", dir / "r.html", "--all"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, " から  の間でTOTALで  0 件のアクセスがありました。\n");
  EXPECT_NE(ReadBytes(dir / "r.html")
                .find(Cp932("<p align='center'><strong><font size='4' color=blue> ～  "
                            "のアクセス<br></font>\r\n")),
            std::string::npos);
}

// The day stamp is taken as plain text up to the time, so "1&2<3>" passes through as it is, though
// it is no date. The target has to be matched in its raw form and escaped only when written. If it
// were escaped before the search, neither line would be found.
TEST(BatchReport, TextsFromTheLogAndTheTargetAreEscaped) {
  ScratchDir dir;
  WriteBytes(dir / "access.log",
             Line("h.example.com", "1&2<3>", "GET /a&b<c>.html HTTP/1.0") + "\n" +
                 Line("h.example.com", "4>5", "GET /a&b<c>.html HTTP/1.0") + "\n");
  const ChildOutcome run = RunBatch(
      {"--log", dir / "access.log", "--report", dir / "r.html", "--target", "/a&b<c>.html"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The summary is plain text, not HTML.
  EXPECT_EQ(run.out, "1&2<3> から 4>5 の間でTOTALで  2 件のアクセスがありました。\n");
  const std::string report = ReadBytes(dir / "r.html");
  // The stamps appear in the title and the target in both the title and the count heading. Each
  // place is checked by itself, as each needs its own escaping.
  EXPECT_NE(report.find(Cp932("blue>1&amp;2&lt;3&gt; ～ 4&gt;5 のアクセス")), std::string::npos);
  EXPECT_NE(report.find(Cp932("orange>/a&amp;b&lt;c&gt;.html 解析結果")), std::string::npos);
  EXPECT_NE(report.find(Cp932("blue>/a&amp;b&lt;c&gt;.html アクセス件数")), std::string::npos);
}

// The four escaped bytes are the UTF-8 form of U+1F600, which CP932 cannot express. The run must
// not fail on it: the count is zero, and the report shows a numeric reference whose own "&" is not
// escaped again.
TEST(BatchReport, TargetWithoutCp932FormMatchesNothingAndIsShownAsReference) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", Line("h.example.com", "1/Jan/2001", "GET /a.html HTTP/1.0"));
  const ChildOutcome run = RunBatch(
      {"--log", dir / "access.log", "--report", dir / "r.html", "--target", "/a\xF0\x9F\x98\x80"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1/Jan/2001 から 1/Jan/2001 の間でTOTALで  0 件のアクセスがありました。\n");
  EXPECT_NE(ReadBytes(dir / "r.html").find(Cp932("orange>/a&#x1F600; 解析結果")),
            std::string::npos);
}

// Decoding the name and encoding it again would lose these bytes, so the report must carry them as
// they came from the log. Only the catalogue printed on standard output is turned into UTF-8,
// where replacement characters stand in for them.
TEST(BatchReport, BytesThatAreNotCp932ReachTheReportUnchanged) {
  ScratchDir dir;
  WriteBytes(dir / "access.log",
             Line("h.example.com", "1/Jan/2001", "GET /\x80\xFF\x81.html HTTP/1.0") + "\n");
  const ChildOutcome all =
      RunBatch({"--log", dir / "access.log", "--report", dir / "r.html", "--all"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_NE(ReadBytes(dir / "r.html").find("'500'>/\x80\xFF\x81.html</TD></TR>\r\n"),
            std::string::npos);

  const ChildOutcome catalogue =
      RunBatch({"--log", dir / "access.log", "--report", dir / "c.txt", "--catalogue"});
  ASSERT_EQ(catalogue.status, 0) << catalogue.err;
  // 0x81 0x2E is a lead byte without its trail: two characters, the first one undecodable.
  EXPECT_EQ(catalogue.out, "/\uFFFD\uFFFD\uFFFD.html\n");
  // The catalogue file keeps the raw bytes that the printed list had to replace.
  EXPECT_EQ(ReadBytes(dir / "c.txt"), "/\x80\xFF\x81.html    \r\n");
}

TEST(BatchReport, CatalogueListsTheDistinctNamesInListOrder) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", AllContentsLog());
  // The report path already holds a file. The comparison of the whole content at the end shows
  // that nothing of it remains after the run.
  WriteBytes(dir / "r.txt", "<HTML>an earlier report</HTML>\r\n");
  const ChildOutcome run =
      RunBatch({"--log", dir / "access.log", "--report", dir / "r.txt", "--catalogue"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The blank of the main page sorts first; names equal but for letter case stand apart,
  // ordered by their bytes; no name is escaped; the excluded text plays no part.
  const std::vector<std::string> names = {" メインページ", "/Index.html",      "/index.html",
                                          "/missing.html", "/q.cgi?a=1&b=<2>", "/メイン.html"};
  std::string out;
  std::string file;
  // The two outputs differ in form: a printed name ends with LF alone, while a name in the file is
  // followed by four blanks and CR LF. The file text is converted to CP932 at the end, the printed
  // text stays UTF-8.
  for (const std::string& name : names) {
    out += name + "\n";
    file += name + "    \r\n";
  }
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(ReadBytes(dir / "r.txt"), Cp932(file));
}

// The only request is for an image, whose suffix is recognised in capitals too. A catalogue run
// prints no summary line, so standard output is empty as well.
TEST(BatchReport, CatalogueOfALogWithoutContentsIsEmpty) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", Line("h.example.com", "1/Jan/2001", "GET /a.GIF HTTP/1.0"));
  const ChildOutcome run =
      RunBatch({"--log", dir / "access.log", "--report", dir / "r.txt", "--catalogue"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadBytes(dir / "r.txt"), "");
}

// 60 contents and 60 hosts, the i-th requested i times, so that every count differs.
std::string RankingLog() {
  // For i = 7 this writes seven lines in which h07.example.com asks for /p07.html. The leading
  // zero gives the names equal length, so /p01.html is never the start of another name. The log
  // has 1 + 2 + ... + 60 = 1830 lines.
  std::string log;
  for (int i = 1; i <= 60; ++i) {
    std::string n = i < 10 ? "0" : "";
    n += std::to_string(i);
    for (int k = 0; k < i; ++k) {
      log += Line("h" + n + ".example.com", "1/Jan/2001", "GET /p" + n + ".html HTTP/1.0") + "\n";
    }
  }
  return log;
}

// The search goes on one character after each hit, so overlapping occurrences would be counted
// too. The row and table tags searched for here cannot overlap themselves.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(BatchReport, RowLimitAppliesToEachTableByItself) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", RankingLog());
  struct Case {
    const char* top;
    int rows;
  };
  // With 60 different counts, "50" still cuts off ten rows, while "all" must show the full 60.
  for (const Case& c : {Case{"10", 10}, Case{"50", 50}, Case{"all", 60}}) {
    SCOPED_TRACE(c.top);
    const ChildOutcome run = RunBatch(
        {"--log", dir / "access.log", "--report", dir / "r.html", "--all", "--top", c.top});
    ASSERT_EQ(run.status, 0) << run.err;
    // The limit shortens the tables only: the total stays 1830 in all three cases.
    EXPECT_EQ(run.out,
              "1/Jan/2001 から 1/Jan/2001 の間でTOTALで  1830 件のアクセスがありました。\n");
    const std::string report = ReadBytes(dir / "r.html");
    // Content and host rows open with the same tag, so the expected number is twice the limit, for
    // example 20 for "10". A limit shared between the tables would give half of that.
    EXPECT_EQ(Count(report, "<TR ALIGN=center VALIGN=middle>"), 2u * c.rows);
    EXPECT_EQ(Count(report, "</table>\r\n"), 2u);
    EXPECT_EQ(Count(report, "</TABLE>\r\n"), 1u);
    // The row at rank r has the count 61 - r, so the last row shown has 51, 11 or 1. Only the last
    // of these needs a zero put before it to form the name, as in /p01.html.
    const std::string last = std::to_string(61 - c.rows);
    const std::string rank = std::to_string(c.rows);
    EXPECT_NE(report.find("'50'> 1<TD WIDTH='100'> 60</TD><TD ALIGN=left WIDTH='500'>/p60.html"),
              std::string::npos);
    // The fragment runs on into the closing tag, so it also proves that no row follows the last
    // expected one.
    EXPECT_NE(report.find("'50'> " + rank + "<TD WIDTH='100'> " + last +
                          "</TD><TD ALIGN=left WIDTH='500'>/p" + (last.size() < 2 ? "0" : "") +
                          last + ".html</TD></TR>\r\n</table>"),
              std::string::npos);
    // The same check for the hosts, with the rank cell closed as host rows have it, and running on
    // to the tag that ends the report's tables.
    EXPECT_NE(report.find("'50'> " + rank + "</TD><TD WIDTH='100'> " + last +
                          "</TD><TD ALIGN=left WIDTH='500'>h" + (last.size() < 2 ? "0" : "") +
                          last + ".example.com</TD></TR>\r\n</table>\r\n</TABLE>"),
              std::string::npos);
  }
  // ".html" stands in each line of the log, so all 60 hosts have hits and the limit of ten has
  // something to cut in this kind of report too.
  const ChildOutcome single = RunBatch({"--log", dir / "access.log", "--report", dir / "s.html",
                                        "--target", ".html", "--top", "10"});
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(Count(ReadBytes(dir / "s.html"), "<TR ALIGN='left' VALIGN='middle'>"), 10u);
}

TEST(BatchReport, SameReportWhateverTheNumberOfJobs) {
  ScratchDir dir;
  // The first log ends without a line end. Without the added LF its last request and the first
  // ranking line would run together into one.
  WriteBytes(dir / "access.log", AllContentsLog() + "\n" + RankingLog());
  std::vector<std::string> reports;
  // One job gives the reference, and the others must match it byte for byte, including the order
  // of rows with equal counts. The report is read after each run because the next one writes to
  // the same file.
  for (const char* jobs : {"1", "2", "7"}) {
    const ChildOutcome run = RunBatch(
        {"--log", dir / "access.log", "--report", dir / "r.html", "--all", "--jobs", jobs});
    ASSERT_EQ(run.status, 0) << run.err;
    reports.push_back(ReadBytes(dir / "r.html"));
  }
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_EQ(reports[0], reports[2]);
}

TEST(BatchReport, HelpListsTheOptions) {
  const ChildOutcome run = RunBatch({"--help"});
  EXPECT_EQ(run.status, 0);
  // Only the option names are looked for, so the wording and layout of the help can change freely.
  // The name is added to the failure message, as the loop would otherwise not tell which one was
  // not found.
  for (const char* option : {"--log", "--report", "--all", "--target", "--main-page", "--exclude",
                             "--top", "--catalogue", "--jobs", "--quiet"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace kerno::test
