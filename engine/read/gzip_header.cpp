/*
 * Steps through a gzip header as a state machine that can stop after any byte and resume with the
 * next piece. Take handles the current part, adds the bytes it consumed to the running CRC and
 * moves on to whatever After picks from the flag byte. That byte is checked as soon as the fixed
 * part is complete, before After first reads it.
 */
#include "engine/read/gzip_header.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <cstring>

namespace kerno {

namespace {

constexpr unsigned char kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10;
constexpr unsigned char kReservedFlags = 0xe0;
constexpr unsigned char kDeflate = 8;

}  // namespace

// The cases fall through in the order the parts have in the header, so each starts testing at the
// flags still ahead. With flags 0x18, Fixed leads to Name, Name to Comment and Comment to Done.
GzipHeader::Part GzipHeader::After(Part part) const {
  const unsigned char flags = fixed_[3];
  switch (part) {
    case Part::Fixed:
      if (flags & kExtra) return Part::ExtraLength;
      [[fallthrough]];
    case Part::ExtraLength:
    case Part::Extra:
      if (flags & kName) return Part::Name;
      [[fallthrough]];
    case Part::Name:
      if (flags & kComment) return Part::Comment;
      [[fallthrough]];
    case Part::Comment:
      if (flags & kHeaderCrc) return Part::HeaderCrc;
      [[fallthrough]];
    default:
      return Part::Done;
  }
}

const char* GzipHeader::Check() {
  if (fixed_[0] != 0x1f || fixed_[1] != 0x8b) return "incorrect header check";
  if (fixed_[2] != kDeflate) return "unknown compression method";
  if (fixed_[3] & kReservedFlags) return "unknown header flags set";
  return nullptr;
}

const char* GzipHeader::Take(const unsigned char*& bytes, std::size_t& size) {
  // Stops at Done even with bytes left over: those belong to the compressed data and stay with the
  // caller.
  while (size > 0 && part_ != Part::Done) {
    const unsigned char* const start = bytes;
    Part next = part_;
    switch (part_) {
      case Part::Fixed: {
        const std::size_t k = std::min(size, sizeof fixed_ - held_);
        std::memcpy(fixed_ + held_, bytes, k);
        held_ += k;
        bytes += k;
        if (held_ == sizeof fixed_) {
          if (const char* invalid = Check()) return invalid;
          next = After(Part::Fixed);
        }
        break;
      }
      case Part::ExtraLength:
      case Part::HeaderCrc: {
        const std::size_t k = std::min(size, sizeof lengthOrCrc_ - held_);
        std::memcpy(lengthOrCrc_ + held_, bytes, k);
        held_ += k;
        bytes += k;
        if (held_ < sizeof lengthOrCrc_) break;
        // Low byte first: 0x34 then 0x12 gives 0x1234.
        const std::uint32_t value = lengthOrCrc_[0] | lengthOrCrc_[1] << 8;
        if (part_ == Part::HeaderCrc) {
          // Only the low 16 bits of the running CRC-32 are stored in the header.
          if (value != (crc_ & 0xffff)) return "header crc mismatch";
          next = Part::Done;
        } else {
          extraLeft_ = value;
          // A zero length skips Extra, which could otherwise be left only once another byte
          // arrived.
          next = extraLeft_ != 0 ? Part::Extra : After(Part::Extra);
        }
        break;
      }
      case Part::Extra: {
        const std::size_t k = std::min<std::size_t>(size, extraLeft_);
        bytes += k;
        extraLeft_ -= static_cast<std::uint32_t>(k);
        if (extraLeft_ == 0) next = After(Part::Extra);
        break;
      }
      case Part::Name:
      case Part::Comment: {
        // Without a terminating zero the whole piece is consumed and the part goes on in the next
        // one.
        const unsigned char* end = static_cast<const unsigned char*>(std::memchr(bytes, 0, size));
        bytes = end != nullptr ? end + 1 : bytes + size;
        if (end != nullptr) next = After(part_);
        break;
      }
      case Part::Done:
        break;
    }
    const std::size_t taken = static_cast<std::size_t>(bytes - start);
    size -= taken;
    // The header's CRC covers every byte before it.
    if (part_ != Part::HeaderCrc) crc_ = crc32_gzip_refl(crc_, start, taken);
    // The fixed-size parts share this count, so it restarts only on a change of part; a part split
    // between pieces keeps it.
    if (next != part_) held_ = 0;
    part_ = next;
  }
  return nullptr;
}

}  // namespace kerno
