/*
 * Checks that ScanLongLine, given a line piece by piece, yields the same facts as ScanBlock, given
 * the same line whole. LineInPieces plays the source: it hands out pieces in order and fails the
 * test when the scan keeps wrong bytes or rereads bytes of a stream that it has not kept.
 * ExpectAsWhole runs both scans and compares their flags, stamp, host key, time, name and path as
 * far as the mode uses them. The tests feed it short tricky lines cut at every place, terms that
 * match nothing, and lines of megabytes in random pieces.
 */
#include "engine/scan/long_line_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/content_name.h"
#include "engine/scan/host_key.h"
#include "engine/scan/time_stamp.h"

namespace kerno {
namespace {

// A line handed over in the pieces that end at `cuts`, each copied into a buffer of its own with
// padding that holds markers, which must never be taken as part of the line. As a stream, a
// byte can be read again only once kept, and each byte kept must be the line's.
class LineInPieces : public LongLine {
 public:
  // Only a view of the line is held, so the caller's string must outlive this object. The cuts
  // must be in ascending order, because Next() walks them once from front to back.
  LineInPieces(std::string_view line, std::vector<std::size_t> cuts, bool stream)
      : line_(line), cuts_(std::move(cuts)), stream_(stream), kept_(line.size(), false) {
    // The line's end serves as the last cut, so the bytes after the last given cut are handed out
    // too.
    cuts_.push_back(line.size());
  }

  // An empty piece means the end of the line, so cuts that would give one are skipped. With cuts
  // {0, 5} the first piece is bytes 0 to 4, since 0 is not past the start.
  std::string_view Next() override {
    while (next_ < cuts_.size() && cuts_[next_] <= at_) ++next_;
    if (next_ == cuts_.size()) return {};
    const std::size_t to = cuts_[next_++];
    // The buffer is reused, so a piece is valid only until the next call. A scan that needs
    // earlier bytes again has to ask for them through Reread().
    buffer_.assign(line_.substr(at_, to - at_));
    const std::size_t size = buffer_.size();
    while (buffer_.size() < size + kScanPadding) buffer_ += " - - GET .gif: 404 - HTTP/";
    // The view is made after the padding is appended, because growing the buffer may move its
    // bytes. Its length is the size from before the padding.
    const std::string_view piece(buffer_.data(), size);
    // Moved on before the piece is returned, so that Keep() accepts bytes of the piece the scan is
    // working on.
    at_ = to;
    return piece;
  }
  bool NeedsKeep() const override { return stream_; }
  void Keep(std::uint64_t at, std::string_view bytes) override {
    EXPECT_LE(at + bytes.size(), at_) << "kept bytes not yet given";
    EXPECT_EQ(bytes, line_.substr(at, bytes.size())) << "kept bytes that are not the line's";
    for (std::size_t i = 0; i < bytes.size(); ++i) kept_[at + i] = true;
    // Counts every call in full, so bytes kept twice count twice, although kept_ marks them once.
    keptBytes_ += bytes.size();
  }
  // A failed ASSERT returns from here at once and leaves the rest of `into` unwritten. For a file
  // only the line's end limits what can be read, while a stream also needs each byte marked by
  // Keep().
  void Reread(std::uint64_t at, char* into, std::size_t n) override {
    ASSERT_LE(at + n, line_.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (stream_) {
        ASSERT_TRUE(kept_[at + i]) << "byte " << at + i << " read again, never kept";
      }
      into[i] = line_[at + i];
    }
  }

  std::uint64_t keptBytes() const { return keptBytes_; }

