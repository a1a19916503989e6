#pragma once

#include <cstdint>
#include <string>

#include "engine/scan/log_stamps.h"

namespace kerno {

// The summary sentence of an analysis:
// "<first> から <last> の間でTOTALで  <count> 件のアクセスがありました。" in UTF-8.
std::string SummaryText(const LogStamps& stamps, std::uint64_t count);

}  // namespace kerno
