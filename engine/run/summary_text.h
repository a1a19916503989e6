#pragma once

#include <cstdint>
#include <string>

#include "engine/run/log_scan.h"

namespace kerno {

// "<first> から <last> の間でTOTALで  <count> 件のアクセスがありました。" in UTF-8.
std::string SummaryText(const LogStamps& stamps, std::uint64_t count);

}  // namespace kerno