 private:
  std::string_view line_;
  std::vector<std::size_t> cuts_;
  bool stream_;
  std::vector<bool> kept_;
  std::size_t next_ = 0;
  std::size_t at_ = 0;
  std::string buffer_;
  std::uint64_t keptBytes_ = 0;
};

// Gives the reference result. It stays empty when ScanBlock hands over no line, which is what
// `countable` is compared with. The padded copy is gone on return, so callers apply the positions
// in the scan to their own line.
template <ScanMode kMode>
std::optional<LineScan> WholeLineScan(std::string_view line, const ScanTerms& terms) {
  std::string padded(line);
  // The end passed to ScanBlock lies before these NULs, so they are readable but not part of the
  // line.
  padded.append(kScanPadding, '\0');
  std::optional<LineScan> handed;
  ScanBlock<kMode>(padded.data(), padded.data() + line.size(), terms,
                   [&](std::string_view, const LineScan& scan) { handed = scan; });
  return handed;
}

// ScanBlock takes its mode as a template argument and ScanLongLine as a value, so the switch lets
// both be run from one loop over the modes.
std::optional<LineScan> WholeLineScan(ScanMode mode, std::string_view line,
                                      const ScanTerms& terms) {
  switch (mode) {
    case ScanMode::Full:
      return WholeLineScan<ScanMode::Full>(line, terms);
    case ScanMode::SingleContent:
      return WholeLineScan<ScanMode::SingleContent>(line, terms);
    case ScanMode::AllContents:
      return WholeLineScan<ScanMode::AllContents>(line, terms);
    case ScanMode::Catalogue:
      return WholeLineScan<ScanMode::Catalogue>(line, terms);
  }
  return std::nullopt;
}

constexpr ScanMode kModes[] = {ScanMode::Full, ScanMode::SingleContent, ScanMode::AllContents,
                               ScanMode::Catalogue};

// What the tallies and the stamps take of the line, streamed in the given pieces, is what they
// take of it whole.
void ExpectAsWhole(ScanMode mode, const std::string& line, const ScanTerms& terms,
                   const std::vector<std::size_t>& cuts, bool stream, std::size_t held) {
  LineInPieces pieces(line, cuts, stream);
  const CompactLine c = ScanLongLine(mode, pieces, terms, held);
  const std::optional<LineScan> whole = WholeLineScan(mode, line, terms);
  // Compared before the early return, because the stamp must agree even for a line that does not
  // count.
  EXPECT_EQ(c.stamp, DateStamp(line));
  // This has to be an ASSERT: going on after a mismatch could read an empty optional below.
  ASSERT_EQ(c.countable, whole.has_value());
  if (!whole) return;
  const LineScan& w = *whole;
  EXPECT_EQ(c.scan.notFound, w.notFound);
  EXPECT_EQ(c.scan.image, w.image);
  EXPECT_EQ(c.scan.excluded, w.excluded);
  EXPECT_EQ(c.scan.searched, w.searched);
  // The positions in `c.scan` refer to `c.text` and those in `w` to the whole line, so they may
  // differ. Only whether each marker was found can be compared directly; the texts they lead to
  // are compared further down.
  EXPECT_EQ(c.scan.hostEnd == kNoPos, w.hostEnd == kNoPos);
  EXPECT_EQ(c.scan.get == kNoPos, w.get == kNoPos);
  EXPECT_EQ(c.scan.http == kNoPos, w.http == kNoPos);
  const std::string_view name = ContentName(line, w);
  // The host key where a share would make one.
  if (mode == ScanMode::Full || (mode == ScanMode::SingleContent && w.searched) ||
      (mode == ScanMode::AllContents && !name.empty())) {
    EXPECT_EQ(MakeHostKey(c.text, c.scan.hostEnd), MakeHostKey(line, w.hostEnd));
    EXPECT_EQ(ReadLineTime(c.text, c.scan.hostEnd), ReadLineTime(line, w.hostEnd));
  }
  // The name is not compared in SingleContent mode, where `searched`, checked above, has to agree
  // instead.
  if (mode != ScanMode::SingleContent) {
    EXPECT_EQ(ContentName(c.text, c.scan), name);
  }
  if (mode == ScanMode::Full) {
    EXPECT_EQ(RequestPath(c.text, c.scan), RequestPath(line, w));
  }
}

// One line with the texts to exclude and to search for. There is no expected result here, since
// the scan of the whole line supplies it.
struct LineCase {
  const char* name;
  std::string line;
  std::string exclude;
  std::string search;
};

// The rows with runs of 0x81 turn on how bytes pair up in CP932. After five of them, two pairs
// form and the fifth takes the G of GET as its second byte, so the first GET standing on its own
// is the one before /b.html. After six, three pairs form and the G is free.
const std::vector<LineCase>& Cases() {
  // Some literals are split after \x40 because a hex escape swallows every hex digit that follows,
  // and the next character is a digit.
  static const std::vector<LineCase> cases = {
      {"a request", "a.b.c - - [16/Jun/2000:10:00:00 +0900] \"GET /i.html HTTP/1.0\" 200 1", "",
       "/i.html"},
      {"five labels", "w.x.y.z.example - - [1/J/2000:1] \"GET /a.b HTTP/1.0\" 200 1", "zz", "y."},
      {"no dot in the host", "localhost - - [1/J/2000:1] \"GET / HTTP/1.0\" 200 1", "", "GET"},
      {"a host ending in a dot", "a.b.c. - - [x:1] \"GET /a.html HTTP/1.0\" 200 1", "", "c."},
      {"dots in a row", "..a...b.. - - [x:1] \"GET /q?x.y HTTP/1.0\" 200 1", "", ".."},
      {"an empty host", " - - [x:1] \"GET /a.html HTTP/1.0\" 200 1", "", "a"},
      {"two markers", "a.b - - c.d - - [x:1] \"GET /a.html HTTP/1.0\" 200 1", "", "c.d"},
      {"no marker", "no.marker.here.at.all [12/Jan/2000:1] GET /a.html HTTP/1.0", "", "here"},
      {"no colon", "a.b.c - - [12/Jan/2000] \"GET /a.html HTTP/1.0\" 200 1", "", "Jan"},
      {"a colon right after the bracket", "a.b.c - - [:1] GET /x.y HTTP/1.0", "", ":"},
      {"the line ends after the marker", "a.b.c - - ", "", "c -"},
      {"the line ends a byte after it", "a.b.c - - [", "", "["},
      {"a two-byte character after the marker",
       "a.b - - \x83\x40"
       "1/J/2000:1 GET /a.b HTTP/",
       "", "\x40"},
      {"a lead byte last after the marker", "a.b - - \x83", "", "\x83"},
      {"a short line without a marker", "abcdefg:h", "", "fg"},
      {"two-byte characters at its start", "\x83\x40\x83\x40\x83\x40\x83\x40\x83\x40xy:z", "",
       "\x40x"},
      {"the main page", "a.b.c - - [1/J/2000:1] \"GET / HTTP/1.0\" 200 1", "", " / "},
      {"a path without a dot", "a.b.c - - [x:1] \"GET /docs/ HTTP/1.0\" 200 1", "", "docs"},
      {"an empty path", "a.b.c - - [x:1] \"GET  HTTP/1.0\" 200 1", "", "x"},
      {"HTTP inside GET", "a.b.c - - [x:1] \"GET HTTP/1.0\" 200 1", "", "x"},
      {"HTTP before GET", "a HTTP/.b.c - - [x:1] \"GET /a.html\" 200 1", "", "a"},
      {"no HTTP", "a.b.c - - [x:1] \"GET /a.html\" 200 1", "", "a"},
      {"an image", "a.b.c - - [x:1] \"GET /a.GiF HTTP/1.0\" 200 1", "", "GiF"},
      {"an image in a later field", "a.b - - [x:1] \"GET /a.htm HTTP/1.0\" 200 1 \"/b.jpg\"", "",
       "x"},
      {"an image before GET", "a.jpg.b - - [x:1] \"GET /a.htm HTTP/1.0\" 200 1", "", "x"},
      {"404 without a size", "a.b.c - - [x:1] \"GET /a.html HTTP/1.0\" 404 -", "", "404"},
      {"404 with a size", "a.b.c - - [x:1] \"GET /a.html HTTP/1.0\" 404 12", "", "404"},
      {"excluded", "a.example.com - - [x:1] \"GET /a.html HTTP/1.0\" 200 1", "example.co", "a"},
      {"GET inside a character", "a.b - - \x83GET /a.html HTTP/1.0", "", "GET"},
      {"GET after a whole character", "a.b - - \x83\x40GET /a.html HTTP/1.0", "", "GET"},
      {"GET after an odd run of lead bytes",
       "a.b - - \x81\x81\x81\x81\x81GET /a.html GET /b.html HTTP/1.0", "\x81G", "\x81\x81G"},
      {"GET after an even run of lead bytes",
       "a.b - - \x81\x81\x81\x81\x81\x81GET /a.html HTTP/1.0", "\x81G", "\x81\x81G"},
      {"texts longer than a marker",
       "aa.bb.cc - - [1/J/2000:1] \"GET /a-long-name.html HTTP/1.0\" 200 1", "/a-long-name.htmlx",
       "/a-long-name.html HTTP/1.0\" 200"},
      {"a stamp cut short", "a.b.c - - [16/Jun/2000:10:00:00 +090", "", "a"},
      {"a stamp that is not one", "a.b - - [16/Jun/2000:10:00:00 +0900 \"GET /a.b HTTP/", "", "a"},
      {"a stamp after a second marker", "a.b - - x - - [16/Jun/2000:10:00:00 +0900] GET /a.b HTTP/",
       "", "x"},
      {"two-byte texts", "a.b - - \x88\x9f\x88\x9f\x40x GET /\x88\x9f.h HTTP/", "\x9f\x40",
       "\x88\x9f\x40"},
  };
  return cases;
}

// Every case cut in two at every place, then in pieces of a byte each, in every mode, from a
// file and from a stream, holding parts in memory or (held 0 and 3) outside it at once.
TEST(ScanLongLine, GivesWhatTheWholeLineGivesWhereverThePiecesEnd) {
  for (const LineCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const ScanTerms terms{c.exclude, c.search, false};
    // Starts with one split that has no cuts, which is the line in a single piece. The 9 bytes of
    // "abcdefg:h" give 10 splits: that one, 8 cuts in two, and one of single bytes. Over 4 modes,
    // 2 sources and 3 values of `held` they make 240 comparisons.
    std::vector<std::vector<std::size_t>> splits = {{}};
    std::vector<std::size_t> bytes;
    for (std::size_t cut = 1; cut < c.line.size(); ++cut) {
      splits.push_back({cut});
      bytes.push_back(cut);
    }
    splits.push_back(bytes);
    for (const ScanMode mode : kModes) {
      for (const std::vector<std::size_t>& cuts : splits) {
        for (const bool stream : {false, true}) {
          for (const std::size_t held : {std::size_t{0}, std::size_t{3}, kHeldInMemory}) {
            SCOPED_TRACE(::testing::Message()
                         << "mode " << static_cast<int>(mode) << ", " << cuts.size() + 1
                         << " pieces from " << (cuts.empty() ? 0 : cuts[0]) << ", "
                         << (stream ? "stream" : "file") << ", held " << held);
            ExpectAsWhole(mode, c.line, terms, cuts, stream, held);
          }
        }
      }
    }
  }
}

// A search that cannot match (a typed text CP932 lacks) and no texts at all.
TEST(ScanLongLine, TermsThatMatchNothing) {
  const std::string line = "a.b.c - - [1/J/2000:1] \"GET /a.html HTTP/1.0\" 200 1";
  for (const ScanMode mode : kModes) {
    // The text "a.b" does begin the line, so only the `true` beside it keeps it from being found.
    // The cut at 7 falls inside the first " - - ", and those at 20 and 21 leave a piece of one
    // byte right after the colon.
    for (const ScanTerms& terms : {ScanTerms{}, ScanTerms{"", "a.b", true}}) {
      ExpectAsWhole(mode, line, terms, {7, 20, 21}, true, 0);
    }
  }
}

// Lines of megabytes: a filler in each place a name can take, and markers on both sides of
// it, in random pieces, from a file and from a stream; a stream keeps only what may still
// become a name.
TEST(ScanLongLine, FillersOfMegabytes) {
  const std::string filler(3u << 20, 'x');
  const std::string zeros(3u << 20, '\0');
  // In "a long host before its key" the filler belongs to the fourth label from the end, so the
  // key is just "2.3.4", found after 3 MiB. The 1u << 20 lead bytes are an even number, so they
  // pair up and leave GET on its own.
  const std::vector<std::pair<const char*, std::string>> lines = {
      {"a long agent", "a.b.c - - [1/J/2000:1] \"GET /a.html HTTP/1.0\" 200 1 \"" + filler + "\""},
      {"a long host key", "a.b." + filler + " - - [1/J/2000:1] \"GET /a.html HTTP/1.0\" 200 1"},
      {"a long host before a stamp",
       "a.b." + filler + " - - [29/Feb/2024:23:59:59 -0500] \"GET /a.html HTTP/1.0\" 200 1"},
      {"a long host before its key", filler + "1.2.3.4 - - [1/J/2000:1] \"GET /a.b HTTP/1.0\" 2"},
      {"NULs before a line", zeros + "1.2.3.4 - - [1/J/2000:1] \"GET /a.html HTTP/1.0\" 200 1"},
      {"a long path", "a.b.c - - [1/J/2000:1] \"GET /" + filler + ".html HTTP/1.0\" 200 1"},
      {"a long stamp", "a.b.c - - [" + filler + ":1] \"GET /a.html HTTP/1.0\" 200 1"},
      {"a long stamp without a marker", "a.b.c [" + filler + ":1] \"GET /a.html HTTP/1.0\" 2"},
      {"no colon, no marker", filler + " GET /a.html HTTP/1.0 " + filler},
      {"an image far on", "a.b.c - - [1/J/2000:1] \"GET /a.html HTTP/1.0\" " + filler + ".jpG"},
      {"lead bytes before GET", "a.b - - " + std::string(1u << 20, '\x81') + "GET /a.b HTTP/"},
  };
  // The fixed seed gives the same cuts on every run, so a failure can be repeated.
  std::mt19937 random(5);
  for (const auto& [name, line] : lines) {
    SCOPED_TRACE(name);
    std::vector<std::size_t> cuts;
    // Steps are 1 to 307200 bytes, so a line of 3 MiB is cut at least ten times. The first cut is
    // 0, which Next() skips.
    for (std::size_t at = 0; at < line.size(); at += 1 + random() % (300u << 10))
      cuts.push_back(at);
    for (const ScanMode mode : kModes) {
      for (const bool stream : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << static_cast<int>(mode) << ", " << (stream ? "stream" : "file"));
        const ScanTerms terms{"zz", "a.html", false};
        ExpectAsWhole(mode, line, terms, cuts, stream, kHeldInMemory);
        if (mode == ScanMode::AllContents && stream) {
          // The source inside ExpectAsWhole is out of reach and a source gives its line only once,
          // so counting the kept bytes takes a new one and another scan.
          LineInPieces pieces(line, cuts, stream);
          ScanLongLine(mode, pieces, terms);
          // Only parts that can still become names are kept, each no longer than the line.
          EXPECT_LE(pieces.keptBytes(), 2 * line.size());
        }
      }
    }
  }
}

}  // namespace
}  // namespace kerno
