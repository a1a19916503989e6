// Fuzzes the order of long name lists. The collator's order decides the catalogue and the
// order of equal counts in the rankings, and the engine sorts a long list in another way
// than a short one (cheap keys for ASCII names, parts sorted on several threads). Each input
// line becomes the request path of a log line, and 60,000 further names follow, past the
// point where the engine changes its sort. The catalogue and the all-contents report of that
// log are checked against the plain model, their order against ICU's collator one comparison
// at a time, and each run must give the same bytes on one thread as on several.
//
// Input: lines (LF, CR LF or CR), each one a request path without its ".htm" ending.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/reference_scan.h"
#include "tests/fuzz/report_check.h"
#include "tests/fuzz/run_model.h"
#include "tests/fuzz/run_outcome.h"
#include "tests/fuzz/scratch_files.h"

namespace kerno::fuzz {
namespace {

constexpr std::size_t kFillers = 60'000;
constexpr unsigned kJobs = 4;

// A distinct ASCII word for each number: letters of both cases, digits, "-" and "_", so that
// many words differ only in letter case (equal at the collator's strength but for the bytes).
std::string Word(std::size_t k) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
  std::string word;
  do {
    word += kLetters[k % kLetters.size()];
    k /= kLetters.size();
  } while (k != 0);
  return word;
}

std::string Request(std::string_view host, std::string_view path) {
  return std::string(host) + " - - [1/Jan/2000:0] \"GET " + std::string(path) + " HTTP/1.0\"\n";
}

// Every filler, made once: each a name and a host of its own.
const std::string& Fillers() {
  static const std::string fillers = [] {
    std::string text;
    for (std::size_t k = 0; k < kFillers; ++k)
      text += Request(Word(k) + ".b.c", "/" + Word(k) + ".html");
    return text;
  }();
  return fillers;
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
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The main page and the input's names, then the fillers.
  std::string log = Request("h.a.b", "/");
  for (std::string_view line : SplitLines(text))
    log += Request("h.a.b", std::string(line) + ".htm");
  log += Fillers();
  const std::string logName = WriteScratchFile("long.log", log);
  const std::string reportName = ScratchFolder() + "/report.html";
  const std::vector<std::string_view> lines = SplitLines(log);

  const Outcome catalogue = Catalogue({{LogSource::Log(logName)}, {.report = reportName}}, kJobs);
  Require(!catalogue.failed, "the catalogue failed", catalogue.message);
  CheckCatalogueReport(catalogue.report, catalogue.names, ModelCatalogue(lines));

  RunInputs all;
  all.setup = {{LogSource::Log(logName)}, {.report = reportName}};
  all.analysis = Analysis::AllContents;
  all.rowLimit = RowLimit::All;
  const Outcome ranked = Analyse(all, kJobs);
  Require(!ranked.failed, "the all-contents run failed", ranked.message);
  CheckAllContentsReport(ranked.report, ModelAllContents(lines, {}), RowLimit::All);
  return 0;
}
