#include "engine/count/name_counter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/count/counter_merge.h"

namespace kerno {
namespace {

using namespace std::string_literals;

// The names and counts of a counter, by a walk of its table; its walk of the stored records
// must meet the same, each once, whatever the counter went through (growth, long names, a
// clearing, a move).
std::map<std::string, std::uint64_t> Contents(const NameCounter& counter) {
  std::map<std::string, std::uint64_t> all, stored;
  counter.ForEach([&](std::string_view name, std::uint64_t count) {
    EXPECT_TRUE(all.emplace(std::string(name), count).second) << "twice: " << name;
  });
  counter.ForEachStored([&](std::string_view name, std::uint64_t count) {
    EXPECT_TRUE(stored.emplace(std::string(name), count).second) << "stored twice: " << name;
  });
  EXPECT_EQ(stored, all);
  return all;
}

TEST(NameCounterTest, CountsEachExactName) {
  NameCounter counter;
  EXPECT_EQ(counter.size(), 0u);
  EXPECT_TRUE(Contents(counter).empty());

  for (const char* name : {"/a.html", "/A.html", "/a.html", "/a.htm", "/a.html", "/b.html"})
    counter.Add(name);
  counter.Add("/b.html", 40);

  const std::map<std::string, std::uint64_t> expected = {
      {"/A.html", 1}, {"/a.htm", 1}, {"/a.html", 3}, {"/b.html", 41}};
  EXPECT_EQ(Contents(counter), expected);
  EXPECT_EQ(counter.size(), 4u);
}

// Names of every length up to three words, each a prefix of the next, and names that differ
// only in one byte at each position: the hash reads only the name's own bytes (each is
// given in an allocation of exactly its size, so a read past the end shows under the
// address sanitizer) and tells all of them apart.
TEST(NameCounterTest, TellsApartPrefixesAndSingleByteChanges) {
  const std::string base = "www.example.co.jp/\x83\x81\x83\x43\x83\x93\x00\xff?q=1&r=2"s;
  std::vector<std::unique_ptr<char[]>> buffers;
  std::vector<std::string_view> names;
  const auto exact = [&](const std::string& s) {
    buffers.push_back(std::make_unique<char[]>(s.size()));
    std::copy(s.begin(), s.end(), buffers.back().get());
    names.emplace_back(buffers.back().get(), s.size());
  };
  for (std::size_t n = 0; n <= base.size(); ++n) exact(base.substr(0, n));
  for (std::size_t i = 0; i < base.size(); ++i) {
    std::string changed = base;
    changed[i] = static_cast<char>(changed[i] ^ 0x20);
    exact(changed);
  }

  NameCounter counter;
  for (std::size_t i = 0; i < names.size(); ++i) counter.Add(names[i], i + 1);
  for (std::size_t i = 0; i < names.size(); ++i) counter.Add(names[i], 1000);

  std::map<std::string, std::uint64_t> expected;
  for (std::size_t i = 0; i < names.size(); ++i)
    expected.emplace(std::string(names[i]), i + 1 + 1000);
  EXPECT_EQ(Contents(counter), expected);
}

// Sizes around the steps of the stored size (one byte up to 127, two up to 16383) and names
// long enough to get an arena chunk of their own.
TEST(NameCounterTest, LongNamesKeepTheirBytes) {
  std::vector<std::string> names;
  for (std::size_t size : {127u, 128u, 16383u, 16384u, 300000u, 2u << 20}) {
    std::string name(size, 'a');
    for (std::size_t i = 0; i < size; i += 97) name[i] = static_cast<char>('0' + i % 10);
    names.push_back(name);
    name.back() = 'z';
    names.push_back(name);
  }
  NameCounter counter;
  for (int round = 1; round <= 3; ++round)
    for (std::size_t i = 0; i < names.size(); ++i) counter.Add(names[i], i + 1);
  counter.Add("/short.html");

  std::map<std::string, std::uint64_t> expected = {{"/short.html", 1}};
  for (std::size_t i = 0; i < names.size(); ++i) expected.emplace(names[i], 3 * (i + 1));
  EXPECT_EQ(Contents(counter), expected);
}

TEST(NameCounterTest, ManyNamesSurviveGrowthAndViewsStayValid) {
  NameCounter counter;
  counter.Add("first.example.jp", 7);
  std::string_view firstView;
  counter.ForEach([&](std::string_view name, std::uint64_t) { firstView = name; });
  const char* const firstBytes = firstView.data();

  constexpr int kNames = 200000;  // many table doublings and arena chunks
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kNames; ++i) counter.Add("/p/" + std::to_string(i) + ".html");

