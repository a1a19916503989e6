#include <array>
#include <string_view>

#include "engine/run/analysis_runs.h"
#include "engine/run/count_and_report.h"
#include "engine/run/worker_share.h"
#include "engine/scan/content_name.h"
#include "engine/scan/host_key.h"

namespace kerno {

namespace {

// One worker's share: the counted requests, their contents (list 0) and their host keys (list 1),
// and their times where kTimed.
template <bool kTimedShare>
struct ContentShare : WorkerShare<2> {
  static constexpr std::array<std::string_view, 2> kRankings = {"contents", "hosts"};
  static constexpr bool kTimed = kTimedShare;

  void Count(std::string_view line, const LineScan& scan) {
    const std::string_view name = ContentName(line, scan);
    if (name.empty()) return;
    ++counted;
    counters[0]->Put(worker, name);
    // Beside the host key's call (TimeCounter::Count says why).
    if constexpr (kTimed) times.Count(line, scan.hostEnd);
    const std::string_view key = MakeHostKey(line, scan.hostEnd);
    if (!key.empty()) counters[1]->Put(worker, key);
  }
};

}  // namespace

RunResult AllContentsRun(const RunInputs& inputs) {
  ScanTerms terms;
  terms.exclude = ExcludeBytes(inputs.exclude);
  return CountAndReport<ScanMode::AllContents, ContentShare>(inputs, terms);
}

}  // namespace kerno
