// kerno-batch --chart: the page as headless Chromium draws it (bars in the colours of weekdays,
// Saturdays, Sundays and hours, the labels and figures a reader sees, texts from the log and
// the command line shown as text and never as markup) and as a file (self-contained, the report
// beside it unchanged, the same alone and on standard output).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";

// Reads a PNG (8-bit RGB or RGBA, as Chromium writes its screenshots) and prints, for each
// colour named on the command line as NAME=RRGGBB, NAME and the number of pixels of about that
// colour, then "ink" and the number of pixels that are not white.
constexpr const char* kPixels = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    pos += 12 + n
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', body[:10])
    elif kind == b'IDAT':
        idat += body
assert depth == 8 and colour in (2, 6), 'an unexpected PNG layout'
bpp = 3 if colour == 2 else 4
raw = zlib.decompress(idat)
stride = width * bpp
wanted = {}
for arg in sys.argv[2:]:
    name, rgb = arg.split('=')
    wanted[name] = (int(rgb[0:2], 16), int(rgb[2:4], 16), int(rgb[4:6], 16))
found = dict((name, 0) for name in wanted)
ink = 0
prev = bytearray(stride)
at = 0
for y in range(height):
    kind = raw[at]
    line = bytearray(raw[at + 1:at + 1 + stride])
    at += 1 + stride
    for x in range(stride):
        a = line[x - bpp] if x >= bpp else 0
        b = prev[x]
        c = prev[x - bpp] if x >= bpp else 0
        if kind == 1:
            line[x] = (line[x] + a) & 255
        elif kind == 2:
            line[x] = (line[x] + b) & 255
        elif kind == 3:
            line[x] = (line[x] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    for x in range(0, stride, bpp):
        pixel = line[x:x + 3]
        if min(pixel) < 245:
            ink += 1
        for name, rgb in wanted.items():
            if all(abs(pixel[i] - rgb[i]) <= 10 for i in range(3)):
                found[name] += 1
    prev = line
for name, n in found.items():
    print(name, n)
print('ink', ink)
)PY";

const std::set<std::string> kPageElements = {
    "html", "head",  "meta",  "title", "style", "body", "header", "h1", "h2",
    "p",    "table", "tbody", "tr",    "th",    "td",   "ul",     "li", "section",
    "svg",  "g",     "rect",  "text",  "line",  "span", "footer"};

std::string Line(const std::string& host, const std::string& stamp, const std::string& path) {
  return host + " - - [" + stamp + "] \"GET " + path + " HTTP/1.0\" 200 1\n";
}

// A week from Monday 26 February 2024 to Sunday 3 March, the leap day among it and Wednesday
// without a request, at several hours; and two lines whose time cannot be read.
std::string WeekLog() {
  std::string log;
  const std::vector<std::pair<std::string, int>> days = {{"26/Feb/2024", 3}, {"27/Feb/2024", 5},
                                                         {"29/Feb/2024", 8}, {"01/Mar/2024", 4},
                                                         {"02/Mar/2024", 6}, {"03/Mar/2024", 7}};
  for (const auto& [day, n] : days)
    for (int i = 0; i < n; ++i)
      log += Line("h" + std::to_string(i) + ".example.com",
                  day + ":" + std::to_string(10 + i) + ":15:00 +0900", "/index.html");
  log += "x.example.com \"GET /index.html HTTP/1.0\" 200 1\n";
  log += Line("x.example.com", "99/Feb/2024:10:00:00 +0900", "/index.html");
  return log;
}