  EXPECT_EQ(counter.size(), kNames + 1u);
  EXPECT_EQ(firstView, "first.example.jp");
  EXPECT_EQ(firstView.data(), firstBytes);
  std::size_t seen = 0;
  counter.ForEach([&](std::string_view name, std::uint64_t count) {
    ++seen;
    if (name == "first.example.jp") {
      EXPECT_EQ(count, 7u);
    } else {
      EXPECT_EQ(count, 2u) << name;
    }
  });
  EXPECT_EQ(seen, kNames + 1u);
}

// Names that differ only in their last byte, only in one byte in the middle or only in their
// size, for every size from 30 to 70 bytes (the compares' word loop and its overlapping last
// word), counted apart through growth, a merge and a clear.
TEST(NameCounterTest, NamesThatDifferInOneByteOrInSize) {
  std::vector<std::string> names;
  for (std::size_t size = 30; size <= 70; ++size) {
    std::string name(size, 'n');
    for (std::size_t i = 0; i < size; ++i) name[i] = static_cast<char>('a' + (i * 7) % 26);
    names.push_back(name);
    name.back() = '#';
    names.push_back(name);
    if (size > 41) {
      name[41] = '!';
      names.push_back(name);
    }
  }
  NameCounter counter;
  std::map<std::string, std::uint64_t> expected;
  for (int i = 0; i < 3000; ++i) {  // filler names that make the table grow between them
    counter.Add("/f/" + std::to_string(i));
    expected["/f/" + std::to_string(i)] = 1;
    const std::string& name = names[static_cast<std::size_t>(i) % names.size()];
    counter.Add(name, 2);
    expected[name] += 2;
  }
  EXPECT_EQ(Contents(counter), expected);
  NameCounter merged;
  merged.Add(names[5], 1);
  MergeCounts(merged, counter);
  ++expected[names[5]];
  EXPECT_EQ(Contents(merged), expected);
  counter.Clear();
  for (const std::string& name : names) counter.Add(name);
  EXPECT_EQ(counter.size(), names.size());
}

TEST(NameCounterTest, MergeAddsCountsAndCopiesNames) {
  NameCounter all;
  all.Add("/a.html", 2);
  all.Add("/b.html");
  {
    NameCounter worker;
    worker.Add("/b.html", 5);
    worker.Add("/c.html");
    for (int i = 0; i < 1000; ++i) worker.Add("/n" + std::to_string(i));
    MergeCounts(all, worker);
  }  // the worker's names are gone; the merged counter holds its own copies

  std::map<std::string, std::uint64_t> expected = {{"/a.html", 2}, {"/b.html", 6}, {"/c.html", 1}};
  for (int i = 0; i < 1000; ++i) expected.emplace("/n" + std::to_string(i), 1);
  EXPECT_EQ(Contents(all), expected);

  NameCounter empty;
  MergeCounts(all, empty);
  EXPECT_EQ(Contents(all), expected);
  MergeCounts(empty, all);
  EXPECT_EQ(Contents(empty), expected);

  // Counts beyond 32 bits, which a merge's lookups carry, both for a name the counter holds
  // and for a new one.
  constexpr std::uint64_t kHuge = (std::uint64_t{1} << 32) + 3;
  NameCounter huge;
  huge.Add("/a.html", kHuge);
  huge.Add("/new.html", kHuge);
  MergeCounts(all, huge);
  expected["/a.html"] += kHuge;
  expected["/new.html"] = kHuge;
  EXPECT_EQ(Contents(all), expected);
}

// Merging a counter that is given away: the larger table is kept whichever side it is on,
// and the one given away is left empty.
TEST(NameCounterTest, MergeOfACounterGivenAway) {
  const auto make = [](int from, int to) {
    NameCounter c;
    for (int i = from; i < to; ++i) c.Add("/n" + std::to_string(i), 2);
    return c;
  };
  std::map<std::string, std::uint64_t> expected;
  for (int i = 0; i < 300; ++i) expected["/n" + std::to_string(i)] = 2;
  for (int i = 100; i < 110; ++i) expected["/n" + std::to_string(i)] = 4;

  for (const bool largerGiven : {false, true}) {
    NameCounter small = make(100, 110);
    NameCounter large = make(0, 300);
    NameCounter& kept = largerGiven ? small : large;
    NameCounter& given = largerGiven ? large : small;
    MergeCounts(kept, std::move(given));
    EXPECT_EQ(Contents(kept), expected);
    EXPECT_EQ(given.size(), 0u);
    EXPECT_TRUE(Contents(given).empty());
  }

  NameCounter empty;
  NameCounter full = make(0, 300);
  MergeCounts(empty, std::move(full));
  EXPECT_EQ(empty.size(), 300u);
  MergeCounts(empty, std::move(empty));
  EXPECT_EQ(Contents(empty).at("/n7"), 4u);
}

// A cleared counter is filled again in the memory it kept: the names of one round must not
// leak into the next, across several arena chunks and a long name of its own chunk.
TEST(NameCounterTest, ClearedCounterCountsAfreshInTheSameMemory) {
  NameCounter counter;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::map<std::string, std::uint64_t> expected;
    const std::string prefix = "/r" + std::to_string(round) + "/";
    for (int i = 0; i < 30000; ++i) {
      const std::string name = prefix + std::to_string(i % 9000) + ".html";
      counter.Add(name);
      ++expected[name];
    }
    const std::string longName = prefix + std::string(400000, 'x');
    counter.Add(longName, 2);
    expected[longName] = 2;
    EXPECT_EQ(Contents(counter), expected);
    counter.Clear();
    EXPECT_EQ(counter.size(), 0u);
    EXPECT_TRUE(Contents(counter).empty());
  }
}

