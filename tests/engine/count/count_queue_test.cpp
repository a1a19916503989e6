#include "engine/count/count_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kerno {
namespace {

std::map<std::string, std::uint64_t> CountsOf(const NameCounter& counter) {
  std::map<std::string, std::uint64_t> counts;
  counter.ForEach([&](std::string_view name, std::uint64_t n) { counts[std::string(name)] = n; });
  return counts;
}

// The queue holds names back and adds them later: whatever the number queued, each name
// counts exactly as a direct addition would, once flushed.
TEST(CountQueueTest, QueuedNamesCountAsDirectAdditionsOnceFlushed) {
  for (const int names : {0, 1, 15, 16, 17, 40, 5000}) {
    std::vector<std::string> added;
    for (int i = 0; i < names; ++i) added.push_back("/p" + std::to_string(i % 97) + ".html");
    NameCounter queued, direct;
    CountQueue queue(queued);
    for (const std::string& name : added) {
      queue.Add(name, NameCounter::Hash(name), 1);
      direct.Add(name);
    }
    queue.Flush();
    EXPECT_EQ(CountsOf(queued), CountsOf(direct)) << names << " names";
  }
}

// Counts and names too large for a queue entry are added at once; the others wait their turn.
TEST(CountQueueTest, CountsBeyondThirtyTwoBitsAndLongNames) {
  const std::string longName(70000, 'x');
  const std::uint64_t big = std::uint64_t{1} << 33;
  NameCounter counter;
  CountQueue queue(counter);
  queue.Add("/a", NameCounter::Hash("/a"), big);
  queue.Add("/a", NameCounter::Hash("/a"), 1);
  queue.Add(longName, NameCounter::Hash(longName), 3);
  queue.Flush();
  EXPECT_EQ(CountsOf(counter),
            (std::map<std::string, std::uint64_t>{{"/a", big + 1}, {longName, 3}}));
}

// The queued names view the caller's buffer: a flush before the buffer changes keeps them.
TEST(CountQueueTest, FlushBeforeTheBufferChangesKeepsTheNames) {
  NameCounter counter;
  CountQueue queue(counter);
  std::string buffer = "/one.html";
  queue.Add(buffer, NameCounter::Hash(buffer), 1);
  queue.Flush();
  buffer = "/two.html";
  queue.Add(buffer, NameCounter::Hash(buffer), 2);
  queue.Flush();
  EXPECT_EQ(CountsOf(counter),
            (std::map<std::string, std::uint64_t>{{"/one.html", 1}, {"/two.html", 2}}));
}

}  // namespace
}  // namespace kerno
