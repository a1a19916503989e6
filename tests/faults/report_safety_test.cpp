// A report is opened in a browser, so nothing a log holds may become markup in it: hosts,
// paths, date stamps and the typed target that look like tags or character references must
// arrive as text. Checked in the report's bytes and, when Chromium is installed, in the DOM
// that headless Chromium builds from the report.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

// The fields go in as given, with nothing escaped. The day lands inside the square brackets,
// directly before the time, so a stamp holding tags stays within its own field.
std::string Line(const std::string& host, const std::string& day, const std::string& path) {
  return host + " - - [" + day + ":10:00:00 +0900] \"GET " + path + " HTTP/1.0\" 200 1\n";
}

// Each line puts its markup in a different place: host, path or day stamp. Names that already hold
// "&amp;" or "&lt;" show whether an existing reference is escaped again. Both lists of names below
// expect the stamps of the first and last lines, even for the target that only the first line
// matches, so keep those two at the ends.
const std::string kHostileLog = Line("<script>alert(1)</script>.evil.example", "<b>16/Jun/2000</b>",
                                     "/<script>alert(2)</script>.html") +
                                Line("&amp;.b.c", "17/Jun/2000", "/q.html?a=1&amp;b=<i>2</i>") +
                                Line("x.y.z", "17/Jun/2000", "/<img src=x onerror=alert(3)>.html") +
                                Line("a.b.c", "17/Jun/2000", "/&lt;not-a-tag&gt;.html") +
                                Line("q.r.s", "</font></p><script>alert(4)</script>", "/last.html");

// Occurs once in the log, in the first host; the other scripts carry other numbers. The count of 1
// checked in MakeReports rests on this.
const std::string kTarget = "<script>alert(1)</script>";

// The names as a reader must see them, and as the report must write them.
struct ShownName {
  // Looked for in the text of the DOM, after the browser has decoded the references once.
  std::string text;
  // Looked for in the report's raw bytes. An ampersand is escaped too, so "&amp;.b.c" must be
  // written "&amp;amp;.b.c".
  std::string escaped;
};
const std::vector<ShownName> kAllContentsNames = {
    {"<script>alert(1)</script>.evil.example",
     "&lt;script&gt;alert(1)&lt;/script&gt;.evil.example"},
    {"/<script>alert(2)</script>.html", "/&lt;script&gt;alert(2)&lt;/script&gt;.html"},
    {"&amp;.b.c", "&amp;amp;.b.c"},
    {"/q.html?a=1&amp;b=<i>2</i>", "/q.html?a=1&amp;amp;b=&lt;i&gt;2&lt;/i&gt;"},
    {"/<img src=x onerror=alert(3)>.html", "/&lt;img src=x onerror=alert(3)&gt;.html"},
    {"/&lt;not-a-tag&gt;.html", "/&amp;lt;not-a-tag&amp;gt;.html"},
    {"<b>16/Jun/2000</b>", "&lt;b&gt;16/Jun/2000&lt;/b&gt;"},
    {"</font></p><script>alert(4)</script>",
     "&lt;/font&gt;&lt;/p&gt;&lt;script&gt;alert(4)&lt;/script&gt;"},
};
const std::vector<ShownName> kSingleContentNames = {
    {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
    {"<script>alert(1)</script>.evil.example",
     "&lt;script&gt;alert(1)&lt;/script&gt;.evil.example"},
    {"<b>16/Jun/2000</b>", "&lt;b&gt;16/Jun/2000&lt;/b&gt;"},
    {"</font></p><script>alert(4)</script>",
     "&lt;/font&gt;&lt;/p&gt;&lt;script&gt;alert(4)&lt;/script&gt;"},
};

// The elements a report is made of; anything else was injected.
const std::set<std::string> kReportElements = {"html",   "head", "title", "body",  "p",
                                               "strong", "font", "br",    "table", "tbody",
                                               "tr",     "th",   "td"};

// The two strings are paths of files inside the folder, not the reports' contents.
struct Reports {
  ScratchDir dir;
  std::string all;
  std::string single;
};

// Returns nothing because googletest's ASSERT macros need a void function. A failed one leaves
// only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to end the test as well.
void MakeReports(Reports& reports) {
  WriteBytes(reports.dir / "access.log", kHostileLog);
  const ChildOutcome all = RunBatch({"--log", reports.dir / "access.log", "--report",
                                     reports.dir / "all.html", "--all", "--top", "all"});
  ASSERT_EQ(all.status, 0) << all.err;
  const ChildOutcome single = RunBatch({"--log", reports.dir / "access.log", "--report",
                                        reports.dir / "single.html", "--target", kTarget});
  ASSERT_EQ(single.status, 0) << single.err;
  // One hit shows that the target was searched for as typed: its escaped form occurs nowhere in
  // the log.
  EXPECT_TRUE(single.out.ends_with("TOTALで  1 件のアクセスがありました。\n")) << single.out;
  reports.all = reports.dir / "all.html";
  reports.single = reports.dir / "single.html";
}

TEST(ReportSafety, HostileNamesAreEscapedInTheReport) {
  Reports reports;
  ASSERT_NO_FATAL_FAILURE(MakeReports(reports));
  const std::pair<std::string, const std::vector<ShownName>*> cases[] = {
      {reports.all, &kAllContentsNames}, {reports.single, &kSingleContentNames}};
  for (const auto& [name, shown] : cases) {
    SCOPED_TRACE(name);
    const std::string report = ReadBytes(name);
    for (const ShownName& n : *shown) {
      EXPECT_NE(report.find(n.escaped), std::string::npos) << n.text;
    }
    // The last two entries catch ampersands left as they were. Properly escaped, the path reads
    // "&amp;amp;b=", which does not contain "&amp;b=". "<b>" with its closing bracket does not
    // match the report's own "<body" or "<br".
    for (const char* markup : {"<script", "<img", "<i>", "<b>", "&amp;b=", "&lt;not"}) {
      EXPECT_EQ(report.find(markup), std::string::npos) << markup;
    }
  }
}

TEST(ReportSafety, ChromiumShowsHostileNamesAsText) {
  const std::string chromium = ChromiumPath();
  if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed (Debian package chromium)";
  Reports reports;
  ASSERT_NO_FATAL_FAILURE(MakeReports(reports));
  const std::pair<std::string, const std::vector<ShownName>*> cases[] = {
      {reports.all, &kAllContentsNames}, {reports.single, &kSingleContentNames}};
  for (const auto& [name, shown] : cases) {
    SCOPED_TRACE(name);
    const ChildOutcome run =
        RunHeadlessChromium(chromium, reports.dir.path().string(), {"--dump-dom"}, name);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.status, 0) << run.err;
    // An empty page would hold no foreign element and pass the next check, so a table is required
    // first.
    ASSERT_NE(run.out.find("<table"), std::string::npos) << run.out;

    // These are the elements the browser's parser built, including any it adds itself, such as
    // tbody around table rows, so the allowed set has to name those too.
    const std::set<std::string> elements = DomElements(run.out);
    for (const std::string& element : elements) {
      EXPECT_TRUE(kReportElements.contains(element)) << "injected element <" << element << ">";
    }
    const std::string text = DomText(run.out);
    for (const ShownName& n : *shown) {
      // A name written unescaped fails here even if it makes no element: "&amp;.b.c" would be
      // shown as "&.b.c".
      EXPECT_NE(text.find(n.text), std::string::npos) << n.text << " is not shown as text";
    }
  }
}

}  // namespace
}  // namespace kerno::test
