// Fuzzes whole runs: arbitrary bytes as the log and arbitrary typed target and excluded
// texts, through the all-contents run, the single-content run (with the typed target, and
// with a name picked from the catalogue) and the catalogue. Each report is checked byte for
// byte against the plain model, its order against ICU's collator, and each run on one thread
// must give the same bytes as on several.
//
// Input, read by FuzzedDataProvider: from the end a flag byte (bits 0-1 the row limit, bit 2
// the main page as the typed target, bits 3-5 all set: the log also repeated past 520 KiB and
// read in chunks on several threads, bit 6: the log cut in two files read as one, bit 7 with it:
// the first file read through the tally that a run of the same inputs saved of it), a byte that
// picks the catalogue name and, with bit 6, two bytes for the place of the cut; from the start
// the typed target and the typed excluded text (UTF-8 or not; each ended by a backslash and
// one more byte); the rest is the log.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/entry_points.h"
#include "engine/search_term.h"
#include "tests/fuzz/compressed_text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/reference_scan.h"
#include "tests/fuzz/report_check.h"
#include "tests/fuzz/run_model.h"
#include "tests/fuzz/run_outcome.h"
#include "tests/fuzz/scratch_files.h"

namespace kerno::fuzz {
namespace {

void RequireSucceeded(const Outcome& o, std::string_view what) {
  Require(!o.failed, what, Visible(o.message));
}

// A typed text as the report shows it: escaped, and every character CP932 lacks written as
// a hexadecimal character reference.
void RequireShownSafely(std::string_view shown) {
  Require(shown.find_first_of("<>") == std::string_view::npos, "a typed text is shown unescaped",
          Visible(shown));
  for (std::size_t at = shown.find('&'); at != std::string_view::npos;
       at = shown.find('&', at + 1)) {
    const std::string_view rest = shown.substr(at);
    bool reference =
        rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;");
    if (!reference && rest.starts_with("&#x")) {
      std::size_t k = 3;
      while (k < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[k])) &&
             !std::islower(static_cast<unsigned char>(rest[k])))
        ++k;
      reference = k > 3 && k < rest.size() && rest[k] == ';';
    }
    Require(reference, "a typed text holds a bare \"&\"", Visible(shown));
  }
}

ScanTerms SearchTerms(const SearchTerm& target, std::string_view exclude) {
  ScanTerms terms;
  terms.exclude = exclude;
  terms.searchNeverMatches = !target.matchable;
  terms.search =
      target.bytes == kMainPageCp932 ? std::string_view(" / ") : std::string_view(target.bytes);
  return terms;
}

// The inputs with their first log replaced by the tally that a run of the same inputs saves of
// it: a tally followed by a log must give what the two logs give.
RunSetup& SetupOf(RunInputs& inputs) {
  return inputs.setup;
}
RunSetup& SetupOf(RunSetup& setup) {
  return setup;
}

template <class Inputs, class Run>
Inputs FirstThroughTally(Inputs inputs, Run run) {
  Inputs save = inputs;
  RunSetup& saved = SetupOf(save);
  saved.sources = {SetupOf(inputs).sources[0]};
  saved.outputs = {.savedTally = ScratchFolder() + "/first.tally"};
  try {
    run(save);
  } catch (const RunError& e) {
    Fail("the tally of the first log could not be saved", Visible(e.what()));
  }
  SetupOf(inputs).sources[0] = LogSource::Tally(saved.outputs.savedTally);
  return inputs;
}

RunInputs ThroughTally(const RunInputs& inputs, bool through) {
  if (!through || (inputs.target.empty() && inputs.analysis == Analysis::SingleContent))
    return inputs;
  return FirstThroughTally(inputs, [](const RunInputs& i) { RunAnalysis(i); });
}

RunSetup ThroughTally(const RunSetup& setup, bool through) {
  if (!through) return setup;
  return FirstThroughTally(setup, [](const RunSetup& s) { RunCatalogue(s); });
}

void CheckSingleContent(const RunInputs& inputs, const std::vector<std::string_view>& lines,
                        std::string_view exclude, std::string_view shownTarget, bool through) {
  const Outcome o = Analyse(ThroughTally(inputs, through), 3);
  if (inputs.target.empty()) {
    Require(o.failed && o.kind == RunError::Kind::MissingName && o.message == kNoTarget,
            "a run without a target did not stop at its guard", Visible(o.message));
    return;
  }
  RequireSucceeded(o, "a single-content run failed");
  const ModelRun model = ModelSingleContent(lines, SearchTerms(inputs.target, exclude));
  CheckSingleContentReport(o.report, model, shownTarget, inputs.rowLimit);
  Require(o.summary == ModelSummary(model), "the single-content summary differs",
          o.summary + "\n  want " + ModelSummary(model));
}

