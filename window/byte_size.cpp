#include "window/byte_size.h"

#include <array>

namespace kerno {

QString ByteSizeText(std::uint64_t bytes) {
  if (bytes < 1000) return QString::number(bytes) + QStringLiteral(" バイト");
  static const std::array<const char*, 6> kUnits = {"KB", "MB", "GB", "TB", "PB", "EB"};
  std::size_t unit = 0;
  double value = static_cast<double>(bytes) / 1024;
  while (value >= 999.5 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  // Three significant digits; a value that rounds up to the next power of ten takes one
  // decimal fewer.
  const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
  return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

}  // namespace kerno
