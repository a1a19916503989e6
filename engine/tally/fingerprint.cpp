#include "engine/tally/fingerprint.h"

#include <isa-l/crc64.h>

#include <cstring>

namespace kerno {

void Fingerprint::AppendTo(std::string& out) const {
  char bytes[16];
  std::memcpy(bytes, &ecma, 8);
  std::memcpy(bytes + 8, &jones, 8);
  out.append(bytes, sizeof bytes);
}

Fingerprint Fingerprint::From(const char* bytes) {
  Fingerprint f;
  std::memcpy(&f.ecma, bytes, 8);
  std::memcpy(&f.jones, bytes + 8, 8);
  return f;
}

void FingerprintMaker::Add(std::string_view bytes) {
  // ISA-L's reflected CRC-64s start from and end with all ones, which a seed of 0 gives.
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  value_.ecma = crc64_ecma_refl(value_.ecma, data, bytes.size());
  value_.jones = crc64_jones_refl(value_.jones, data, bytes.size());
}

Fingerprint FingerprintOf(std::string_view bytes) {
  FingerprintMaker maker;
  maker.Add(bytes);
  return maker.value();
}

}  // namespace kerno
