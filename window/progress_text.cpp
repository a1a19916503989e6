/*
 * Words the progress dialog's figures: amounts take their share from PercentRead, and times pass
 * through ever coarser steps, where rounding up can carry a value into the next range.
 */
#include "window/progress_text.h"

#include <algorithm>
#include <cmath>

#include "window/byte_size.h"

namespace kerno {

int PercentRead(std::uint64_t bytesRead, std::uint64_t bytesTotal) {
  if (bytesTotal == 0) return 0;
  const double share = static_cast<double>(std::min(bytesRead, bytesTotal)) / bytesTotal;
  // The cast cuts the fraction off: 999 of 1000 bytes gives 99, not 100.
  return static_cast<int>(share * 100);
}

QString ProgressAmountText(std::uint64_t bytesRead, std::uint64_t bytesTotal) {
  if (bytesTotal == 0) return ByteSizeText(bytesRead) + QStringLiteral(" を読み込みました");
  return ByteSizeText(bytesTotal) + QStringLiteral(" 中 ") + ByteSizeText(bytesRead) +
         QStringLiteral(" を読み込みました（") +
         QString::number(PercentRead(bytesRead, bytesTotal)) + QStringLiteral("%）");
}

QString TimeLeftText(double seconds) {
  const auto RoundUp = [](long long value, long long step) {
    return (value + step - 1) / step * step;
  };
  long long left = static_cast<long long>(std::ceil(std::max(seconds, 1.0)));
  if (left < 10) return QStringLiteral("残り 約 %1 秒").arg(left);
  if (left < 60) {
    left = RoundUp(left, 5);
    // 56 to 59 round up to 60 and fall through, to read as 1 minute rather than 60 seconds.
    if (left < 60) return QStringLiteral("残り 約 %1 秒").arg(left);
  }
  if (left < 600) {
    left = RoundUp(left, 10);
    if (left < 600) {
      if (left % 60 == 0) return QStringLiteral("残り 約 %1 分").arg(left / 60);
      return QStringLiteral("残り 約 %1 分 %2 秒").arg(left / 60).arg(left % 60);
    }
  }
  // Rounded to whole minutes before the hours are split off: 3541 s makes 60 minutes, shown as 1
  // hour.
  long long minutes = RoundUp(left, 60) / 60;
  if (minutes < 60) return QStringLiteral("残り 約 %1 分").arg(minutes);
  if (minutes % 60 == 0) return QStringLiteral("残り 約 %1 時間").arg(minutes / 60);
  return QStringLiteral("残り 約 %1 時間 %2 分").arg(minutes / 60).arg(minutes % 60);
}

}  // namespace kerno
