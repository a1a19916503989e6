#include "shared_counter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kerno {
namespace {

std::map<std::string, std::uint64_t> Counts(const std::vector<const NameCounter*>& parts) {
  std::map<std::string, std::uint64_t> counts;
  for (const NameCounter* part : parts)
    part->ForEach([&](std::string_view name, std::uint64_t n) { counts[std::string(name)] += n; });
  return counts;
}

// Three workers hand over several times on the way; a lone worker keeps its counter and
// hands it over whole at the end.
TEST(SharedCounter, GathersWhatTheWorkersCountedWhenEverTheyHandItOver) {
  for (const unsigned workers : {3u, 1u}) {
    SCOPED_TRACE(workers);
    SharedCounter shared(workers);
    std::vector<NameCounter> locals(workers);
    std::map<std::string, std::uint64_t> expected;
    for (int i = 0; i < 300000; ++i) {
      const std::string name = "/page" + std::to_string(i % 70001) + ".html";
      NameCounter& local = locals[static_cast<std::size_t>(i) % workers];
      local.Add(name);
      ++expected[name];
      shared.MaybeAbsorb(local);
    }
    std::vector<NameCounter*> rest;
    for (NameCounter& l : locals) rest.push_back(&l);
    shared.AbsorbAll(rest);
    for (const NameCounter& l : locals) EXPECT_EQ(l.size(), 0u);
    const std::vector<const NameCounter*> parts = shared.Shards();
    EXPECT_EQ(Counts(parts), expected);
    std::size_t held = 0;  // each name in one part only
    for (const NameCounter* part : parts) held += part->size();
    EXPECT_EQ(held, expected.size());
  }
}

}  // namespace
}  // namespace kerno
