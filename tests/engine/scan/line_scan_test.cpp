/*
 * Tests the scan of a log line and what is read off it. ScanLine and ScanBlock find the markers
 * and yield a LineScan of offsets and flags; RequestPath and ContentName take that scan with the
 * same line and cut the path or the name out of it, while DateStamp needs the line alone.
 * ScanBlock also splits a block into lines and, in modes other than Full, may leave lines out, so
 * its results there are checked against the full scan.
 */
#include "engine/scan/line_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scan/content_name.h"

namespace kerno {
namespace {

const std::string kLine =
    "host.example.com - - [16/Jun/2000:10:00:00 +0900] \"GET /index.html HTTP/1.0\" 200 1234";

struct ScanCase {
  const char* name;
  std::string line;
  std::string exclude;
  bool hasGet;
  bool hasHttp;
  bool notFound;
  bool image;
  bool excluded;
};

TEST(ScanLine, FindsTheMarkersAsTheRunsAskForThem) {
  // An image ending counts after "GET ", even in a later field, but not in the host before it. An
  // exclude text must begin where a character begins: "\x40x" is not found in 88 40 78, where 40
  // is the second byte of a character, but is found after the two whole characters 88 9f 88 9f.
  const std::vector<ScanCase> cases = {
      {"plain request", kLine, "", true, true, false, false, false},
      {"upper-case image", "h - - [1/J/2000:1] \"GET /a.GIF HTTP/1.0\" 200 1", "", true, true,
       false, true, false},
      {"mixed-case image", "h - - [1/J/2000:1] \"GET /a.Jpg HTTP/1.0\" 200 1", "", true, true,
       false, true, false},
      {"image in a later field", "h - - [x:1] \"GET /a.html HTTP/1.0\" 200 1 \"http://r/b.gif\"",
       "", true, true, false, true, false},
      {"image only before GET", "a.gif.jp - - [x:1] \"GET /a.html HTTP/1.0\" 200 1", "", true, true,
       false, false, false},
      {"image without GET", "h - - [x:1] \"POST /a.gif HTTP/1.0\" 200 1", "", false, true, false,
       false, false},
      {"lower-case get", "h - - [x:1] \"get /a.html HTTP/1.0\" 200 1", "", false, true, false,
       false, false},
      {"404 without size", "h - - [x:1] \"GET /a.html HTTP/1.0\" 404 -", "", true, true, true,
       false, false},
      {"404 with size", "h - - [x:1] \"GET /a.html HTTP/1.0\" 404 1234", "", true, true, false,
       false, false},
      {"excluded in host", kLine, "example", true, true, false, false, true},
      {"excluded in path", kLine, "index", true, true, false, false, true},
      {"exclude is exact", kLine, "Example", true, true, false, false, false},
      {"no HTTP", "h - - [x:1] \"GET /a.html\" 200 1", "", true, false, false, false, false},
      // 0x83 0x47 is one character, so its second byte does not start "GET ".
      {"GET inside a character", "h - - \x83GET /a.html HTTP/1.0", "", false, true, false, false,
       false},
      {"GET after a whole character", "h - - \x83\x40GET /a.html HTTP/1.0", "", true, true, false,
       false, false},
      {"exclude inside a character", "h - - \x88\x40x", "\x40x", false, false, false, false, false},
      {"exclude after two characters", "h - - \x88\x9f\x88\x9f\x40x", "\x40x", false, false, false,
       false, true},
      {"lone lead byte at the end", "h - - [x:1] GET /a.html HTTP/1.0 \x81", "", true, true, false,
       false, false},
      {"markers only", " - - GET ", "", true, false, false, false, false},
      {"empty line", "", "", false, false, false, false, false},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LineScan scan = ScanLine(c.line, ScanTerms{c.exclude, {}, false});
    EXPECT_EQ(scan.get != kNoPos, c.hasGet);
    EXPECT_EQ(scan.http != kNoPos, c.hasHttp);
    EXPECT_EQ(scan.notFound, c.notFound);
    EXPECT_EQ(scan.image, c.image);
    EXPECT_EQ(scan.excluded, c.excluded);
  }
}

TEST(ScanLine, PositionsAreThoseOfTheFirstOccurrence) {
  const std::string line = "a - - b - - \"GET /x HTTP/1.0\" GET /y HTTP/1.1";
  const LineScan scan = ScanLine(line, {});
  // hostEnd is the offset of the first " - - ", so the host is the one byte "a", and the second
  // marker changes nothing.
  EXPECT_EQ(scan.hostEnd, 1u);
  EXPECT_EQ(scan.get, line.find("GET "));
  EXPECT_EQ(scan.http, line.find(" HTTP/"));
}

TEST(ScanLine, SearchTextIsExactAndAnywhere) {
  auto searched = [](const std::string& line, const std::string& text) {
    return ScanLine(line, ScanTerms{{}, text, false}).searched;
  };
  EXPECT_TRUE(searched(kLine, "/index.html"));
  EXPECT_FALSE(searched(kLine, "/Index.html"));
  EXPECT_TRUE(searched(kLine, "example"));  // in the host
  EXPECT_TRUE(searched("h - - [x:1] \"GET / HTTP/1.0\" 200 1", " / "));
  EXPECT_TRUE(searched("h - - [x:1] \"POST / HTTP/1.0\" 200 1", " / "));
  EXPECT_FALSE(ScanLine(kLine, ScanTerms{{}, "/index.html", true}).searched);
}

// The path starts right after "GET " and ends at " HTTP/", so with just two spaces between GET and
// HTTP the markers touch and the path is empty. It is also empty when " HTTP/" is missing or comes
// first.
TEST(RequestPath, IsTheTextBetweenGetAndHttp) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"h - - [x:1] \"GET / HTTP/1.0\" 200 1", "/"},
      {"h - - [x:1] \"GET /docs/ HTTP/1.0\" 200 1", "/docs/"},
      {"h - - [x:1] \"GET /a.cgi?x=1&y=2 HTTP/1.0\" 200 1", "/a.cgi?x=1&y=2"},
      {"h - - [x:1] \"GET  HTTP/1.0\" 200 1", ""},
      {"h - - [x:1] \"GET /a.html\" 200 1", ""},
      {"h HTTP/ - - [x:1] \"GET /a.html\" 200 1", ""},  // " HTTP/" before "GET "
  };
  for (const auto& [line, path] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(RequestPath(line, ScanLine(line, {})), path);
  }
}

