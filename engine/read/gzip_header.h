#pragma once

#include <cstddef>
#include <cstdint>

namespace kerno {

// A gzip member's header (RFC 1952), read as its bytes come, in pieces of any size: the fixed
// ten bytes, then the extra field, the file name, the comment and the header's CRC as its flags
// say. Only where the header ends matters; its fields are skipped, and the CRC is checked.
class GzipHeader {
 public:
  // Takes the header's bytes from the front of [bytes, bytes + size), moving both past them.
  // Returns the reason when the bytes are no gzip header, nullptr otherwise.
  const char* Take(const unsigned char*& bytes, std::size_t& size);
  // Whether the whole header has been taken.
  bool Done() const { return part_ == Part::Done; }

 private:
  enum class Part { Fixed, ExtraLength, Extra, Name, Comment, HeaderCrc, Done };

  // The part after `part` that the flags ask for.
  Part After(Part part) const;
  const char* Check();

  Part part_ = Part::Fixed;
  unsigned char fixed_[10] = {};
  std::size_t held_ = 0;  // bytes of the current fixed-size part
  unsigned char lengthOrCrc_[2] = {};
  std::uint32_t extraLeft_ = 0;
  std::uint32_t crc_ = 0;  // of the header's bytes before its CRC
};

}  // namespace kerno
