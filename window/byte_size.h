#pragma once

#include <QString>
#include <cstdint>

namespace kerno {

// An amount of bytes as a user reads it: up to 999 as "N バイト", above that in KB, MB, GB, TB
// (of 1024 each) with three significant digits: "512 KB", "14.1 MB", "1.41 GB".
QString ByteSizeText(std::uint64_t bytes);

}  // namespace kerno
