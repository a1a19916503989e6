/*
 * Derives the expected result of a run by scanning each line with the reference model and adding
 * it to the counts. The single-content run takes lines that hold the searched text, while the
 * all-contents run and the catalogue leave the choice to ListedName. The stamps come from the
 * first and last line of the log, whether or not those lines are counted.
 */
#include "tests/fuzz/run_model.h"

#include "tests/fuzz/reference_scan.h"

namespace kerno::fuzz {

namespace {

void TakeStamps(const std::vector<std::string_view>& lines, ModelRun& run) {
  // front() and back() need at least one line; an empty log leaves both stamps empty.
  if (lines.empty()) return;
  run.firstStamp = ReferenceDateStamp(lines.front());
  run.lastStamp = ReferenceDateStamp(lines.back());
}

void CountHost(std::string_view line, const LineScan& scan, ModelRun& run) {
  const std::string key = ReferenceHostKey(line, scan.hostEnd);
  // A line without a key stays in the total, so the host counts may add up to less.
  if (!key.empty()) ++run.hosts[key];
}

// The content name of a line that the all-contents run and the catalogue list; empty when
// they pass it by.
std::string ListedName(std::string_view line, const LineScan& scan) {
  if (scan.get == kNoPos || scan.notFound || scan.image) return {};
  return ReferenceContentName(line, scan);
}

}  // namespace

ModelRun ModelSingleContent(const std::vector<std::string_view>& lines, const ScanTerms& terms) {
  ModelRun run;
  TakeStamps(lines, run);
  for (std::string_view line : lines) {
    const LineScan scan = ScanByCharacters(line, terms);
    if (!scan.searched || scan.excluded) continue;
    ++run.total;
    CountHost(line, scan, run);
  }
  return run;
}

ModelRun ModelAllContents(const std::vector<std::string_view>& lines, std::string_view exclude) {
  ModelRun run;
  TakeStamps(lines, run);
  // Only exclude is set, as this run never reads scan.searched.
  ScanTerms terms;
  terms.exclude = exclude;
  for (std::string_view line : lines) {
    const LineScan scan = ScanByCharacters(line, terms);
    if (scan.excluded) continue;
    const std::string name = ListedName(line, scan);
    if (name.empty()) continue;
    ++run.total;
    ++run.contents[name];
    CountHost(line, scan, run);
  }
  return run;
}

std::set<std::string> ModelCatalogue(const std::vector<std::string_view>& lines) {
  std::set<std::string> names;
  for (std::string_view line : lines) {
    const std::string name = ListedName(line, ScanByCharacters(line, ScanTerms{}));
    if (!name.empty()) names.insert(name);
  }
  return names;
}

}  // namespace kerno::fuzz
