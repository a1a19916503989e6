#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Byte comparisons on 64-bit words in plain C++, the scans' means where there is no SSE2:
// eight bytes compared at once, exactly (no carry or borrow runs from one byte to the next),
// and the result taken as one bit a byte, byte i of the text as bit i.
namespace kerno::byte_words {

inline constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

constexpr std::uint64_t Repeat(unsigned char b) {
  return 0x0101010101010101ull * b;
}

// The eight bytes at p, the first one lowest, whatever the processor's byte order.
inline std::uint64_t Load(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// 0x80 in each byte of `word` that is zero, 0 in the others. The low seven bits of a byte plus
// 0x7F reach its top bit, and never the next byte, unless they are all zero.
constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
  return ~(((word & kLow7) + kLow7) | word) & ~kLow7;
}

// 0x80 in each byte of `word` that equals b.
constexpr std::uint64_t EqualBytes(std::uint64_t word, unsigned char b) {
  return ZeroBytes(word ^ Repeat(b));
}

// The top bits of the eight bytes of `tops` (which has no other bits) as bits 0 to 7: the
// multiplication moves byte i's bit to bit 56 + i, and no two of its products meet.
constexpr unsigned TopBits(std::uint64_t tops) {
  return static_cast<unsigned>(((tops >> 7) * 0x0102040810204080ull) >> 56);
}

// The bytes among the kWords * 8 at p that equal b, as bits.
template <int kWords>
inline std::uint64_t EqualMask(const char* p, unsigned char b) {
  static_assert(kWords >= 1 && kWords <= 8);
  std::uint64_t mask = 0;
  for (int i = 0; i < kWords; ++i)
    mask |= static_cast<std::uint64_t>(TopBits(EqualBytes(Load(p + 8 * i), b))) << (8 * i);
  return mask;
}

}  // namespace kerno::byte_words
