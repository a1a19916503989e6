#pragma once

#include <array>
#include <compare>
#include <cstdint>

// A day of the Gregorian calendar, as a log's stamp writes it: the server's own date, never
// converted to another zone. Dates before 1582 follow the same rules backwards, as ISO 8601
// does.
namespace kerno {

struct LogDate {
  std::int32_t year = 1970;  // 0 to 9999: a stamp writes four digits
  std::uint8_t month = 1;    // 1 to 12
  std::uint8_t day = 1;      // 1 to the month's length

  auto operator<=>(const LogDate&) const = default;
};

// A zone as a stamp writes it: its sign and four digits ("+0900").
using StampZone = std::array<char, 5>;

// A day in the zone a stamp names.
struct DayZone {
  LogDate date;
  StampZone zone{};
  bool operator==(const DayZone&) const = default;
};

constexpr bool IsLeapYear(std::int32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr unsigned DaysInMonth(std::int32_t year, unsigned month) {
  constexpr unsigned kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kLengths[month - 1];
}

// The days from 1970-01-01 to `date` (negative before it): consecutive days have consecutive
// numbers, across months, years and leap days.
constexpr std::int64_t DayNumber(const LogDate& date) {
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t m = date.month;
  const std::int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The date of a day number.
constexpr LogDate DateOfDay(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return LogDate{static_cast<std::int32_t>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0)),
                 static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

// 0 for Sunday, 1 for Monday, ... 6 for Saturday.
constexpr unsigned Weekday(std::int64_t dayNumber) {
  // 1970-01-01 was a Thursday.
  const std::int64_t w = (dayNumber + 4) % 7;
  return static_cast<unsigned>(w < 0 ? w + 7 : w);
}

}  // namespace kerno
