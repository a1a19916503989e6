#pragma once

#include <cstdint>
#include <string_view>

namespace kerno {

// One row of a ranking: a name and how often it was counted.
struct RankedRow {
  std::string_view name;  // raw CP932 bytes, viewing into the counter
  std::uint64_t count = 0;
};

}  // namespace kerno
