#include "engine/tally/tally_checksum.h"

#include <zlib.h>

namespace kerno {

void TallyChecksum::Add(std::string_view bytes) {
  value_ = static_cast<std::uint32_t>(
      crc32_z(value_, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

}  // namespace kerno
