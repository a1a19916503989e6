#include "engine/tally/tally_checksum.h"

#include <isa-l/crc.h>

namespace kerno {

void TallyChecksum::Add(std::string_view bytes) {
  // ISA-L's CRC-32 of gzip's trailer, the same value as zlib's crc32; its length is 64 bits.
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  value_ = crc32_gzip_refl(value_, data, bytes.size());
}

}  // namespace kerno
