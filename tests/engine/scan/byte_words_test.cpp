#include "engine/scan/byte_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace kerno {
namespace {

// Words of bytes next to b in value and in place (b itself, its neighbours, and the values at
// which a carry or a borrow would cross into the next byte) must give exactly the bytes equal
// to b, whatever stands beside them.
TEST(ByteWords, EqualBytesIsExactForEveryByteValue) {
  std::mt19937 random(7);
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned char near[] = {static_cast<unsigned char>(b),
                                  static_cast<unsigned char>(b + 1),
                                  static_cast<unsigned char>(b - 1),
                                  static_cast<unsigned char>(b ^ 0x80),
                                  0x00,
                                  0x7F,
                                  0x80,
                                  0xFF};
    std::uniform_int_distribution<int> pick(0, 7);
    for (int round = 0; round < 64; ++round) {
      char bytes[8];
      std::uint64_t want = 0;
      for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>(near[pick(random)]);
        if (static_cast<unsigned char>(bytes[i]) == b) want |= std::uint64_t{0x80} << (8 * i);
      }
      SCOPED_TRACE(testing::Message() << "byte " << b << " round " << round);
      EXPECT_EQ(byte_words::EqualBytes(byte_words::Load(bytes), static_cast<unsigned char>(b)),
                want);
    }
  }
}

TEST(ByteWords, TopBitsTakesByteIAsBitI) {
  for (unsigned bits = 0; bits < 256; ++bits) {
    std::uint64_t tops = 0;
    for (int i = 0; i < 8; ++i)
      if ((bits >> i) & 1) tops |= std::uint64_t{0x80} << (8 * i);
    EXPECT_EQ(byte_words::TopBits(tops), bits);
  }
}

TEST(ByteWords, EqualMaskMarksEachEqualByteOfTheText) {
  std::string text = "a.b..c.d";
  while (text.size() < 80) text += text + "\x81.\xff\x2e.";
  for (std::size_t from = 0; from < 8; ++from) {
    std::uint64_t want = 0;
    for (std::size_t i = 0; i < 64; ++i)
      if (text[from + i] == '.') want |= std::uint64_t{1} << i;
    EXPECT_EQ(byte_words::EqualMask<8>(text.data() + from, '.'), want) << "from " << from;
    EXPECT_EQ(byte_words::EqualMask<4>(text.data() + from, '.'), want & 0xFFFFFFFF)
        << "from " << from;
  }
}

}  // namespace
}  // namespace kerno
