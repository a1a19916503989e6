#pragma once

#include <cstddef>
#include <string_view>

// CP932 character boundaries, decided by structure alone: a lead byte (0x81-0x9F, 0xE0-0xFC)
// followed by a trail byte (0x40-0x7E, 0x80-0xFC) is one two-byte character; every other byte
// is a character of its own. A search matches only where a character starts, so that the
// second byte of a two-byte character never begins a match.
namespace kerno {

constexpr bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool IsTrailByte(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Whether a character starts at byte i of the line. Only the run of lead bytes right before i
// matters: the byte before that run always ends a character, and within the run the bytes
// pair up from its start, every lead byte also being a trail byte.
inline bool IsCharStart(const char* line, std::size_t i) {
  if (i == 0 || !IsLeadByte(static_cast<unsigned char>(line[i - 1]))) return true;
  if (!IsTrailByte(static_cast<unsigned char>(line[i]))) return true;
  std::size_t leads = 0;
  while (leads < i && IsLeadByte(static_cast<unsigned char>(line[i - 1 - leads]))) ++leads;
  return leads % 2 == 0;
}

// The length in bytes of the character that starts at byte i (i < size).
inline std::size_t CharLength(std::string_view line, std::size_t i) {
  return i + 1 < line.size() && IsLeadByte(static_cast<unsigned char>(line[i])) &&
                 IsTrailByte(static_cast<unsigned char>(line[i + 1]))
             ? 2
             : 1;
}

}  // namespace kerno
