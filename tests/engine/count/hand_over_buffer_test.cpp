/*
 * Checks that a hand-over buffer gives back its entries in order. One buffer is carried through
 * filling, a move, the appending of another buffer and a clear, so each step starts from the state
 * the step before left.
 */
#include "engine/count/hand_over_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kerno {
namespace {

using Entries = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>;

Entries EntriesOf(const HandOverBuffer& buffer) {
  Entries entries;
  buffer.ForEach([&](std::string_view name, std::uint64_t hash, std::uint64_t count) {
    entries.emplace_back(std::string(name), hash, count);
  });
  return entries;
}

// Entries come back in the order they were appended, with their hashes and counts, through
// growth, a move and the appending of another buffer.
TEST(HandOverBufferTest, EntriesComeBackAsAppended) {
  HandOverBuffer buffer;
  EXPECT_TRUE(buffer.empty());
  Entries expected;
  for (int i = 0; i < 3000; ++i) {
    // Every seventh name is empty, from i = 0 on: a name of size zero must still come back as an
    // entry.
    const std::string name = i % 7 == 0 ? std::string() : "/n" + std::to_string(i);
    // Small and large counts are mixed: i = 3 gives 1, i = 4 gives 2^40 + 4, which does not fit in
    // 32 bits.
    const std::uint64_t count = i % 3 == 0 ? 1 : (std::uint64_t{1} << 40) + i;
    buffer.Append(name, 0x9E3779B97F4A7C15ULL * i, count);
    expected.emplace_back(name, 0x9E3779B97F4A7C15ULL * i, count);
  }
  EXPECT_EQ(EntriesOf(buffer), expected);

  HandOverBuffer moved(std::move(buffer));
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(EntriesOf(moved), expected);

  HandOverBuffer other;
  other.Append("/last.html", 7);
  moved.Append(other);
  // The 7 is the hash; an entry appended without a count has count 1.
  expected.emplace_back("/last.html", 7, 1);
  EXPECT_EQ(EntriesOf(moved), expected);

  const std::size_t capacity = moved.capacity();
  moved.clear();
  EXPECT_TRUE(EntriesOf(moved).empty());
  EXPECT_EQ(moved.capacity(), capacity) << "a cleared buffer keeps its memory for the next round";
}

}  // namespace
}  // namespace kerno
