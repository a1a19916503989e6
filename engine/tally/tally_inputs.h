#pragma once

#include <cstdint>
#include <string>

#include "engine/run_inputs.h"
#include "engine/search_term.h"

namespace kerno {

// What a tally counts: one of the two analyses, or the catalogue's names.
enum class TallyKind : std::uint32_t { SingleContent = 1, AllContents = 2, Catalogue = 3 };

// The inputs that decide a tally's counts, and so whether two tallies can be added: the kind,
// and what its scan looked for. The row limit only shapes the report and is not among them.
// A kind keeps only the texts it uses; the others stay empty.
struct TallyInputs {
  TallyKind kind = TallyKind::SingleContent;
  std::string target;           // the target's CP932 bytes as typed (single content)
  bool targetMatchable = true;  // false: the target had a character CP932 cannot represent
  std::string targetShown;      // its report form, which tells such targets apart
  std::string exclude;          // the excluded text as the scan takes it (ExcludeBytes)

  bool operator==(const TallyInputs&) const = default;
};

TallyInputs AnalysisTallyInputs(Analysis analysis, const SearchTerm& target,
                                const SearchTerm& exclude);
TallyInputs CatalogueTallyInputs();

// The lists of names a tally of this kind holds, in their order: the hosts (single content);
// the contents, then the hosts (all contents); the names (catalogue).
std::size_t TallyListCount(TallyKind kind);
// Whether the lists hold a count for each name: the catalogue keeps the names alone.
inline bool TallyCountsNames(TallyKind kind) {
  return kind != TallyKind::Catalogue;
}

// What differs between the inputs of a saved tally and those of the run, as the user reads it
// (UTF-8, one line); empty when they are the same.
std::string InputsDifference(const TallyInputs& saved, const TallyInputs& run);

}  // namespace kerno
