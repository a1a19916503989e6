#include <array>
#include <string_view>

#include "engine/messages.h"
#include "engine/run/analysis_runs.h"
#include "engine/run/count_and_report.h"
#include "engine/run/worker_share.h"
#include "engine/run_error.h"
#include "engine/scan/host_key.h"

namespace kerno {

namespace {

// One worker's share: the counted lines, the host keys of those whose host has one, and their
// times where kTimed.
template <bool kTimedShare>
struct HostShare : WorkerShare<1> {
  static constexpr std::array<std::string_view, 1> kRankings = {"hosts"};
  static constexpr bool kTimed = kTimedShare;

  void Count(std::string_view line, const LineScan& scan) {
    if (!scan.searched) return;
    ++counted;
    // Beside the host key's call (TimeCounter::Count says why).
    if constexpr (kTimed) times.Count(line, scan.hostEnd);
    const std::string_view key = MakeHostKey(line, scan.hostEnd);
    if (!key.empty()) counters[0]->Put(worker, key);
  }
};

}  // namespace

RunResult SingleContentRun(const RunInputs& inputs) {
  if (inputs.target.empty()) throw RunError(RunError::Kind::MissingName, kNoTarget);

  // The main page is looked for as the request path between its two blanks.
  ScanTerms terms;
  terms.exclude = ExcludeBytes(inputs.exclude);
  terms.search =
      IsMainPage(inputs.target) ? std::string_view(" / ") : std::string_view(inputs.target.bytes);
  terms.searchNeverMatches =
      !inputs.target.matchable || terms.search.find_first_of("\r\n") != std::string_view::npos;
  return CountAndReport<ScanMode::SingleContent, HostShare>(inputs, terms);
}

}  // namespace kerno
