// Fuzzes the line scan, the day stamp, the host key and the content name on arbitrary bytes
// with arbitrary excluded and searched texts, against the character-by-character model, and
// checks that every reader's block scan, on the AVX2 and on the SSE2 path, agrees with the
// full scan. Each line is also scanned as a long line that streams, in pieces of 1 to 16 bytes
// chosen by the flag byte, from a file and from a stream, its parts held in memory or outside
// it (flag bits 2-3): its flags, names and stamp must be the model's.
//
// Input: a flag byte (taken from the end), the excluded text, the searched text (each ended
// by a backslash and one more byte, as FuzzedDataProvider reads strings), when flag bit 1 is
// set the kScanPadding bytes that follow the block, then the block of lines.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/scan/content_name.h"
#include "engine/scan/host_key.h"
#include "engine/scan/line_scan.h"
#include "engine/scan/long_line_scan.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/reference_scan.h"

namespace kerno::fuzz {
namespace {

std::string WithoutLineEnds(std::string text) {
  std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
  return text;
}

std::string Position(std::size_t p) {
  return p == kNoPos ? "none" : std::to_string(p);
}

std::string Describe(std::string_view line, const LineScan& s) {
  return "line \"" + Visible(line) + "\": hostEnd " + Position(s.hostEnd) + ", get " +
         Position(s.get) + ", http " + Position(s.http) + ", notFound " +
         std::to_string(s.notFound) + ", image " + std::to_string(s.image) + ", excluded " +
         std::to_string(s.excluded) + ", searched " + std::to_string(s.searched);
}

// The fields a reader of `mode` uses; the others may be left unsearched by its early exits.
bool SameFields(ScanMode mode, const LineScan& a, const LineScan& b) {
  const bool host = a.hostEnd == b.hostEnd;
  const bool request = a.get == b.get && a.http == b.http && a.notFound == b.notFound &&
                       (a.get == kNoPos || a.image == b.image);
  switch (mode) {
    case ScanMode::Full:
      return host && request && a.excluded == b.excluded && a.searched == b.searched;
    case ScanMode::SingleContent:
      return host && a.excluded == b.excluded && a.searched == b.searched;
    case ScanMode::AllContents:
      return host && request && a.excluded == b.excluded;
    case ScanMode::Catalogue:
      return request;
  }
  return false;
}

// Whether a reader of `mode` counts the line, by the model's fields.
bool Counts(ScanMode mode, std::string_view line, const LineScan& s) {
  const bool content =
      s.get != kNoPos && !s.notFound && !s.image && !ReferenceContentName(line, s).empty();
  switch (mode) {
    case ScanMode::Full:
      return true;
    case ScanMode::SingleContent:
      return s.searched && !s.excluded;
    case ScanMode::AllContents:
      return content && !s.excluded;
    case ScanMode::Catalogue:
      return content;
  }
  return false;
}

void CheckLine(std::string_view line, const ScanTerms& terms, const LineScan& expected) {
  const LineScan got = ScanLine(line, terms);
  Require(SameFields(ScanMode::Full, got, expected), "ScanLine differs from the model",
          "got " + Describe(line, got) + "\n  want " + Describe(line, expected));

  const std::string stamp = ReferenceDateStamp(line);
  Require(DateStamp(line) == stamp, "DateStamp differs from the model",
          "line \"" + Visible(line) + "\": got \"" + Visible(DateStamp(line)) + "\", want \"" +
              Visible(stamp) + "\"");

  const std::string key = ReferenceHostKey(line, expected.hostEnd);
  const std::string_view gotKey = MakeHostKey(line, expected.hostEnd);
  Require(gotKey == key, "MakeHostKey differs from the model",
          "line \"" + Visible(line) + "\": got \"" + Visible(gotKey) + "\", want \"" +
              Visible(key) + "\"");
  Require(MakeHostKey(line, kNoPos).empty(), "MakeHostKey gives a key without a host marker");

  const std::string name = ReferenceContentName(line, expected);
  const std::string_view gotName = ContentName(line, expected);
  Require(gotName == name, "ContentName differs from the model",
          "line \"" + Visible(line) + "\": got \"" + Visible(gotName) + "\", want \"" +
              Visible(name) + "\"");
}

// The block scans of the processors: the processor's own path (AVX2 here when it has it), the
// SSE2 path of x86 processors without AVX2, the path on 64-bit words of all others.
enum class ScanPath { Own, Sse2, Words };

// The block scan of one reader on one path.
template <ScanMode kMode, ScanPath kPath>
void CheckBlock(const char* begin, const char* end, const ScanTerms& terms,
                const std::vector<std::string_view>& lines, const std::vector<LineScan>& expected) {
  std::size_t next = 0;  // the first line the scan may still hand over
  auto scanBlock = [&](auto&& onLine) {
#if KERNO_SCAN_X86
    if constexpr (kPath == ScanPath::Sse2) return ScanBlockSse2<kMode>(begin, end, terms, onLine);
#endif
    if constexpr (kPath == ScanPath::Words) return ScanBlockWords<kMode>(begin, end, terms, onLine);
    return ScanBlock<kMode>(begin, end, terms, onLine);
  };
  const BlockEnds ends = scanBlock([&](std::string_view line, const LineScan& scan) {
    while (next < lines.size() && lines[next].data() != line.data()) {
      Require(!Counts(kMode, lines[next], expected[next]),
              "a block scan skipped a line that its reader counts",
              Describe(lines[next], expected[next]));
      ++next;
    }
    Require(next < lines.size() && lines[next].size() == line.size(),
            "a block scan handed over a line that the text does not hold",
            "\"" + Visible(line) + "\"");
    Require(SameFields(kMode, scan, expected[next]), "a block scan differs from the model",
            "got " + Describe(line, scan) + "\n  want " + Describe(line, expected[next]));
    ++next;
  });
  for (; next < lines.size(); ++next)
    Require(!Counts(kMode, lines[next], expected[next]),
            "a block scan skipped a line that its reader counts",
            Describe(lines[next], expected[next]));
  Require(ends.any == !lines.empty(), "BlockEnds.any is wrong");
  if (!lines.empty()) {
    Require(ends.first.data() == lines.front().data() && ends.first.size() == lines.front().size(),
            "BlockEnds.first is not the first line", Visible(ends.first));
    Require(ends.last.data() == lines.back().data() && ends.last.size() == lines.back().size(),
            "BlockEnds.last is not the last line", Visible(ends.last));
  }
}

// A line handed over in pieces, each in a buffer of its own followed by its padding; as a
// stream, only the bytes kept can be read again.
class Pieces : public LongLine {
 public:
  Pieces(std::string_view line, std::uint32_t seed, bool stream)
      : line_(line), random_(seed), stream_(stream), kept_(line.size(), false) {}
  std::string_view Next() override {
    if (at_ >= line_.size()) return {};
    const std::size_t n = std::min<std::size_t>(line_.size() - at_, 1 + random_() % 16);
    buffer_.assign(n + kScanPadding, ':');
    std::copy_n(line_.data() + at_, n, buffer_.begin());
    at_ += n;
    return std::string_view(buffer_.data(), n);
  }
  bool NeedsKeep() const override { return stream_; }
  void Keep(std::uint64_t at, std::string_view bytes) override {
    Require(at + bytes.size() <= at_ && bytes == line_.substr(at, bytes.size()),
            "a long line's scan kept bytes that are not the line's");
    for (std::size_t i = 0; i < bytes.size(); ++i) kept_[at + i] = true;
  }
  void Reread(std::uint64_t at, char* into, std::size_t n) override {
    Require(at + n <= at_, "a long line's scan read again bytes not yet given");
    for (std::size_t i = 0; i < n; ++i) {
      Require(!stream_ || kept_[at + i], "a long line's scan read again bytes it did not keep");
      into[i] = line_[at + i];
    }
  }

