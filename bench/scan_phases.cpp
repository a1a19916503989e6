// kerno-scan-phases: what one core spends on each step of the all-contents analysis, in
// process, on a log read into memory first (so that no time goes to reading it). Each row adds
// one step to the scan and the names; the differences are the steps' costs.
// - "small tables" counts as many names in tables of a few hundred names, which fit the
//   first-level cache: the cost of the counting itself, without cache misses.
// - "in two parts" counts the names as two workers do, each block's names put by one worker
//   and handed to the other, with the scan on this one thread: the work that a second worker
//   adds to a run.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/count/count_queue.h"
#include "engine/count/name_counter.h"
#include "engine/count/partitioned_counter.h"
#include "engine/scan/content_name.h"
#include "engine/scan/host_key.h"
#include "engine/scan/line_scan.h"

namespace kerno {
namespace {

// The log's bytes, with the scan's padding after them.
std::vector<char> ReadWhole(const char* path) {
  const int fd = open(path, O_RDONLY);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) {
    std::perror(path);
    std::exit(1);
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  std::vector<char> bytes(size + kScanPadding);
  std::size_t held = 0;
  while (held < size) {
    const ssize_t got = read(fd, bytes.data() + held, size - held);
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
  }
  close(fd);
  bytes.resize(held + kScanPadding);
  return bytes;
}

enum class Phase { LineEnds, Scan, Names, Counted, CountedSmall, CountedInTwoParts };

struct PhaseRun {
  std::uint64_t lines = 0;  // lines ended, or lines a reader could count
  std::uint64_t names = 0;  // names counted (or found, for Names)
  double seconds = 0;
};

// One pass over the log in blocks of the size one worker maps at a time.
PhaseRun RunPhase(Phase phase, const char* begin, const char* end) {
  constexpr std::size_t kBlock = 4u << 20;
  PhaseRun run;
  NameCounter contents, hosts;
  CountQueue contentQueue(contents), hostQueue(hosts);
  PartitionedCounter contentParts(2), hostParts(2);
  unsigned worker = 0;  // who puts the block's names, in turn
  // The small tables get the names' first two bytes: a few hundred distinct ones.
  const std::size_t keep = phase == Phase::CountedSmall ? 2 : std::string_view::npos;
  const ScanTerms terms;
  const auto start = std::chrono::steady_clock::now();
  for (const char* block = begin; block < end;) {
    const char* blockEnd = end;
    if (static_cast<std::size_t>(end - block) > kBlock) {
      const void* lineEnd = std::memchr(block + kBlock, '\n', end - (block + kBlock));
      if (lineEnd != nullptr) blockEnd = static_cast<const char*>(lineEnd) + 1;
    }
    if (phase == Phase::LineEnds) {
      for (const char* p = block;
           (p = static_cast<const char*>(std::memchr(p, '\n', blockEnd - p))) != nullptr; ++p)
        ++run.lines;
    } else {
      ScanBlock<ScanMode::AllContents>(
          block, blockEnd, terms, [&](std::string_view line, const LineScan& scan) {
            ++run.lines;
            if (phase == Phase::Scan) return;
            const std::string_view name = ContentName(line, scan);
            if (name.empty()) return;
            const std::string_view key = MakeHostKey(line, scan.hostEnd);
            run.names += key.empty() ? 1 : 2;
            if (phase == Phase::Names) return;
            if (phase == Phase::CountedInTwoParts) {
              contentParts.Put(worker, name);
              if (!key.empty()) hostParts.Put(worker, key);
              return;
            }
            contentQueue.Add(name.substr(0, keep));
            if (!key.empty()) hostQueue.Add(key.substr(0, keep));
          });
      contentQueue.Flush();
      hostQueue.Flush();
      contentParts.Exchange(worker);
      hostParts.Exchange(worker);
      worker ^= 1;
    }
    block = blockEnd;
  }
  if (phase == Phase::CountedInTwoParts) {
    contentParts.Finish();
    hostParts.Finish();
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

}  // namespace
}  // namespace kerno

int main(int argc, char** argv) {
  using namespace kerno;
  if (argc < 2) {
    std::fputs("usage: kerno-scan-phases LOG [RUNS]\n", stderr);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::vector<char> log = ReadWhole(argv[1]);
  const char* begin = log.data();
  const char* end = log.data() + log.size() - kScanPadding;
  struct Row {
    Phase phase;
    const char* what;
  };
  const Row rows[] = {
      {Phase::LineEnds, "line ends (memchr)"},
      {Phase::Scan, "scan"},
      {Phase::Names, "+ content names and host keys"},
      {Phase::Counted, "+ both counted"},
      {Phase::CountedSmall, "+ both counted, small tables"},
      {Phase::CountedInTwoParts, "+ both counted in two parts"},
  };
  std::printf("%-32s %10s %12s %12s\n", "phase (best of runs)", "seconds", "lines", "names");
  for (const Row& row : rows) {
    PhaseRun best;
    for (int r = 0; r < runs; ++r) {
      const PhaseRun run = RunPhase(row.phase, begin, end);
      if (r == 0 || run.seconds < best.seconds) best = run;
    }
    std::printf("%-32s %10.3f %12llu %12llu\n", row.what, best.seconds,
                static_cast<unsigned long long>(best.lines),
                static_cast<unsigned long long>(best.names));
  }
  return 0;
}
