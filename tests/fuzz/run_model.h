#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/line_scan.h"

// What a run must find in a log, computed line by line with the plain scan model: the totals,
// the counts of every name and the day stamps. Only the order among equal counts, which
// depends on the collator, is left to the report check.
namespace kerno::fuzz {

struct ModelRun {
  std::string firstStamp;  // CP932 bytes
  std::string lastStamp;
  std::uint64_t total = 0;
  std::map<std::string, std::uint64_t> contents;  // the all-contents run only
  std::map<std::string, std::uint64_t> hosts;
};

// The single-content run with the bytes searched for (" / " for the main page) and the
// excluded bytes (empty: nothing excluded).
ModelRun ModelSingleContent(const std::vector<std::string_view>& lines, const ScanTerms& terms);

ModelRun ModelAllContents(const std::vector<std::string_view>& lines, std::string_view exclude);

std::set<std::string> ModelCatalogue(const std::vector<std::string_view>& lines);

}  // namespace kerno::fuzz
