// Logs a web server never meant to write, through kerno-batch: NUL bytes, binary junk, bytes
// that are not CP932, odd line ends, truncated lines, lines of bare markers and empty files.
// Each must finish with the exact counts that the line rules give, computed by hand below.
// The peak resident size of every run is printed for the memory figures.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/report_rows.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

using namespace std::string_literals;

// " メインページ" as the report writes it.
const std::string kMainPage = " \x83\x81\x83\x43\x83\x93\x83\x79\x81\x5b\x83\x57";

// One request in the common log format; `path` may hold any bytes.
std::string Request(const std::string& host, const std::string& day, const std::string& path) {
  return host + " - - [" + day + ":10:00:00 +0900] \"GET " + path + " HTTP/1.0\" 200 1";
}

struct HostileCase {
  const char* name;
  std::string log;
  std::vector<ReportRow> contents;  // the all-contents run's tables
  std::vector<ReportRow> hosts;
  std::string firstStamp;
  std::string lastStamp;
  std::vector<std::string> target;  // the single-content run's target options
  std::uint64_t hits;               // and what it counts
  std::vector<ReportRow> targetHosts;
};

std::uint64_t Total(const std::vector<ReportRow>& rows) {
  std::uint64_t total = 0;
  for (const ReportRow& row : rows) total += row.count;
  return total;
}

std::string Summary(const HostileCase& c, std::uint64_t total) {
  return c.firstStamp + " から " + c.lastStamp + " の間でTOTALで  " + std::to_string(total) +
         " 件のアクセスがありました。\n";
}

// Random bytes of every value but "G", so that no "GET " and no request can hide in them.
std::string Junk(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string junk(size, '\0');
  for (char& c : junk) {
    c = static_cast<char>(random() & 0xFF);
    if (c == 'G') c = 'g';
  }
  return junk;
}

