#pragma once

#include <QString>
#include <cstdint>

namespace kerno {

// What the progress dialog says about the log read so far: of a log of known size, the bytes
// read of its size and the share in per cent, "3.35 GB 中 1.41 GB を読み込みました（42%）"; of a
// log of unknown size (a pipe, `bytesTotal` 0), the bytes read, "1.41 GB を読み込みました".
QString ProgressAmountText(std::uint64_t bytesRead, std::uint64_t bytesTotal);

// The whole per cent of `bytesTotal` that `bytesRead` make, 0 to 100.
int PercentRead(std::uint64_t bytesRead, std::uint64_t bytesTotal);

// The time left as the progress dialog says it: "残り 約 40 秒", "残り 約 2 分 30 秒",
// "残り 約 1 時間 5 分"; rounded up, to 5 s from 10 s to a minute and to 10 s under 10 minutes.
QString TimeLeftText(double seconds);

// Shown in place of the time left while the pace is not yet steady enough to tell it.
inline constexpr const char* kEstimatingTimeLeft = "残り時間を見積もっています…";

}  // namespace kerno