// The log repeated past twice the smallest chunk the reader takes (256 KiB): three chunks,
// read on three threads: the all-contents run, whose host tally is of the single-content
// run's kind, and the catalogue.
void CheckRepeated(std::string_view log, const RunInputs& single, bool compressed) {
  std::string big;
  while (big.size() < (520u << 10)) big += log;
  const std::string bigName = WriteScratchFile("big.log", big);
  // Many jobs make the chunks small (and as many threads as there are chunks); a compressed log
  // is read front to back, with a thread for each job.
  const unsigned jobs = compressed ? 3 : 128;
  RunInputs all = single;
  all.setup.sources = {LogSource::Log(bigName)};
  all.analysis = Analysis::AllContents;
  Analyse(all, jobs);
  Catalogue({{LogSource::Log(bigName)}, {.report = single.setup.outputs.report}}, jobs);
}

}  // namespace
}  // namespace kerno::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LC_ALL", "C", 1);  // the engine's collator is then "ja", as the model's
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kerno;
  using namespace kerno::fuzz;
  FuzzedDataProvider input(data, size);
  const std::uint8_t flags = input.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t pick = input.ConsumeIntegral<std::uint8_t>();
  const bool twoLogs = (flags & 0x40) != 0;
  const std::uint16_t cut = twoLogs ? input.ConsumeIntegral<std::uint16_t>() : 0;
  const std::string typedTarget = input.ConsumeRandomLengthString(48);
  const std::string typedExclude = input.ConsumeRandomLengthString(48);
  const std::string log = input.ConsumeRemainingBytesAsString();

  const RowLimit limits[] = {RowLimit::Top10, RowLimit::Top50, RowLimit::All, RowLimit::All};
  const RowLimit rowLimit = limits[flags & 3];
  const bool mainPage = (flags & 4) != 0;
  const bool repeated = (flags & 0x38) == 0x38;

  // One log, or two read one after another as one log: the lines of each file in turn.
  std::vector<std::string> parts = {log};
  if (twoLogs) parts = {log.substr(0, cut % (log.size() + 1)), log.substr(cut % (log.size() + 1))};
  std::vector<std::string> logNames;
  std::vector<std::string> texts;
  std::string corruptName;  // the first compressed file that does not decompress
  for (std::size_t i = 0; i < parts.size(); ++i) {
    logNames.push_back(WriteScratchFile("run" + std::to_string(i) + ".log", parts[i]));
    bool tooLarge = false;
    std::optional<std::string> text = TextOf(parts[i], &tooLarge);
    if (tooLarge) return 0;
    if (!text && corruptName.empty()) corruptName = logNames.back();
    texts.push_back(text.value_or(std::string()));
  }
  std::vector<std::string_view> lines;
  for (const std::string& text : texts)
    for (std::string_view line : SplitLines(text)) lines.push_back(line);
  const std::string reportName = ScratchFolder() + "/report.html";

  RunInputs single;
  for (const std::string& name : logNames) single.setup.sources.push_back(LogSource::Log(name));
  single.setup.outputs.report = reportName;
  single.exclude = TypedSearchTerm(typedExclude);
  single.target = TypedSearchTerm(mainPage ? std::string(kMainPageName) : typedTarget);
  single.rowLimit = rowLimit;
  RequireShownSafely(single.target.shown);
  RequireShownSafely(single.exclude.shown);
  const std::string_view exclude =
      single.exclude.matchable ? std::string_view(single.exclude.bytes) : std::string_view();

  RunInputs all = single;
  all.analysis = Analysis::AllContents;
  const bool through = twoLogs && (flags & 0x80) != 0 && corruptName.empty();
  const Outcome allOutcome = Analyse(ThroughTally(all, through), 3);
  const Outcome catalogue =
      Catalogue(ThroughTally(RunSetup{single.setup.sources, {.report = reportName}}, through), 3);

  if (!corruptName.empty()) {
    // A corrupt compressed log: every run stops with the read error and keeps the earlier report.
    const std::string prefix = std::string(kLogReadFailed) + "\n" + corruptName + "\n";
    for (const Outcome* o : {&allOutcome, &catalogue})
      Require(o->failed && o->message.rfind(prefix, 0) == 0,
              "a corrupt compressed log did not stop the run with the read error",
              Visible(o->message));
    if (!single.target.empty()) {
      const Outcome o = Analyse(single, 3);
      Require(o.failed && o.message.rfind(prefix, 0) == 0,
              "a corrupt compressed log did not stop the run with the read error",
              Visible(o.message));
    }
    return 0;
  }

  RequireSucceeded(allOutcome, "an all-contents run failed");
  const ModelRun allModel = ModelAllContents(lines, exclude);
  CheckAllContentsReport(allOutcome.report, allModel, rowLimit);
  Require(allOutcome.summary == ModelSummary(allModel), "the all-contents summary differs",
          allOutcome.summary + "\n  want " + ModelSummary(allModel));

  RequireSucceeded(catalogue, "a catalogue failed");
  CheckCatalogueReport(catalogue.report, catalogue.names, ModelCatalogue(lines));

  CheckSingleContent(single, lines, exclude, single.target.shown, through);
  if (!catalogue.names.empty()) {
    // A name picked from the catalogue is searched as the log's own bytes.
    RunInputs picked = single;
    const std::string& name = catalogue.names[pick % catalogue.names.size()];
    picked.target = LogSearchTerm(name);
    CheckSingleContent(picked, lines, exclude, Escaped(name), through);
  }

  // A log repeated to half a megabyte of bytes holds too much text when a few of them stand
  // for a great deal.
  std::size_t textSize = 0;
  for (const std::string& text : texts) textSize += text.size();
  const bool fewTexts = textSize / (log.size() + 1) < 64;
  if (repeated && !log.empty() && fewTexts)
    CheckRepeated(log, single, PackingOf(log) != Packing::Plain);
  return 0;
}