std::vector<HostileCase> Cases() {
  std::vector<HostileCase> cases;

  cases.push_back({
      "NUL bytes",
      Request("a.b.c", "01/Jan/2000", "/nul\0page.html"s) + "\n" +
          Request("a.b.c", "01/Jan/2000", "/nul\0page.html"s) + "\n" +
          Request("a.b.c", "01/Jan/2000", "/nul\0page.html"s) + "\n" + "\0\0\0\0\0\0\0\0\n"s +
          // A NUL is a character of its own: the "GET " after it still counts.
          "\0GET /c.html HTTP/1.0\" 200 1\n"s + "\0GET /c.html HTTP/1.0\" 200 1\n"s +
          "\0GET /c.html HTTP/1.0\" 200 1\n"s + "\0GET /c.html HTTP/1.0\" 200 1\n"s +
          Request("x.y\0z.w"s, "02/Jan/2000", "/b.html") + "\n" +
          Request("x.y\0z.w"s, "02/Jan/2000", "/b.html") + "\n" +
          Request("p.q.r", "03/Jan/2000", "/b.html\0"s) + "\n",
      {{"/c.html", 4}, {"/nul\0page.html"s, 3}, {"/b.html", 2}, {"/b.html\0"s, 1}},
      {{"a.b.c", 3}, {"x.y\0z.w"s, 2}, {"p.q.r", 1}},
      "01/Jan/2000",
      "03/Jan/2000",
      {"--target", "page"},
      3,
      {{"a.b.c", 3}},
  });

  cases.push_back({
      "binary junk between requests",
      Request("a.b.c", "01/Jan/2000", "/first.html") + "\n" + Junk(64 * 1024, 1) + "\n" +
          Request("d.e.f", "02/Jan/2000", "/mid.html") + "\n" + Junk(64 * 1024, 2) + "\n" +
          Request("d.e.f", "02/Jan/2000", "/mid.html") + "\n" + Junk(1000, 3) + "\n" +
          Request("d.e.f", "03/Jan/2000", "/mid.html") + "\n",
      {{"/mid.html", 3}, {"/first.html", 1}},
      {{"d.e.f", 3}, {"a.b.c", 1}},
      "01/Jan/2000",
      "03/Jan/2000",
      {"--target", "/mid.html"},
      3,
      {{"d.e.f", 3}},
  });

  cases.push_back({
      "bytes that are not CP932 and lone lead bytes",
      Request("a.b.c", "01/Jan/2000", "/x\x80\xa0\xfd\xfe\xff.html") + "\n" +
          // Lone lead bytes before the line end: neither may swallow it.
          Request("a.b.c", "02/Jan/2000", "/lead.html") + " \x83\n" +
          Request("d.e.f", "02/Jan/2000", "/lead.html") + "\x81\r\n" +
          // A lone lead byte at the host's end, before the marker's blank.
          Request("j.k\x83", "02/Jan/2000", "/lead.html") + "\n" +
          // 0x83 0x47 is one character: the line holds "ET " but no "GET ".
          "a.b.c - - [02/Jan/2000:10:00:00 +0900] \"\x83GET /hidden.html HTTP/1.0\" 200 1\n" +
          // A lone lead byte before the dot leaves the dot a character of its own...
          Request("a.b.c", "02/Jan/2000", "/a\x81.html") + "\n" +
          // ...while 0x81 0x40 is one character, and this path has no dot.
          Request("a.b.c", "02/Jan/2000", "/b\x81\x40html") + "\n" +
          // A lone lead byte as the file's last byte, with no line end after it.
          Request("g.h.i", "09/Jan/2000", "/end.html") + "\x9f",
      {{"/lead.html", 3}, {"/x\x80\xa0\xfd\xfe\xff.html", 1}, {"/a\x81.html", 1}, {"/end.html", 1}},
      {{"a.b.c", 3}, {"d.e.f", 1}, {"j.k\x83", 1}, {"g.h.i", 1}},
      "01/Jan/2000",
      "09/Jan/2000",
      {"--target", "hidden"},
      1,
      {{"a.b.c", 1}},
  });

  cases.push_back({
      "two-byte character in the place of the time stamp's bracket",
      // Positions count characters: the date starts six characters after the marker.
      "m.n.o - - \x81\x6d"
      "05/Jan/2000:10:00:00 +0900] \"GET /w.html HTTP/1.0\" 200 1\n",
      {{"/w.html", 1}},
      {{"m.n.o", 1}},
      "05/Jan/2000",
      "05/Jan/2000",
      {"--target", "/w.html"},
      1,
      {{"m.n.o", 1}},
  });

  cases.push_back({
      "CR, CR LF and LF mixed, with empty lines",
      Request("a.b.c", "01/Jan/2000", "/one.html") + "\r" +
          Request("d.e.f", "02/Jan/2000", "/two.html") + "\r\n" +
          Request("g.h.i", "03/Jan/2000", "/two.html") + "\n" + "\r\r\n\n" +
          Request("j.k.l", "04/Jan/2000", "/three.html") + "\n\r" + "GET /four.html HTTP/1.0\r" +
          Request("d.e.f", "05/Jan/2000", "/three.html") + "\r" +
          Request("m.n.o", "07/Jan/2000", "/two.html"),
      {{"/two.html", 3}, {"/three.html", 2}, {"/one.html", 1}, {"/four.html", 1}},
      {{"d.e.f", 2}, {"a.b.c", 1}, {"g.h.i", 1}, {"j.k.l", 1}, {"m.n.o", 1}},
      "01/Jan/2000",
      "07/Jan/2000",
      {"--target", "/two.html"},
      3,
      {{"d.e.f", 1}, {"g.h.i", 1}, {"m.n.o", 1}},
  });

  cases.push_back({
      "CR only",
      Request("a.b.c", "01/Jan/2000", "/p.html") + "\r" +
          Request("a.b.c", "02/Jan/2000", "/p.html") + "\r" +
          Request("d.e.f", "03/Jan/2000", "/q.html") + "\r",
      {{"/p.html", 2}, {"/q.html", 1}},
      {{"a.b.c", 2}, {"d.e.f", 1}},
      "01/Jan/2000",
      "03/Jan/2000",
      {"--target", "/p.html"},
      2,
      {{"a.b.c", 2}},
  });

  cases.push_back({
      "no line end after the last line",
      Request("a.b.c", "01/Jan/2000", "/x.html") + "\n" +
          Request("d.e.f", "02/Jan/2000", "/tail.html"),
      {{"/tail.html", 1}, {"/x.html", 1}},
      {{"a.b.c", 1}, {"d.e.f", 1}},
      "01/Jan/2000",
      "02/Jan/2000",
      {"--target", "/tail.html"},
      1,
      {{"d.e.f", 1}},
  });

  cases.push_back({
      "cut off right after the protocol's slash",
      "a.b.c - - [01/Jan/2000:10:00:00 +0900] \"GET /t.html HTTP/",
      {{"/t.html", 1}},
      {{"a.b.c", 1}},
      "01/Jan/2000",
      "01/Jan/2000",
      {"--target", "HTTP/"},
      1,
      {{"a.b.c", 1}},
  });

  cases.push_back({
      "cut off before the protocol's slash",
      // " HTTP" is not " HTTP/": whatever follows the file's end must not complete it.
      "a.b.c - - [01/Jan/2000:10:00:00 +0900] \"GET /t.html HTTP",
      {},
      {},
      "01/Jan/2000",
      "01/Jan/2000",
      {"--target", "HTTP/"},
      0,
      {},
  });

  cases.push_back({
      "lines of bare markers",
      " - - [01/Jan/2000:10:00:00 +0900] \"GET /m.html HTTP/1.0\" 200 1\n"s +  // empty host
          " - - \n" + "GET \n" +
          // "GET " at the very end, after the protocol: no request path.
          "a.b.c - - [02/Jan/2000:10:00:00 +0900] \"POST /x.html HTTP/1.0\" 200 1 GET \n" +
          " HTTP/\n" + " 404 -\n" + ".gif\n" + ".JPG\n" + ":\n" + "[\n" + "\"\n" +
          "GET  HTTP/\n" +  // nothing between the two blanks
          "GET / HTTP/\n" + "GET . HTTP/\n" +
          // The marker after the request: the whole request is the host, and it has a dot.
          "GET /x.html HTTP/ - - \n" + " - - GET / HTTP/\n" + "GET ",
      {{kMainPage, 2}, {".", 1}, {"/m.html", 1}, {"/x.html", 1}},
      {{"GET /x.html HTTP/", 1}},
      "01/Jan/2000",
      "",  // the last line "GET " holds no ":" from its sixth character on
      {"--main-page"},
      2,  // the lines holding " / "
      {},
  });

  cases.push_back({"empty file", "", {}, {}, "", "", {"--target", "x"}, 0, {}});
  cases.push_back({"line ends only", "\n\r\n\r\r", {}, {}, "", "", {"--target", "x"}, 0, {}});
  return cases;
}

