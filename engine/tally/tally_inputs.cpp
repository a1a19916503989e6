/*
 * Builds the inputs that identify a tally, for an analysis or for the catalogue, and puts into
 * words the first difference between two sets of them. TallyFile::RefuseOtherInputs shows that
 * wording to the user and takes an empty string as a match. The list count per kind given here is
 * also what the head's decoder checks a file against.
 */
#include "engine/tally/tally_inputs.h"

#include "base/text/cp932.h"
#include "engine/messages.h"

namespace kerno {

namespace {

std::string KindName(TallyKind kind) {
  switch (kind) {
    case TallyKind::SingleContent:
      return kSingleContentAnalysis;
    case TallyKind::AllContents:
      return kAllContentsAnalysis;
    case TallyKind::Catalogue:
      break;
  }
  return kCatalogueAnalysis;
}

std::string Quoted(std::string_view cp932) {
  if (cp932.empty()) return kNoText;
  return "「" + DecodeCp932(cp932) + "」";
}

// A target without a CP932 form shows as its report form, with its character references.
std::string TargetText(const TallyInputs& inputs) {
  return Quoted(inputs.targetMatchable ? inputs.target : inputs.targetShown);
}

std::string Difference(const char* label, const std::string& saved, const std::string& run) {
  return std::string(label) + ": 集計ファイルは" + saved + "、この実行は" + run;
}

}  // namespace

TallyInputs AnalysisTallyInputs(Analysis analysis, const SearchTerm& target,
                                const SearchTerm& exclude) {
  TallyInputs inputs;
  inputs.exclude = std::string(ExcludeBytes(exclude));
  // The excluded text is set before this branch because both analyses use it. The target is left
  // at its defaults here, as DecodeHead demands of this kind.
  if (analysis == Analysis::AllContents) {
    inputs.kind = TallyKind::AllContents;
    return inputs;
  }
  inputs.kind = TallyKind::SingleContent;
  inputs.target = target.bytes;
  inputs.targetMatchable = target.matchable;
  inputs.targetShown = target.shown;
  return inputs;
}

TallyInputs CatalogueTallyInputs() {
  TallyInputs inputs;
  inputs.kind = TallyKind::Catalogue;
  return inputs;
}

std::size_t TallyListCount(TallyKind kind) {
  return kind == TallyKind::AllContents ? 2 : 1;
}

std::string InputsDifference(const TallyInputs& saved, const TallyInputs& run) {
  // The kind comes first because it decides which texts are in use. Only one difference is told,
  // and every field of TallyInputs has to be compared here, or tallies with different inputs would
  // pass as equal.
  if (saved.kind != run.kind)
    return Difference(kAnalysisLabel, KindName(saved.kind), KindName(run.kind));
  if (saved.target != run.target || saved.targetMatchable != run.targetMatchable ||
      saved.targetShown != run.targetShown)
    return Difference(kTargetLabel, TargetText(saved), TargetText(run));
  if (saved.exclude != run.exclude)
    return Difference(kExcludeLabel, Quoted(saved.exclude), Quoted(run.exclude));
  return {};
}

}  // namespace kerno
