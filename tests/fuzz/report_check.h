#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_inputs.h"
#include "tests/fuzz/run_model.h"

// Checks a run's report file byte for byte against the model: every fixed piece exactly (in
// CP932, as the C library converts it, not as the code under test does), the texts from the
// log escaped, every line ended by CR LF, and the ranked rows: ranks from 1, counts in
// descending order and equal to the model's, equal counts in descending list order, no name
// twice, none beyond the row limit, none left out for a lower one, and no count or sum of
// counts above the table's TOTAL. The catalogue is checked to be in list order.
namespace kerno::fuzz {

void CheckSingleContentReport(std::string_view report, const ModelRun& model,
                              std::string_view shownTarget, RowLimit limit);

void CheckAllContentsReport(std::string_view report, const ModelRun& model, RowLimit limit);

// The catalogue's file: one line of each listed name and four blanks; the names distinct and
// exactly those of the model.
void CheckCatalogueReport(std::string_view report, const std::vector<std::string>& names,
                          const std::set<std::string>& model);

// The bytes with "&", "<" and ">" written as character references.
std::string Escaped(std::string_view bytes);

// The summary sentence the model gives (UTF-8).
std::string ModelSummary(const ModelRun& model);

}  // namespace kerno::fuzz
