#include "engine/count/partitioned_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "engine/threads/worker_threads.h"

namespace kerno {
namespace {

std::map<std::string, std::uint64_t> Counts(const std::vector<const NameCounter*>& parts) {
  std::map<std::string, std::uint64_t> counts;
  for (const NameCounter* part : parts)
    part->ForEach([&](std::string_view name, std::uint64_t n) { counts[std::string(name)] += n; });
  return counts;
}

// Workers on threads of their own count "blocks" of names, each block a buffer that is
// overwritten once its names are put: what they put must survive the buffer, whatever part it
// belongs to, and every name must end in one part only. One worker counts alone.
TEST(PartitionedCounter, GathersEveryWorkersNamesIntoDistinctParts) {
  for (const unsigned workers : {1u, 2u, 5u}) {
    SCOPED_TRACE(workers);
    PartitionedCounter counter(workers);
    std::atomic<bool> stop{false};
    RunOnThreads(workers, stop, [&](unsigned w) {
      std::string block;
      for (int round = 0; round < 40; ++round) {
        block.clear();
        std::vector<std::pair<std::size_t, std::size_t>> names;
        for (int i = 0; i < 2000; ++i) {
          const int n = (round * 2000 + i) * 7 % 30011 + static_cast<int>(w % 2);
          const std::size_t at = block.size();
          block += "/page" + std::to_string(n) +
                   (n % 3 == 0 ? ".html?q=" + std::string(40, 'x') : ".html");
          names.emplace_back(at, block.size() - at);
        }
        for (const auto& [at, size] : names)
          counter.Put(w, std::string_view(block).substr(at, size));
        counter.Exchange(w);
        block.assign(block.size(), '#');  // the block's buffer is used again
      }
    });
    counter.Finish();

    std::map<std::string, std::uint64_t> expected;
    for (unsigned w = 0; w < workers; ++w)
      for (int round = 0; round < 40; ++round)
        for (int i = 0; i < 2000; ++i) {
          const int n = (round * 2000 + i) * 7 % 30011 + static_cast<int>(w % 2);
          ++expected["/page" + std::to_string(n) +
                     (n % 3 == 0 ? ".html?q=" + std::string(40, 'x') : ".html")];
        }
    const std::vector<const NameCounter*> parts = counter.Parts();
    EXPECT_EQ(parts.size(), workers);
    EXPECT_EQ(Counts(parts), expected);
    std::size_t held = 0;
    for (const NameCounter* part : parts) held += part->size();
    EXPECT_EQ(held, expected.size());
  }
}

// Names longer than a hand-over, put by every worker into every part, are counted once each,
// in one part, whatever worker put them (a worker keeps those of other parts in its own table
// until Finish()).
TEST(PartitionedCounter, CountsLongNamesOfEveryPart) {
  for (const unsigned workers : {2u, 5u}) {
    SCOPED_TRACE(workers);
    PartitionedCounter counter(workers);
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
      names.push_back("/" + std::to_string(i) + std::string(100000, 'l'));
    std::atomic<bool> stop{false};
    RunOnThreads(workers, stop, [&](unsigned w) {
      for (int round = 0; round < 3; ++round) {
        for (const std::string& name : names) {
          std::string block = name;  // overwritten once put, as a long line's text goes
          counter.Put(w, block);
          counter.Put(w, "/short.html");
          counter.Exchange(w);
          block.assign(block.size(), '#');
        }
      }
    });
    counter.Finish();
    std::map<std::string, std::uint64_t> expected;
    for (const std::string& name : names) expected[name] = 3 * workers;
    expected["/short.html"] = 12 * 3 * workers;
    EXPECT_EQ(Counts(counter.Parts()), expected);
  }
}

// A worker that never scans a block (a log of fewer chunks than workers) still has its part
// counted: the names others handed to it wait until Finish().
TEST(PartitionedCounter, CountsWhatWaitsForAWorkerThatNeverRan) {
  PartitionedCounter counter(3);
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back("/n" + std::to_string(i % 1777) + ".html");
  std::map<std::string, std::uint64_t> expected;
  for (const std::string& name : names) {
    counter.Put(0, name);
    ++expected[name];
  }
  counter.Exchange(0);
  counter.Finish();
  EXPECT_EQ(Counts(counter.Parts()), expected);
}

// A count put at once (a saved tally's) is added as a whole, whether the name is the worker's
// own, one of its small table's or one it hands over, and alongside names counted one by one.
TEST(PartitionedCounter, AddsCountsPutAtOnce) {
  PartitionedCounter counter(3);
  std::vector<std::string> names;  // the views put stay valid until Finish()
  for (int i = 0; i < 12000; ++i) names.push_back("/c" + std::to_string(i % 4001) + ".html");
  std::map<std::string, std::uint64_t> expected;
  for (int i = 0; i < 12000; ++i) {
    const std::uint64_t n = i % 3 == 0 ? 1 : (std::uint64_t{1} << 40) + static_cast<unsigned>(i);
    counter.Put(static_cast<unsigned>(i % 2), names[i], n);
    expected[names[i]] += n;
    if (i % 1000 == 999) counter.Exchange(static_cast<unsigned>(i % 2));
  }
  counter.Exchange(0);
  counter.Exchange(1);
  counter.Finish();
  EXPECT_EQ(Counts(counter.Parts()), expected);
}

}  // namespace
}  // namespace kerno
