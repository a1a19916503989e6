/*
 * Checks the two stepwise sorts against std::sort and std::stable_sort, over several key patterns
 * and over sizes set around the cancel stride. Each item pairs a key with its starting index, and
 * the comparison looks at the key alone, so the index shows where equal keys ended up. A second
 * test installs an observer that always reports a cancelled run and expects the long sorts to
 * throw while a short one finishes.
 */
#include "engine/rank/sort_in_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/run_error.h"
#include "engine/threads/cancel_point.h"

namespace kerno {
namespace {

// A key and where it stood before the sort, so that a stable order can be checked exactly.
using Item = std::pair<std::uint32_t, std::uint32_t>;

bool KeyLess(const Item& a, const Item& b) {
  return a.first < b.first;
}

struct Input {
  const char* name;
  std::function<std::uint32_t(std::uint32_t i, std::mt19937& random)> key;
};

// Keys are unsigned, so ~i descends: 0 gives 4294967295, 1 gives 4294967294. The organ pipe climbs
// to 150000 and then falls back towards 0 at i = 300000.
const std::vector<Input> kInputs = {
    {"random", [](std::uint32_t, std::mt19937& r) { return static_cast<std::uint32_t>(r()); }},
    {"all equal", [](std::uint32_t, std::mt19937&) { return 7u; }},
    {"three values", [](std::uint32_t, std::mt19937& r) { return r() % 3; }},
    {"ascending", [](std::uint32_t i, std::mt19937&) { return i; }},
    {"descending", [](std::uint32_t i, std::mt19937&) { return ~i; }},
    {"organ pipe", [](std::uint32_t i, std::mt19937&) { return std::min(i, 300'000 - i); }},
};

// The fixed seed makes every call with the same input and size return the same items, so a failure
// repeats.
std::vector<Item> Items(const Input& input, std::size_t size) {
  std::mt19937 random(42);
  std::vector<Item> items;
  for (std::uint32_t i = 0; i < size; ++i) items.emplace_back(input.key(i, random), i);
  return items;
}

// Sizes below, at and well above one step.
const std::vector<std::size_t> kSizes = {0, 5, kCancelStride, 4 * kCancelStride + 3};

TEST(SortInSteps, SortsAsTheStandardSorts) {
  for (const Input& input : kInputs) {
    for (const std::size_t size : kSizes) {
      SCOPED_TRACE(std::string(input.name) + ", " + std::to_string(size) + " items");
      const std::vector<Item> items = Items(input, size);

      std::vector<Item> mine = items, theirs = items;
      SortInSteps(mine.data(), mine.data() + mine.size(), KeyLess);
      std::sort(theirs.begin(), theirs.end(), KeyLess);
      // Equal keys may stand in any order: the keys must agree, and no item may be lost.
      for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(mine[i].first, theirs[i].first) << i;
      // Without KeyLess the pairs compare by key and then by index. Indexes are distinct, so both
      // vectors reach one unique order and differ if an item was lost or doubled.
      std::sort(mine.begin(), mine.end());
      std::sort(theirs.begin(), theirs.end());
      EXPECT_EQ(mine, theirs);

      std::vector<Item> stable = items, standard = items;
      StableSortInSteps(stable.data(), stable.data() + stable.size(), KeyLess);
      std::stable_sort(standard.begin(), standard.end(), KeyLess);
      EXPECT_EQ(stable, standard);
    }
  }
}

class StopAtOnce : public RunObserver {
 public:
  void Progress(std::uint64_t, std::uint64_t) override {}
  bool Cancelled() override { return true; }
};

// A stopped run's sort ends by the stop; one of a single step asks nothing.
TEST(SortInSteps, AStoppedRunStopsTheSortsOfManyItems) {
  StopAtOnce stop;
  const CancelScope scope(&stop);
  std::vector<Item> many = Items(kInputs[0], 4 * kCancelStride);
  // True only for a RunError of kind Cancelled; a sort that finishes or fails with another kind
  // gives false.
  const auto stopped = [](const std::function<void()>& sort) {
    try {
      sort();
    } catch (const RunError& e) {
      return e.kind() == RunError::Kind::Cancelled;
    }
    return false;
  };
  EXPECT_TRUE(stopped([&] { SortInSteps(many.data(), many.data() + many.size(), KeyLess); }));
  // `many` is not refilled: only the stop matters here, not the order the first sort left.
  EXPECT_TRUE(stopped([&] { StableSortInSteps(many.data(), many.data() + many.size(), KeyLess); }));
  std::vector<Item> few = Items(kInputs[0], 1000);
  EXPECT_FALSE(stopped([&] { SortInSteps(few.data(), few.data() + few.size(), KeyLess); }));
  EXPECT_TRUE(std::is_sorted(few.begin(), few.end(), KeyLess));
}

}  // namespace
}  // namespace kerno
