#pragma once

#include <string_view>

// The order of the sorted name lists, straight from ICU: the "ja" collator (the fuzz targets
// run under LC_ALL=C, which the engine takes as "ja" too) at secondary strength, names
// compared as their decoded text, names that collate equal ordered by their bytes (unsigned).
// No cheap keys and no sort keys: one comparison at a time.
namespace kerno::fuzz {

bool ListBefore(std::string_view a, std::string_view b);

}  // namespace kerno::fuzz