TEST(ContentName, MainPageDottedPathsOrNothing) {
  auto name = [](const std::string& line) {
    return std::string(ContentName(line, ScanLine(line, {})));
  };
  // The path "/" has no dot, yet it gets a fixed name, which starts with a space where a path
  // starts with "/". Other paths need a dot somewhere, be it in a directory or a query, to have a
  // name.
  EXPECT_EQ(name("h - - [x:1] \"GET / HTTP/1.0\" 200 1"),
            " \x83\x81\x83\x43\x83\x93\x83\x79\x81\x5b\x83\x57");
  EXPECT_EQ(name("h - - [x:1] \"GET /docs/ HTTP/1.0\" 200 1"), "");
  EXPECT_EQ(name("h - - [x:1] \"GET /cgi-bin/count HTTP/1.0\" 200 1"), "");
  EXPECT_EQ(name("h - - [x:1] \"GET /cgi-bin/count.cgi?id=1 HTTP/1.0\" 200 1"),
            "/cgi-bin/count.cgi?id=1");
  EXPECT_EQ(name("h - - [x:1] \"GET /v1.2/ HTTP/1.0\" 200 1"), "/v1.2/");
}

// Paths of every length around the 32 bytes that are searched at once and past them, with
// their only dot at each end, or none while the line holds dots right after the path, on
// lines that go on after the request and on lines that end with its " HTTP/".
TEST(ContentName, TheDotIsLookedForInThePathAlone) {
  // The length starts at 2 because path[1] is overwritten below. At 31 the dot of path + "." is
  // the 32nd byte, the last of the first 32; at 32 it is the 33rd.
  for (std::size_t length = 2; length <= 40; ++length) {
    for (const std::string& tail :
         {std::string(" HTTP/1.0\" 200 1 ..........................."), std::string(" HTTP/")}) {
      std::string path = "/" + std::string(length - 1, 'p');
      SCOPED_TRACE(testing::Message() << "length " << length << " tail '" << tail << "'");
      auto name = [&](const std::string& p) {
        const std::string line = "h - - [x:1] \"GET " + p + tail;
        return std::string(ContentName(line, ScanLine(line, {})));
      };
      EXPECT_EQ(name(path + "."), path + ".");
      EXPECT_EQ(name(path), "");
      path[1] = '.';
      EXPECT_EQ(name(path), path);
    }
  }
}

