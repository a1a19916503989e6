/*
 * Turns a run's counts by day, zone and hour into the bytes of a tally's section and back.
 * Decoding walks the bytes once and returns nothing at the first value that breaks a rule, so a
 * caller gets complete times or none. Encoding checks none of these rules: its days must already
 * be in order, each with at least one line, for the result to decode.
 */
#include "engine/tally/time_section.h"

#include <cstring>
#include <tuple>

#include "engine/tally/tally_format.h"

namespace kerno::tally_format {

namespace {

// A day's date and zone: 9 bytes; its hours at least a byte each.
constexpr std::size_t kDayFixed = 9;
constexpr std::size_t kSmallestDay = kDayFixed + kHoursADay;

// The digits are tested before the hour is computed from them: +0530 passes, +2400 and +0560 do
// not.
bool IsZone(const StampZone& zone) {
  const auto digit = [&](int i) { return zone[i] >= '0' && zone[i] <= '9'; };
  return (zone[0] == '+' || zone[0] == '-') && digit(1) && digit(2) && digit(3) && digit(4) &&
         (zone[1] - '0') * 10 + (zone[2] - '0') <= 23 && zone[3] <= '5';
}

}  // namespace

std::string EncodeTimes(const TimeCounts& times) {
  std::string out;
  PutU64(out, times.unknown);
  PutU64(out, times.days.size());
  for (const DayCounts& d : times.days) {
    const auto year = static_cast<std::uint16_t>(d.day.date.year);
    out.push_back(static_cast<char>(year & 0xFF));
    out.push_back(static_cast<char>(year >> 8));
    out.push_back(static_cast<char>(d.day.date.month));
    out.push_back(static_cast<char>(d.day.date.day));
    out.append(d.day.zone.data(), d.day.zone.size());
    for (const std::uint64_t n : d.hours) PutVarint(out, n);
  }
  return out;
}

std::optional<TimeCounts> DecodeTimes(std::string_view bytes, std::uint64_t total) {
  if (bytes.size() < 16) return std::nullopt;
  TimeCounts times;
  times.unknown = GetU64(bytes.data());
  const std::uint64_t days = GetU64(bytes.data() + 8);
  const char* p = bytes.data() + 16;
  const char* const end = bytes.data() + bytes.size();
  // Dividing keeps a huge day count from overflowing a product: 100 bytes leave 84 after the two
  // numbers, room for 2 days of at least 33.
  if (days > static_cast<std::uint64_t>(end - p) / kSmallestDay) return std::nullopt;
  times.days.reserve(static_cast<std::size_t>(days));
  std::uint64_t sum = times.unknown;
  for (std::uint64_t i = 0; i < days; ++i) {
    // Counts above 127 take more than one byte, so earlier days may have used up the room that the
    // check above found.
    if (static_cast<std::size_t>(end - p) < kDayFixed) return std::nullopt;
    DayCounts d;
    d.day.date.year = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8;
    d.day.date.month = static_cast<std::uint8_t>(p[2]);
    d.day.date.day = static_cast<std::uint8_t>(p[3]);
    std::memcpy(d.day.zone.data(), p + 4, d.day.zone.size());
    p += kDayFixed;
    const LogDate& date = d.day.date;
    // The month's range is tested first, so DaysInMonth is asked about real months only.
    if (date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > DaysInMonth(date.year, date.month) || !IsZone(d.day.zone))
      return std::nullopt;
    if (!times.days.empty() && !(std::tie(times.days.back().day.date, times.days.back().day.zone) <
                                 std::tie(date, d.day.zone)))
      return std::nullopt;
    std::uint64_t lines = 0;
    for (std::uint64_t& n : d.hours) {
      const std::optional<std::uint64_t> count = GetVarint(p, end);
      // A sum that wrapped round could match `total` by chance, so an overflow ends the decoding.
      if (!count || __builtin_add_overflow(lines, *count, &lines)) return std::nullopt;
      n = *count;
    }
    if (lines == 0 || __builtin_add_overflow(sum, lines, &sum)) return std::nullopt;
    times.days.push_back(d);
  }
  if (p != end || sum != total) return std::nullopt;
  return times;
}

}  // namespace kerno::tally_format
