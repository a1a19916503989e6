#pragma once

#include <cstdint>
#include <string_view>

namespace kerno {

// The CRC-32 that closes a saved tally (the CRC-32 of gzip and PNG, zlib's crc32), over the
// pieces added one after another.
class TallyChecksum {
 public:
  void Add(std::string_view bytes);
  std::uint32_t value() const { return value_; }

 private:
  std::uint32_t value_ = 0;
};

}  // namespace kerno