 private:
  std::string_view line_;
  std::minstd_rand random_;
  bool stream_;
  std::vector<bool> kept_;
  std::size_t at_ = 0;
  std::vector<char> buffer_;
};

void CheckLongLine(ScanMode mode, std::string_view line, const ScanTerms& terms,
                   const LineScan& expected, std::uint32_t seed, std::size_t held) {
  for (const bool stream : {false, true}) {
    Pieces pieces(line, seed, stream);
    const CompactLine c = ScanLongLine(mode, pieces, terms, held);
    const std::string stamp = ReferenceDateStamp(line);
    Require(c.stamp == stamp, "a long line's stamp differs from the model",
            "line \"" + Visible(line) + "\": got \"" + Visible(c.stamp) + "\"");
    const bool counts = Counts(mode, line, expected);
    Require(c.countable || !counts, "a long line's scan skipped a line that its reader counts",
            Describe(line, expected));
    if (!c.countable) continue;
    const bool request = mode != ScanMode::SingleContent;
    Require(c.scan.notFound == (request && expected.notFound) &&
                (c.scan.get == kNoPos) == (!request || expected.get == kNoPos) &&
                (c.scan.get == kNoPos || c.scan.image == expected.image) &&
                c.scan.excluded == (mode != ScanMode::Catalogue && expected.excluded) &&
                c.scan.searched == ((mode == ScanMode::Full || mode == ScanMode::SingleContent) &&
                                    expected.searched),
            "a long line's flags differ from the model", Describe(line, expected));
    if (!counts) continue;
    const std::string name = ReferenceContentName(line, expected);
    if (request) {
      Require(ContentName(c.text, c.scan) == name, "a long line's content differs from the model",
              "line \"" + Visible(line) + "\": got \"" + Visible(ContentName(c.text, c.scan)) +
                  "\", want \"" + Visible(name) + "\"");
    }
    if (mode != ScanMode::Catalogue) {
      const std::string key = ReferenceHostKey(line, expected.hostEnd);
      Require(MakeHostKey(c.text, c.scan.hostEnd) == key,
              "a long line's host key differs from the model",
              "line \"" + Visible(line) + "\": got \"" +
                  Visible(MakeHostKey(c.text, c.scan.hostEnd)) + "\", want \"" + Visible(key) +
                  "\"");
    }
  }
}

}  // namespace
}  // namespace kerno::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kerno;
  using namespace kerno::fuzz;
  FuzzedDataProvider input(data, size);
  const std::uint8_t flags = input.ConsumeIntegral<std::uint8_t>();
  // The runs never hand the scan a text that holds a line end: no line holds one, so they
  // make such a text match nothing before scanning (a run's fuzz target covers that).
  const std::string exclude = WithoutLineEnds(input.ConsumeRandomLengthString(64));
  const std::string search = WithoutLineEnds(input.ConsumeRandomLengthString(64));
  std::string padding(kScanPadding, '\0');
  if (flags & 2) {
    const std::string chosen = input.ConsumeBytesAsString(kScanPadding);
    padding.replace(0, chosen.size(), chosen);
  }
  const std::string text = input.ConsumeRemainingBytesAsString();

  ScanTerms terms;
  terms.exclude = exclude;
  terms.search = search;
  terms.searchNeverMatches = (flags & 1) != 0;

  // The block in a buffer of its own, so that ASan sees any read past the padding.
  std::vector<char> buffer(text.size() + kScanPadding);
  std::copy(text.begin(), text.end(), buffer.begin());
  std::copy(padding.begin(), padding.end(),
            buffer.begin() + static_cast<std::ptrdiff_t>(text.size()));
  const char* begin = buffer.data();
  const char* end = begin + text.size();

  const std::vector<std::string_view> lines = SplitLines(std::string_view(begin, text.size()));
  std::vector<LineScan> expected;
  const std::size_t helds[] = {0, 1, 7, kHeldInMemory};
  const std::size_t held = helds[(flags >> 2) & 3];
  for (std::size_t i = 0; i < lines.size(); ++i) {
    expected.push_back(ScanByCharacters(lines[i], terms));
    CheckLine(lines[i], terms, expected.back());
    const auto seed = static_cast<std::uint32_t>(flags * 7919u + i + 1);
    for (const ScanMode mode :
         {ScanMode::Full, ScanMode::SingleContent, ScanMode::AllContents, ScanMode::Catalogue})
      CheckLongLine(mode, lines[i], terms, expected.back(), seed, held);
  }
  const auto onEveryPath = [&](auto mode) {
    constexpr ScanMode kMode = decltype(mode)::value;
    CheckBlock<kMode, ScanPath::Own>(begin, end, terms, lines, expected);
    CheckBlock<kMode, ScanPath::Sse2>(begin, end, terms, lines, expected);
    CheckBlock<kMode, ScanPath::Words>(begin, end, terms, lines, expected);
  };
  onEveryPath(std::integral_constant<ScanMode, ScanMode::Full>{});
  onEveryPath(std::integral_constant<ScanMode, ScanMode::SingleContent>{});
  onEveryPath(std::integral_constant<ScanMode, ScanMode::AllContents>{});
  onEveryPath(std::integral_constant<ScanMode, ScanMode::Catalogue>{});
  return 0;
}