TEST(DateStamp, IsTheDayPartOfTheTimeStamp) {
  // DateStamp skips the marker and one character more, then takes what comes before the next ":";
  // without a colon there is no stamp. It counts characters: five two-byte ones fill ten bytes,
  // and "xy" starts at the sixth. One literal is split in two because "\x40" would otherwise take
  // in the digits 16 that follow it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kLine, "16/Jun/2000"},
      {"h - - (16/Jun/2000:10:00:00 +0900]", "16/Jun/2000"},  // the "[" is not tested
      {"h - - [:10:00:00", ""},                               // ":" right at the start
      {"h - - [16/Jun/2000 no colon", ""},
      {"h - - [", ""},
      {"h - - ", ""},
      {"abcdefgh:ij", "fgh"},  // no " - - ": from the sixth character
      {"\x83\x40\x83\x40\x83\x40\x83\x40\x83\x40xy:z", "xy"},  // characters, not bytes
      {"h - - \x83\x40"
       "16/Jun/2000:1",
       "16/Jun/2000"},  // a two-byte character skipped
      {"", ""},
  };
  for (const auto& [line, stamp] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(DateStamp(line), stamp);
  }
}

// The line texts ScanBlock finds in `text`, each line without its end.
std::vector<std::string> BlockLines(const std::string& text) {
  // The end passed below stops before the padding, so no line may include any of it.
  std::string padded = text + std::string(kScanPadding, '\0');
  std::vector<std::string> lines;
  ScanBlock<ScanMode::Full>(
      padded.data(), padded.data() + text.size(), {},
      [&](std::string_view line, const LineScan&) { lines.emplace_back(line); });
  return lines;
}

TEST(ScanBlock, AcceptsEveryKindOfLineEnd) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(BlockLines(""), Lines{});
  EXPECT_EQ(BlockLines("a"), Lines{"a"});
  EXPECT_EQ(BlockLines("a\n"), Lines{"a"});
  EXPECT_EQ(BlockLines("a\r\nb\rc\nd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(BlockLines("\n\n"), (Lines{"", ""}));
  // The first "\r" ends "a" and "\r\n" ends an empty line. In "\n\r" below, the two bytes are
  // separate ends, which gives an empty line too.
  EXPECT_EQ(BlockLines("a\r\r\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(BlockLines("a\n\rb"), (Lines{"a", "", "b"}));
  const std::string longLine(1000, 'x');
  EXPECT_EQ(BlockLines(longLine + "\r" + longLine), (Lines{longLine, longLine}));
}

TEST(ScanBlock, ReadersSkipOnlyLinesThatCannotCount) {
  // Every early exit of a reader must agree with the full scan of the same line.
  const std::vector<std::string> lines = {
      kLine,
      "h - - [x:1] \"GET /a.gif HTTP/1.0\" 200 1\r",
      "h - - [x:1] \"GET /a.html HTTP/1.0\" 404 - \rGET /b.html HTTP/1.0",
      "h - - [x:1] \"GET /a.html HTTP/1.0\" 200 1 example\r\nGET /c.html HTTP/1.0",
      "h.example.jp - - [x:1] \"GET / HTTP/1.0\" 200 1",
  };
  // Each string gets a "\n", which joins the "\r" at the end of the second one into a single line
  // end. The third and fourth hold a line end inside, so the five strings make seven lines.
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  const ScanTerms terms{"example.com", "html", false};
  std::string padded = text + std::string(kScanPadding, '\0');
  // The mode comes in as the type of an integral_constant, since the value of a lambda's parameter
  // cannot serve as a template argument but a constant of its type can.
  auto collect = [&](auto mode) {
    std::vector<std::string> kept;
    ScanBlock<decltype(mode)::value>(padded.data(), padded.data() + text.size(), terms,
                                     [&](std::string_view line, const LineScan& scan) {
                                       // notFound, image and excluded are not tested here, so the
                                       // reader itself has to hold such lines back. The 404 line
                                       // and the ".gif" line both have names and would show up in
                                       // the AllContents list if they were handed over with their
                                       // markers.
                                       if (!ContentName(line, scan).empty() || scan.searched)
                                         kept.emplace_back(line);
                                     });
    return kept;
  };
  std::vector<std::string> allContents, single;
  ScanBlock<ScanMode::Full>(padded.data(), padded.data() + text.size(), terms,
                            [&](std::string_view line, const LineScan& scan) {
                              if (scan.excluded) return;
                              if (!scan.notFound && !scan.image && !ContentName(line, scan).empty())
                                allContents.emplace_back(line);
                              // The search takes 404 lines too, so the first line of the third
                              // string is in this list and not in the other.
                              if (scan.searched) single.emplace_back(line);
                            });
  EXPECT_EQ(collect(std::integral_constant<ScanMode, ScanMode::AllContents>{}), allContents);
  EXPECT_EQ(collect(std::integral_constant<ScanMode, ScanMode::SingleContent>{}), single);
  // These are /b.html, /a.html, /c.html and the main page. kLine is excluded by "example.com"; the
  // other two drop out as an image and a 404.
  EXPECT_EQ(allContents.size(), 4u);
}

}  // namespace
}  // namespace kerno
