/*
 * Finds the fields of a log line by brute force and derives the host key, content name and day
 * stamp from the line. CharacterStarts marks where characters begin, and Find accepts a match only
 * at such a mark, so a trail byte that equals an ASCII letter cannot start one. ScanByCharacters
 * yields the offsets that ReferenceHostKey and ReferenceContentName take together with the same
 * line, while ReferenceDateStamp does its own walk. An offset of kNoPos means not found.
 */
#include "tests/fuzz/reference_scan.h"

#include <functional>

namespace kerno::fuzz {

namespace {

bool Lead(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool Trail(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

using Same = std::function<bool(char, char)>;

bool Exact(char a, char b) {
  return a == b;
}
bool CaseIgnored(char a, char b) {
  return AsciiLower(a) == AsciiLower(b);
}

// The first character start at or after `from` where the text stands.
std::size_t Find(std::string_view line, const std::vector<bool>& starts, std::string_view text,
                 std::size_t from, const Same& same = Exact) {
  // An empty text counts as not found: an empty exclude excludes no line, and an empty search
  // selects none.
  if (text.empty()) return kNoPos;
  // Written as a sum because line.size() - text.size() would wrap round for a text longer than the
  // line.
  for (std::size_t i = from; i + text.size() <= line.size(); ++i) {
    if (!starts[i]) continue;
    std::size_t k = 0;
    while (k < text.size() && same(line[i + k], text[k])) ++k;
    if (k == text.size()) return i;
  }
  return kNoPos;
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      // CR LF is passed in one step, or it would add an empty line: "a\r\nb" gives "a" and "b",
      // while "a\n\nb" gives an empty line between them.
      i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<bool> CharacterStarts(std::string_view line) {
  std::vector<bool> starts(line.size(), false);
  std::size_t i = 0;
  while (i < line.size()) {
    starts[i] = true;
    // For 0x83 0x5C only the first byte is a start. A lead byte at the end of the line, or before
    // a byte that is no trail byte, stands alone.
    const bool pair = i + 1 < line.size() && Lead(static_cast<unsigned char>(line[i])) &&
                      Trail(static_cast<unsigned char>(line[i + 1]));
    i += pair ? 2 : 1;
  }
  return starts;
}

LineScan ScanByCharacters(std::string_view line, const ScanTerms& terms) {
  const std::vector<bool> starts = CharacterStarts(line);
  LineScan scan;
  scan.hostEnd = Find(line, starts, " - - ", 0);
  scan.get = Find(line, starts, "GET ", 0);
  scan.http = Find(line, starts, " HTTP/", 0);
  scan.notFound = Find(line, starts, " 404 -", 0) != kNoPos;
  // From the character after the "G" of "GET ".
  const std::size_t imageFrom = scan.get == kNoPos ? 0 : scan.get + 1;
  scan.image = Find(line, starts, ".gif", imageFrom, CaseIgnored) != kNoPos ||
               Find(line, starts, ".jpg", imageFrom, CaseIgnored) != kNoPos;
  scan.excluded = Find(line, starts, terms.exclude, 0) != kNoPos;
  scan.searched = !terms.searchNeverMatches && Find(line, starts, terms.search, 0) != kNoPos;
  return scan;
}

std::string ReferenceHostKey(std::string_view line, std::size_t hostEnd) {
  if (hostEnd == kNoPos) return {};
  const std::string_view host = line.substr(0, hostEnd);
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] == '.') {
      labels.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  // A host without a dot has no key. The test must come before the last label is added, as the
  // list is never empty after that.
  if (labels.empty()) return {};
  labels.push_back(host.substr(start));
  // At most the last three labels are kept: "a.b.example.jp" has four, so first is 1 and the key
  // is "b.example.jp".
  const std::size_t first = labels.size() >= 3 ? labels.size() - 3 : 0;
  std::string key;
  for (std::size_t k = first; k < labels.size(); ++k) {
    if (k > first) key += '.';
    key += labels[k];
  }
  return key;
}

std::string ReferenceContentName(std::string_view line, const LineScan& scan) {
  // The 4 is the length of "GET ". In "GET /a HTTP/1.0" get is 0 and http is 6, so the path is the
  // 2 bytes "/a"; an empty path, or an " HTTP/" before the "GET ", gives no name.
  if (scan.get == kNoPos || scan.http == kNoPos || scan.http <= scan.get + 4) return {};
  const std::string_view path = line.substr(scan.get + 4, scan.http - scan.get - 4);
  if (path == "/") return std::string(kMainPageCp932);
  if (path.find('.') == std::string_view::npos) return {};
  return std::string(path);
}

std::string ReferenceDateStamp(std::string_view line) {
  const std::vector<bool> starts = CharacterStarts(line);
  std::vector<std::size_t> characters;  // byte offset of each character
  for (std::size_t i = 0; i < line.size(); ++i)
    if (starts[i]) characters.push_back(i);
  const std::size_t marker = Find(line, starts, " - - ", 0);
  std::size_t first = 5;  // 0-based character index of the stamp's first character
  if (marker != kNoPos) {
    std::size_t index = 0;
    while (characters[index] != marker) ++index;
    // Skips the five characters of " - - " and one more: in "h - - [01/Jan/2000:10" the marker is
    // character 1, first is 7, and the stamp is "01/Jan/2000".
    first = index + 6;
  }
  if (first >= characters.size()) return {};
  const std::size_t from = characters[first];
  const std::size_t colon = Find(line, starts, ":", from);
  if (colon == kNoPos) return {};
  return std::string(line.substr(from, colon - from));
}

}  // namespace kerno::fuzz
