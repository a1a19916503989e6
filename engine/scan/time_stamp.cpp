/*
 * Checks a fixed-width log stamp in two passes, first its punctuation and then its names and
 * numbers, and yields a date with the zone text only when both hold.
 */
#include "engine/scan/time_stamp.h"

namespace kerno {

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The number of the `n` digits at `at`, or -1 when one of them is no digit.
int Digits(const char* at, int n) {
  int value = 0;
  for (int i = 0; i < n; ++i) {
    // A byte below '0' wraps round to a huge unsigned value, so the one comparison with 9 rejects
    // bytes on both sides of the digits.
    const unsigned d = static_cast<unsigned>(at[i]) - unsigned{'0'};
    if (d > 9) return -1;
    value = value * 10 + static_cast<int>(d);
  }
  return value;
}

}  // namespace

std::optional<DayZone> ReadDayZone(const char* stamp) {
  // The digits of the time of day are not looked at here; HourOf judges them.
  if (stamp[0] != '[' || stamp[3] != '/' || stamp[7] != '/' || stamp[12] != ':' ||
      stamp[15] != ':' || stamp[21] != ' ' || (stamp[22] != '+' && stamp[22] != '-') ||
      stamp[27] != ']')
    return std::nullopt;
  int month = 0;
  while (month < 12 && std::memcmp(stamp + 4, kMonths[month], 3) != 0) ++month;
  const int day = Digits(stamp + 1, 2);
  const int year = Digits(stamp + 8, 4);
  const int zoneHours = Digits(stamp + 23, 2);
  const int zoneMinutes = Digits(stamp + 25, 2);
  // This must come before the DaysInMonth call: month 12 means that no name matched, and day < 1
  // catches both "00" and the -1 of a non-digit.
  if (month == 12 || year < 0 || day < 1 || zoneHours < 0 || zoneHours > 23 || zoneMinutes < 0 ||
      zoneMinutes > 59)
    return std::nullopt;
  if (static_cast<unsigned>(day) > DaysInMonth(year, static_cast<unsigned>(month + 1)))
    return std::nullopt;
  DayZone result;
  result.date = LogDate{year, static_cast<std::uint8_t>(month + 1), static_cast<std::uint8_t>(day)};
  std::memcpy(result.zone.data(), stamp + 22, 5);
  return result;
}

}  // namespace kerno
