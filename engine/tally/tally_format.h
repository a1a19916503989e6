#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/read/log_format.h"
#include "engine/scan/log_stamps.h"
#include "engine/tally/tally_inputs.h"

// The bytes of a saved tally (docs/tally-format.md): a fixed start, the rest of the head with
// its sections, the lists of names in blocks, and a CRC-32 of everything before it. Integers
// are little-endian.
namespace kerno::tally_format {

// The magic, which the readers of logs know too, to refuse a tally given as a log.
inline constexpr const auto& kMagic = kTallyMagic;
// The version written; version 1, the same without sections, is still read.
inline constexpr std::uint32_t kVersion = 2;
// Whether a reader of this version reads a file of `version`.
inline constexpr bool ReadableVersion(std::uint32_t version) {
  return version == 1 || version == 2;
}

// The fixed start: magic, version, kind, the file's size and the head's size.
inline constexpr std::size_t kStartSize = 32;
// The head's fields right after the fixed start: flags, three zero bytes, the lists, the total.
inline constexpr std::size_t kFixedAfterStart = 16;
// After them the names of each list (8 bytes a list), then the texts, each an 8-byte size and
// its bytes: the target, its shown form, the excluded text, the first and the last stamp.
inline constexpr std::size_t kHeadTexts = 5;
inline constexpr std::size_t kChecksumSize = 4;
// A block holds at most this many entries, so that the workers can share a list out.
inline constexpr std::size_t kBlockEntries = 4096;
// A block's entry count and its entries' size.
inline constexpr std::size_t kBlockHeadSize = 16;

// The head's flags.
inline constexpr std::uint8_t kTargetMatchable = 1;
inline constexpr std::uint8_t kHadLines = 2;

// The kinds of the head's sections: what the tally holds besides its counts. Each has its own
// codec over the section's bytes.
inline constexpr std::uint32_t kMarksSection = 1;  // the read marks (read_marks.h)
inline constexpr std::uint32_t kDaysSection = 2;   // the days and the hours
inline constexpr std::uint32_t kLastSection = kDaysSection;
// A section's kind, a zero word and its size.
inline constexpr std::size_t kSectionHeadSize = 16;

struct Section {
  std::uint32_t kind = 0;
  std::string bytes;

  bool operator==(const Section&) const = default;
};

// What a tally says of itself before its lists.
struct Head {
  TallyInputs inputs;
  LogStamps stamps;
  std::uint64_t total = 0;           // lines counted (single content), requests (all contents)
  std::vector<std::uint64_t> names;  // distinct names in each list
  std::vector<Section> sections;     // in increasing order of their kinds; none in version 1

  bool operator==(const Head&) const = default;

  // The bytes of the section of that kind; empty when there is none.
  std::string_view SectionBytes(std::uint32_t kind) const;
};

// The fixed start's fields.
struct Start {
  std::uint32_t version = 0;
  std::uint32_t kind = 0;
  std::uint64_t fileSize = 0;
  std::uint64_t headSize = 0;
};

inline void PutU32(std::string& out, std::uint32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out.append(b, 4);
}
inline void PutU64(std::string& out, std::uint64_t v) {
  char b[8];
  std::memcpy(b, &v, 8);
  out.append(b, 8);
}
inline std::uint32_t GetU32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint64_t GetU64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// A variable-length number of an entry: 7 bits a byte, low bits first, a set top bit for more.
inline void PutVarint(std::string& out, std::uint64_t v) {
  char b[10];
  std::size_t n = 0;
  for (; v >= 0x80; v >>= 7) b[n++] = static_cast<char>((v & 0x7F) | 0x80);
  b[n++] = static_cast<char>(v);
  out.append(b, n);
}
// Reads one at p, moving p past it; nothing when it runs past end or beyond 64 bits.
inline std::optional<std::uint64_t> GetVarint(const char*& p, const char* end) {
  std::uint64_t v = 0;
  for (int shift = 0; p < end && shift < 64; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    if (shift == 63 && byte > 1) return std::nullopt;
    v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return v;
  }
  return std::nullopt;
}

// The whole head, for a file of `fileSize` bytes; fileSize and the head size are fields of it.
std::string EncodeHead(const Head& head, std::uint64_t fileSize);
// The size EncodeHead gives.
std::uint64_t HeadSize(const Head& head);

// The fixed start of `bytes` (at least kStartSize of them), or nothing when the magic is not
// there.
std::optional<Start> DecodeStart(std::string_view bytes);
// The number of lists that a head of the start's kind holds, from its first bytes (at least
// kStartSize + kFixedAfterStart of them), or nothing when they cannot begin a head: an unknown
// kind, flags it cannot have, a list count not the kind's.
std::optional<std::uint32_t> ListCount(const Start& start, std::string_view headBytes);
// The head from its bytes (the whole head, kStartSize onwards included), or nothing when they
// do not hold one: a size that runs past the head, flags or a list count the kind cannot have,
// sections (version 2) out of order, of an unknown kind or past the head's end.
std::optional<Head> DecodeHead(const Start& start, std::string_view headBytes);

}  // namespace kerno::tally_format
