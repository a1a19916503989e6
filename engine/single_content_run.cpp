/*
 * Counts the log lines that match one target and ranks the hosts they came from. Each worker fills
 * its own tally during the scan, passing host names to a shared counter when it holds many. After
 * the scan the remaining names are merged, then ranked and written to the report with the total.
 */
#include <vector>

#include "count_queue.h"
#include "host_key.h"
#include "name_collator.h"
#include "name_counter.h"
#include "ranked_tally.h"
#include "report_lines.h"
#include "run_command.h"
#include "run_support.h"
#include "shared_counter.h"

namespace kerno {

namespace {

// One worker's share: the counted lines, and the host keys of those whose host has one.
struct HostTally {
  std::uint64_t hits = 0;
  NameCounter hosts;
  CountQueue queue;

  void Count(std::string_view line, const LineScan& scan) {
    if (!scan.searched) return;
    ++hits;
    // The hit is already counted, so a line without a host key still adds to the total, which can
    // exceed the sum of the host rows.
    const std::string_view key = MakeHostKey(line, scan.hostEnd);
    if (!key.empty()) queue.Add(hosts, key);
  }
  void Flush() { queue.Flush(); }
};

}  // namespace

RunResult SingleContentRun(const RunInputs& inputs) {
  // A typed target that CP932 cannot represent is not empty and passes here; the flag set below
  // makes it match nothing.
  if (inputs.target.empty()) throw RunError(RunError::Kind::MissingName, kNoTarget);

  // The main page is looked for as the request path between its two blanks.
  const bool mainPage = inputs.target.matchable && inputs.target.bytes == MainPageNameBytes();
  ScanTerms terms;
  terms.exclude = ExcludeBytes(inputs.exclude);
  terms.search = mainPage ? std::string_view(" / ") : std::string_view(inputs.target.bytes);
  terms.searchNeverMatches =
      !inputs.target.matchable || terms.search.find_first_of("\r\n") != std::string_view::npos;

  RunFiles files(inputs.logName, inputs.followingLogNames, inputs.reportName);
  std::vector<HostTally> tallies(WorkerCount(inputs.jobs));
  // With 8 workers a tally hands over at 65536 / 8 = 8192 names; a lone worker keeps all its names
  // until the end.
  SharedCounter sharedHosts(static_cast<unsigned>(tallies.size()));
  const LogStamps stamps =
      ScanLog<ScanMode::SingleContent>(files.logs, inputs.jobs, terms, inputs.observer, tallies,
                                       [&](HostTally& t) { sharedHosts.MaybeAbsorb(t.hosts); });
  std::uint64_t hits = 0;
  std::vector<NameCounter*> locals;
  for (HostTally& t : tallies) {
    hits += t.hits;
    locals.push_back(&t.hosts);
  }
  // Must follow the scan and precede Shards(), or names still held by workers would be missing
  // from the ranking.
  sharedHosts.AbsorbAll(locals);
  const NameCollator collator;  // the entries view the names in sharedHosts
  const std::vector<TallyEntry> hosts = BuildTally(sharedHosts.Shards(), collator, inputs.rowLimit,
                                                   static_cast<unsigned>(tallies.size()));

  namespace lines = report_lines;
  WriteAnalysisReport(files, inputs.reportName, stamps, lines::SingleAnalysis(inputs.target.shown),
                      [&](ReportFile& report) {
                        report.WriteLine(lines::SingleHostTotal(inputs.target.shown, hits));
                        WriteRankedTable(report, lines::SingleHeaderCells(), hosts,
                                         lines::kSingleHostFragment, {}, lines::SingleHostRow);
                      });
  return RunResult{SummaryText(stamps, hits)};
}

}  // namespace kerno
