// A report is opened in a browser, so nothing a log holds may become markup in it: hosts,
// paths, date stamps and the typed target that look like tags or character references must
// arrive as text. Checked in the report's bytes and, when Chromium is installed, in the DOM
// that headless Chromium builds from the report.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

// Builds one access log line without escaping anything, so each argument lands in its field as
// given. The day is what stands before the time: "17/Jun/2000" becomes "[17/Jun/2000:10:00:00
// +0900]", and markup passed as the day takes the same place.
std::string Line(const std::string& host, const std::string& day, const std::string& path) {
  return host + " - - [" + day + ":10:00:00 +0900] \"GET " + path + " HTTP/1.0\" 200 1\n";
}

// Hosts, days and paths each carry markup in some line. Other names already look escaped, such as
// "&amp;.b.c", to show that an ampersand in the log is escaped again rather than taken for a
// finished reference.
const std::string kHostileLog = Line("<script>alert(1)</script>.evil.example", "<b>16/Jun/2000</b>",
                                     "/<script>alert(2)</script>.html") +
                                Line("&amp;.b.c", "17/Jun/2000", "/q.html?a=1&amp;b=<i>2</i>") +
                                Line("x.y.z", "17/Jun/2000", "/<img src=x onerror=alert(3)>.html") +
                                Line("a.b.c", "17/Jun/2000", "/&lt;not-a-tag&gt;.html") +
                                Line("q.r.s", "</font></p><script>alert(4)</script>", "/last.html");

// This text occurs in the first line's host and nowhere else in the log: that line's path holds
// alert(2) and the last line's day alert(4). MakeReports relies on this when it expects one
// access.
const std::string kTarget = "<script>alert(1)</script>";

// The names as a reader must see them, and as the report must write them.
struct ShownName {
  // The name as it stands in the log, searched for in the decoded text of the DOM.
  std::string text;
  // The same name as searched for in the report's bytes. For "&amp;.b.c" that is "&amp;amp;.b.c",
  // since its one ampersand becomes "&amp;" and the rest follows unchanged.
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
// The last entry is the day of a line that the target does not match; the single report is
// expected to show it all the same.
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

// Both strings are full paths inside dir, and they stay empty until both runs have succeeded.
struct Reports {
  ScratchDir dir;
  std::string all;
  std::string single;
};

// Fills an object passed in, because the ASSERT macros need a function that returns void. They
// leave only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE; otherwise they
// would go on with empty paths.
void MakeReports(Reports& reports) {
  WriteBytes(reports.dir / "access.log", kHostileLog);
  const ChildOutcome all = RunBatch({"--log", reports.dir / "access.log", "--report",
                                     reports.dir / "all.html", "--all", "--top", "all"});
  ASSERT_EQ(all.status, 0) << all.err;
  const ChildOutcome single = RunBatch({"--log", reports.dir / "access.log", "--report",
                                        reports.dir / "single.html", "--target", kTarget});
  ASSERT_EQ(single.status, 0) << single.err;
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
    // The last two catch names that were copied without a second escaping. A correct report holds
    // "&amp;amp;b=", which does not contain "&amp;b=" because its only ampersand is followed by
    // "amp;amp;". Likewise "<b>" matches neither "<body>" nor "<br>".
    for (const char* markup : {"<script", "<img", "<i>", "<b>", "&amp;b=", "&lt;not"}) {
      EXPECT_EQ(report.find(markup), std::string::npos) << markup;
    }
  }
}

// Returns the first candidate that may be executed, or an empty string, on which the Chromium test
// skips itself.
std::string ChromiumPath() {
  for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

// The text a reader sees: the serialized DOM without its tags, references decoded.
std::string TextOf(const std::string& dom) {
  std::string text;
  bool inTag = false;
  for (const char c : dom) {
    // The order of these three steps drops both brackets: "<" sets the flag before the append, and
    // ">" clears it after. Thus "<p>a&lt;b</p>" leaves "a&lt;b", which the second pass turns into
    // "a<b".
    if (c == '<') inTag = true;
    if (!inTag) text += c;
    if (c == '>') inTag = false;
  }
  const std::pair<std::string, std::string> references[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\xc2\xa0"}, {"&amp;", "&"}};
  std::string decoded;
  // One pass, in which decoded characters are not looked at again: "&amp;lt;not" gives "&" and
  // then the plain characters "lt;not". Replacing repeatedly would turn it into "<not" and hide
  // whether the name was escaped properly.
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [reference, character] : references) {
      if (text.compare(i, reference.size(), reference) == 0) {
        decoded += character;
        i += reference.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) decoded += text[i++];
  }
  return decoded;
}

// The names of the elements that start tags in the serialized DOM open, in lower case.
std::set<std::string> ElementsOf(const std::string& dom) {
  std::set<std::string> elements;
  // End tags, comments and the doctype yield an empty name, since "/" and "!" end the inner loop
  // at once. They are left out of the set.
  for (std::size_t at = dom.find('<'); at != std::string::npos; at = dom.find('<', at + 1)) {
    std::string name;
    for (std::size_t i = at + 1; i < dom.size(); ++i) {
      // The character functions are undefined for negative values, which the bytes of Japanese
      // text can be as plain char.
      const unsigned char c = static_cast<unsigned char>(dom[i]);
      if (!std::isalnum(c) && !(c == '-' && !name.empty())) break;
      name += static_cast<char>(std::tolower(c));
    }
    if (!name.empty() && std::isalpha(static_cast<unsigned char>(name[0]))) elements.insert(name);
  }
  return elements;
}

TEST(ReportSafety, ChromiumShowsHostileNamesAsText) {
  const std::string chromium = ChromiumPath();
  if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed (Debian package chromium)";
  Reports reports;
  ASSERT_NO_FATAL_FAILURE(MakeReports(reports));
  const std::pair<std::string, const std::vector<ShownName>*> cases[] = {
      {reports.all, &kAllContentsNames}, {reports.single, &kSingleContentNames}};
  int profile = 0;
  for (const auto& [name, shown] : cases) {
    SCOPED_TRACE(name);
    // A fresh profile for each page, and nothing that would reach for the network.
    const std::string profileDir = reports.dir / ("profile" + std::to_string(profile++));
    std::vector<std::string> argv = {chromium,
                                     "--headless",
                                     "--dump-dom",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profileDir};
    if (geteuid() == 0) argv.push_back("--no-sandbox");  // the sandbox refuses to run as root
    argv.push_back("file://" + name);
    ChildOptions options;
    // A home inside the scratch folder keeps what Chromium stores there away from the user's own.
    options.env = {"HOME=" + reports.dir.path().string()};
    options.timeout = std::chrono::seconds(180);
    const ChildOutcome run = RunChild(argv, options);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.status, 0) << run.err;
    // An empty page would pass the element check below, so the report's table has to be present
    // first.
    ASSERT_NE(run.out.find("<table"), std::string::npos) << run.out;

    // The check covers elements as the browser's parser built them, including tbody, which it adds
    // to a table written without one. A "b", "i", "img" or "script" taken from a name would be
    // outside the allowed set.
    const std::set<std::string> elements = ElementsOf(run.out);
    for (const std::string& element : elements) {
      EXPECT_TRUE(kReportElements.contains(element)) << "injected element <" << element << ">";
    }
    const std::string text = TextOf(run.out);
    // Complements the element check: a name that was dropped or escaped once too often injects
    // nothing, but its text is not found here.
    for (const ShownName& n : *shown) {
      EXPECT_NE(text.find(n.text), std::string::npos) << n.text << " is not shown as text";
    }
  }
}

}  // namespace
}  // namespace kerno::test
