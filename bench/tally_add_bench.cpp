// kerno-tally-merge: the cost of adding saved tallies into a run's counts, in process, apart
// from any log and from the ranking.
//
//   kerno-tally-merge make DIR COUNT NAMES SHARED
//       writes COUNT all-contents tallies DIR/part-<i>.tally of NAMES content names each (and a
//       tenth as many hosts), a share SHARED (0 to 1) of the names the same in every tally and
//       the rest its own: the parts of one site's log, or of a farm's servers.
//   kerno-tally-merge merge [--jobs N] [--runs R] TALLY...
//       adds the tallies as a run does (open and check each head, read its lists a round at a
//       time and add their entries on the workers, check its checksum, then finish the
//       counters) R times (default 5) and prints the median time, the entries added a second
//       and the peak resident size next to the distinct names of the result.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/atomic_file.h"
#include "engine/count/name_counter.h"
#include "engine/count/partitioned_counter.h"
#include "engine/tally/tally_file.h"
#include "engine/tally/tally_merge.h"
#include "engine/tally/tally_writer.h"
#include "engine/threads/worker_threads.h"

namespace kerno {
namespace {

// A content name as a busy site's log has them; `n` decides it, so that equal numbers give
// equal names in every tally.
std::string ContentName(std::uint64_t n) {
  static const char* const kWords[] = {"news",  "blog",  "item",   "search", "archive", "photo",
                                       "tokyo", "osaka", "garden", "camera", "travel",  "recipe"};
  const std::string id = std::to_string(n);
  switch (n % 4) {
    case 0:
      return std::string("/cgi-bin/search.cgi?q=") + kWords[n % 12] + "&page=" + id;
    case 1:
      return std::string("/") + kWords[(n / 4) % 12] + "/2024/" + kWords[n % 12] + "-" + id +
             ".html";
    case 2:
      return "/products/item.php?id=" + id + "&ref=" + kWords[(n / 7) % 12];
    default:
      return std::string("/") + kWords[n % 12] + "/index.html?s=" + id;
  }
}

int Make(const std::string& dir, int count, std::uint64_t names, double shared) {
  const auto common = static_cast<std::uint64_t>(static_cast<double>(names) * shared);
  std::mt19937_64 random(1);
  for (int t = 0; t < count; ++t) {
    NameCounter contents, hosts;
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < names; ++i) {
      // The shared names first, then the tally's own, numbered above every other tally's.
      const std::uint64_t n = i < common ? i : common + static_cast<std::uint64_t>(t) * names + i;
      const std::uint64_t hits = 1 + random() % 20;
      contents.Add(ContentName(n), hits);
      total += hits;
      if (i % 10 == 0)
        hosts.Add(std::to_string(n % 250) + "." + std::to_string(n / 250 % 250) + ".example.jp",
                  hits);
    }
    tally_format::Head head;
    head.inputs.kind = TallyKind::AllContents;
    head.stamps = {"01/May/2024", "31/May/2024", true};
    head.total = total;
    const std::string name = dir + "/part-" + std::to_string(t) + ".tally";
    AtomicFile out(name);
    WriteTally(out, head, {{&contents}, {&hosts}}, 1);
    out.Commit();
    std::printf("%s\n", name.c_str());
  }
  return 0;
}

struct Merged {
  double seconds = 0;
  std::uint64_t entries = 0;
  std::uint64_t names = 0;  // distinct names of the result, both lists
};

Merged MergeOnce(const std::vector<std::string>& tallies, unsigned jobs) {
  const unsigned workers = WorkerCount(jobs);
  Merged merged;
  const auto start = std::chrono::steady_clock::now();
  PartitionedCounter contents(workers), hosts(workers);
  PartitionedCounter* const lists[] = {&contents, &hosts};
  TallyBuffer buffer;
  for (const std::string& name : tallies) {
    TallyFile file(name);
    for (const std::uint64_t n : file.head().names) merged.entries += n;
    AddSavedTally(
        file, buffer, workers, nullptr,
        [&](std::size_t list, std::size_t names) { lists[list]->Reserve(names); },
        [&](unsigned w, std::size_t list, std::string_view n, std::uint64_t k) {
          lists[list]->Put(w, n, k);
        },
        [&](unsigned w) {
          contents.Exchange(w);
          hosts.Exchange(w);
        });
  }
  contents.Finish();
  hosts.Finish();
  merged.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const PartitionedCounter* c : lists)
    for (const NameCounter* part : c->Parts()) merged.names += part->size();
  return merged;
}

int Merge(const std::vector<std::string>& tallies, unsigned jobs, int runs) {
  std::vector<Merged> all;
  for (int r = 0; r < runs; ++r) all.push_back(MergeOnce(tallies, jobs));
  std::sort(all.begin(), all.end(),
            [](const Merged& a, const Merged& b) { return a.seconds < b.seconds; });
  const Merged& median = all[all.size() / 2];
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "tallies %zu  workers %u  entries %llu  result names %llu\n"
      "median %.3f s (of %d)  %.1f million entries/s  peak resident %.0f MiB\n",
      tallies.size(), WorkerCount(jobs), static_cast<unsigned long long>(median.entries),
      static_cast<unsigned long long>(median.names), median.seconds, runs,
      static_cast<double>(median.entries) / median.seconds / 1e6,
      static_cast<double>(usage.ru_maxrss) / 1024);
  return 0;
}

int Usage() {
  std::fputs(
      "usage: kerno-tally-merge make DIR COUNT NAMES SHARED\n"
      "       kerno-tally-merge merge [--jobs N] [--runs R] TALLY...\n",
      stderr);
  return 2;
}

}  // namespace
}  // namespace kerno

int main(int argc, char** argv) {
  using namespace kerno;
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 5 && args[0] == "make")
      return Make(args[1], std::atoi(args[2].c_str()), std::strtoull(args[3].c_str(), nullptr, 10),
                  std::atof(args[4].c_str()));
    if (args.size() >= 2 && args[0] == "merge") {
      unsigned jobs = 0;
      int runs = 5;
      std::vector<std::string> tallies;
      for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--jobs" && i + 1 < args.size()) {
          jobs = static_cast<unsigned>(std::atoi(args[++i].c_str()));
        } else if (args[i] == "--runs" && i + 1 < args.size()) {
          runs = std::max(1, std::atoi(args[++i].c_str()));
        } else {
          tallies.push_back(args[i]);
        }
      }
      if (!tallies.empty()) return Merge(tallies, jobs, runs);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kerno-tally-merge: %s\n", e.what());
    return 1;
  }
  return Usage();
}