TEST(ChartPage, ChromiumDrawsTheDaysAndHoursWithTheirLabels) {
  const std::string chromium = ChromiumPath();
  if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed (Debian package chromium)";
  ScratchDir dir;
  WriteBytes(dir / "week.log", WeekLog());
  const ChildOutcome run =
      RunBatch({"--log", dir / "week.log", "--chart", dir / "week.html", "--all"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = ReadBytes(dir / "week.html");
  // Nothing to fetch and nothing to run.
  for (const char* outside : {"http:", "https:", "src=", "href=", "<script", "@import", "url("})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;

  const ChildOutcome dom =
      RunHeadlessChromium(chromium, dir.path(), {"--dump-dom"}, dir / "week.html");
  ASSERT_FALSE(dom.timedOut);
  ASSERT_EQ(dom.status, 0) << dom.err;
  for (const std::string& element : DomElements(dom.out))
    EXPECT_TRUE(kPageElements.contains(element)) << "<" << element << ">";
  const std::string text = DomText(dom.out);
  for (const char* shown :
       {"日別アクセス件数", "時間帯別アクセス件数", "すべてのコンテンツ解析結果",
        "26/Feb/2024 ～ 99/Feb/2024 のアクセス", "TOTAL: 35件", "2024年2月", "3月", "不明", "0時",
        "23時", "土曜日", "日曜日", "タイムゾーン +0900", "日時の読めない行", "2件",
        // Each bar's title: the zero of the Wednesday without requests too.
        "2024年2月28日（水） 0件", "2024年2月29日（木） 8件", "2024年3月2日（土） 6件",
        "2024年3月3日（日） 7件", "17時台 1件", "日時の読めない行 2件"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown;
  }

  ASSERT_TRUE(fs::exists(kPython)) << kPython;
  const std::string shot = dir / "week.png";
  const ChildOutcome picture = RunHeadlessChromium(
      chromium, dir.path(), {"--hide-scrollbars", "--window-size=900,900", "--screenshot=" + shot},
      dir / "week.html");
  ASSERT_EQ(picture.status, 0) << picture.err;
  const ChildOutcome pixels =
      RunChild({kPython, "-c", kPixels, shot, "weekday=5b6e8c", "saturday=2d6cd2", "sunday=d2463c",
                "hour=3f7cc0", "unknown=a9a9a9"});
  ASSERT_EQ(pixels.status, 0) << pixels.err;
  std::map<std::string, long> found;
  std::istringstream lines(pixels.out);
  for (std::string name; lines >> name;) lines >> found[name];
  // Not blank, and each kind of bar drawn in its colour.
  EXPECT_GT(found["ink"], 900 * 900 / 20) << pixels.out;
  for (const char* bars : {"weekday", "saturday", "sunday", "hour", "unknown"})
    EXPECT_GT(found[bars], 200) << bars << "\n" << pixels.out;
}

// Texts that the log and the command line bring (the target, the stamps, the excluded text,
// the log's name) stand on the page as text, whatever markup they hold.
TEST(ChartPage, TextsFromTheLogAndTheCommandLineAreShownAsText) {
  const std::string chromium = ChromiumPath();
  if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed (Debian package chromium)";
  ScratchDir dir;
  const std::string target = "<script>alert(1)</script>";
  const std::string exclude = "\"><svg onload=alert(2)>";
  const std::string name = "<img src=x onerror=alert(3)>.log";
  WriteBytes(dir / name, Line("a.b.c", "16/Jun/2000:10:00:00 +0900", "/" + target) +
                             "a.b.c - - [<b>17/Jun/2000</b>:10:00:00 +0900] \"GET /" + target +
                             " HTTP/1.0\" 200 1\n");
  const ChildOutcome run = RunBatch(
      {"--log", dir / name, "--chart", dir / "c.html", "--target", target, "--exclude", exclude});
  ASSERT_EQ(run.status, 0) << run.err;
  const ChildOutcome dom =
      RunHeadlessChromium(chromium, dir.path(), {"--dump-dom"}, dir / "c.html");
  ASSERT_EQ(dom.status, 0) << dom.err;
  for (const std::string& element : DomElements(dom.out))
    EXPECT_TRUE(kPageElements.contains(element)) << "injected element <" << element << ">";
  const std::string text = DomText(dom.out);
  for (const std::string& shown : {target + " 解析結果", exclude, dir / name,
                                   std::string("16/Jun/2000 ～ <b>17/Jun/2000</b> のアクセス")})
    EXPECT_NE(text.find(shown), std::string::npos) << shown;
}

// The chart comes beside the report without changing a byte of it, and is the same page alone
// and on standard output, where it is all that goes.
TEST(ChartOutput, TheReportStaysAsItIsAndThePageIsTheSameAlone) {
  ScratchDir dir;
  WriteBytes(dir / "week.log", WeekLog());
  for (const char* analysis : {"--all", "--main-page"}) {
    SCOPED_TRACE(analysis);
    const auto batch = [&](std::vector<std::string> outputs) {
      outputs.insert(outputs.begin(), {"--log", "week.log", analysis});
      return RunBatch(outputs, InFolder(dir.path()));
    };
    const ChildOutcome alone = batch({"--report", "alone.html"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const ChildOutcome beside =
        batch({"--report", "r.html", "--json", "r.json", "--chart", "beside.html"});
    ASSERT_EQ(beside.status, 0) << beside.err;
    EXPECT_EQ(beside.out, alone.out);
    EXPECT_EQ(ReadBytes(dir / "r.html"), ReadBytes(dir / "alone.html"));
    ASSERT_EQ(batch({"--chart", "chart.html"}).status, 0);
    EXPECT_EQ(ReadBytes(dir / "chart.html"), ReadBytes(dir / "beside.html"));
    const ChildOutcome piped = batch({"--chart", "/dev/stdout"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, ReadBytes(dir / "chart.html"));
  }
}

}  // namespace
}  // namespace kerno::test
