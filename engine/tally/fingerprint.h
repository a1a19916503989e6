#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kerno {

// Sixteen bytes that tell some bytes apart from any others met by chance: the CRC-64 of the
// ECMA-182 polynomial (CRC-64/XZ) and that of Jones's polynomial, computed alike, over the
// pieces added one after another. A read mark recognises a log's text by the fingerprints of
// a window at its start and one before its end (docs/tally-format.md).
struct Fingerprint {
  std::uint64_t ecma = 0;
  std::uint64_t jones = 0;

  bool operator==(const Fingerprint&) const = default;
  auto operator<=>(const Fingerprint&) const = default;

  // Its 16 bytes as a tally holds them (each CRC little-endian) and back.
  void AppendTo(std::string& out) const;
  static Fingerprint From(const char* bytes);
};

class FingerprintMaker {
 public:
  void Add(std::string_view bytes);
  const Fingerprint& value() const { return value_; }

 private:
  Fingerprint value_;
};

Fingerprint FingerprintOf(std::string_view bytes);

}  // namespace kerno