TEST(NameCounterTest, MovesKeepNamesAndLeaveAnEmptyCounter) {
  NameCounter a;
  a.Add("/x.html", 3);
  std::string_view view;
  a.ForEach([&](std::string_view name, std::uint64_t) { view = name; });

  NameCounter b(std::move(a));
  EXPECT_EQ(view, "/x.html");  // the moved names did not move in memory
  EXPECT_EQ(b.size(), 1u);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_TRUE(Contents(a).empty());
  a.Add("/y.html");  // a moved-from counter is usable again
  EXPECT_EQ(Contents(a), (std::map<std::string, std::uint64_t>{{"/y.html", 1}}));

  NameCounter c;
  c.Add("/z.html");
  c = std::move(b);
  EXPECT_EQ(Contents(c), (std::map<std::string, std::uint64_t>{{"/x.html", 3}}));
  std::vector<NameCounter> workers(3);  // one per thread, as the scan makes them
  workers[1].Add("/w.html");
  workers.resize(8);
  EXPECT_EQ(workers[1].size(), 1u);
}

// A counter with a bound takes new names up to it, then refuses new ones and counts nothing
// for them, while the names it holds go on counting.
TEST(NameCounterTest, AddWithinABoundRefusesOnlyNewNamesBeyondIt) {
  NameCounter counter;
  constexpr std::size_t kMost = 1000;
  for (std::size_t i = 0; i < kMost; ++i) {
    const std::string name = "/p" + std::to_string(i);
    EXPECT_TRUE(counter.AddWithin(name, NameCounter::Hash(name), i + 1, kMost));
  }
  for (std::size_t i = kMost; i < 3 * kMost; ++i) {
    const std::string name = "/p" + std::to_string(i);
    EXPECT_FALSE(counter.AddWithin(name, NameCounter::Hash(name), 1, kMost));
  }
  for (std::size_t i = 0; i < kMost; i += 7) {
    const std::string name = "/p" + std::to_string(i);
    EXPECT_TRUE(counter.AddWithin(name, NameCounter::Hash(name), 100, kMost));
  }
  std::map<std::string, std::uint64_t> expected;
  for (std::size_t i = 0; i < kMost; ++i)
    expected["/p" + std::to_string(i)] = i + 1 + (i % 7 == 0 ? 100 : 0);
  EXPECT_EQ(Contents(counter), expected);
}

}  // namespace
}  // namespace kerno