void ExpectReadable(const ReportFigures& figures) {
  for (const std::string& problem : figures.problems) ADD_FAILURE() << problem;
}

TEST(HostileLog, EveryRunFinishesWithTheExactCounts) {
  for (const HostileCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteBytes(dir / "access.log", c.log);
    const std::uint64_t total = Total(c.contents);
    ASSERT_GE(total, Total(c.hosts)) << "the case itself is wrong";

    const ChildOutcome all = RunBatch(
        {"--log", dir / "access.log", "--report", dir / "all.html", "--all", "--top", "all"});
    PrintPeak(std::string(c.name) + ", all contents", all);
    ASSERT_FALSE(all.timedOut);
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, Summary(c, total));
    const ReportFigures report = ReadReport(ReadBytes(dir / "all.html"));
    ExpectReadable(report);
    EXPECT_EQ(report.firstStamp, c.firstStamp);
    EXPECT_EQ(report.lastStamp, c.lastStamp);
    EXPECT_EQ(report.totals, (std::vector<std::uint64_t>{total, total}));
    ASSERT_EQ(report.tables.size(), 2u);
    EXPECT_EQ(ByCountThenBytes(report.tables[0]), ByCountThenBytes(c.contents));
    EXPECT_EQ(ByCountThenBytes(report.tables[1]), ByCountThenBytes(c.hosts));

    std::vector<std::string> args = {
        "--log", dir / "access.log", "--report", dir / "one.html", "--top", "all"};
    args.insert(args.end(), c.target.begin(), c.target.end());
    const ChildOutcome single = RunBatch(args);
    PrintPeak(std::string(c.name) + ", single content", single);
    ASSERT_FALSE(single.timedOut);
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(single.out, Summary(c, c.hits));
    const ReportFigures one = ReadReport(ReadBytes(dir / "one.html"));
    ExpectReadable(one);
    EXPECT_EQ(one.firstStamp, c.firstStamp);
    EXPECT_EQ(one.lastStamp, c.lastStamp);
    EXPECT_EQ(one.totals, (std::vector<std::uint64_t>{c.hits}));
    ASSERT_EQ(one.tables.size(), 1u);
    EXPECT_EQ(ByCountThenBytes(one.tables[0]), ByCountThenBytes(c.targetHosts));

    const ChildOutcome catalogue =
        RunBatch({"--log", dir / "access.log", "--report", dir / "list.txt", "--catalogue"});
    PrintPeak(std::string(c.name) + ", catalogue", catalogue);
    ASSERT_FALSE(catalogue.timedOut);
    ASSERT_EQ(catalogue.status, 0) << catalogue.err;
    std::vector<std::string> problems;
    std::vector<std::string> names = ReadCatalogue(ReadBytes(dir / "list.txt"), problems);
    for (const std::string& problem : problems) ADD_FAILURE() << problem;
    std::vector<std::string> expected;
    for (const ReportRow& row : c.contents) expected.push_back(row.name);
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(std::count(catalogue.out.begin(), catalogue.out.end(), '\n'),
              static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(ReadBytes(dir / "access.log"), c.log);
  }
}

}  // namespace
}  // namespace kerno::test
