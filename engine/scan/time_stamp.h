#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/scan/line_scan.h"
#include "engine/scan/log_date.h"

// The time stamp of a line as the common log format writes it right after the host's " - - ":
// "[dd/Mon/yyyy:HH:MM:SS +hhmm]", the server's local time and its zone. A stamp is read as it
// is written, never converted to another zone; one that is not in this form, or names no real
// day or time, is not read at all.
namespace kerno {

inline constexpr std::size_t kTimeStampBytes = 28;

// The bytes of a stamp that name its day and its zone, as three words: bytes 0-7 ("[dd/Mon/"),
// bytes 8-12 and 15 ("yyyy:" and the colon after the hour) and bytes 21-27 (" +hhmm]"). The
// stamps of one day in one zone share their key, whatever their time of day, so that a line of
// the day before's needs one comparison.
struct StampKey {
  std::uint64_t head = 0, year = 0, zone = 0;
  bool operator==(const StampKey&) const = default;
};

// The key of the stamp at `stamp` (kTimeStampBytes readable bytes).
inline StampKey KeyOf(const char* stamp) {
  StampKey key;
  std::memcpy(&key.head, stamp, 8);
  std::memcpy(&key.year, stamp + 8, 8);
  std::memcpy(&key.zone, stamp + 20, 8);
  key.year &= 0xFF0000FFFFFFFFFFull;  // without the hour's two digits
  key.zone &= 0xFFFFFFFFFFFFFF00ull;  // without the last digit of the seconds
  return key;
}

// Where the line's stamp begins, after the " - - " at hostEnd; nullptr when the line has no
// such marker or ends before a whole stamp after it.
inline const char* StampAt(std::string_view line, std::size_t hostEnd) {
  if (hostEnd == kNoPos || line.size() - hostEnd < 5 + kTimeStampBytes) return nullptr;
  return line.data() + hostEnd + 5;
}

// The hour of the stamp's time of day, bytes 13-20 "HH:MM:SS" (00-23, 00-59, 00-60 with a
// leap second); -1 when they are no time of day. The eight bytes are checked as one word: each
// digit's high half is 3 and its low half no more than its place allows (9, or 2 for the
// hour's tens, 5 for the minute's and the second's), which adding to it shows by a carry; a
// leap second, rare, is looked at apart.
inline int HourOf(const char* stamp) {
  std::uint64_t t;
  std::memcpy(&t, stamp + 13, 8);
  const auto form = [&](std::uint64_t limits) {
    return (t & 0xF0F0FFF0F0FFF0F0ull) == 0x30303A30303A3030ull &&
           (((t & 0x0F0F000F0F000F0Full) + limits) & 0xF0F000F0F000F0F0ull) == 0;
  };
  if (!form(0x060A00060A00060Dull) &&
      !((t >> 48) == 0x3036 && form(0x060900060A00060Dull)))  // ":60"
    return -1;
  const auto hour = static_cast<int>((t & 0xF) * 10 + ((t >> 8) & 0xF));
  return hour < 24 ? hour : -1;
}

// The day and zone that the key bytes of the stamp name: "[", a day of the month in two
// digits, "/", the month as "Jan" to "Dec", "/", the year in four digits, ":" and the colon
// after the hour, a blank, the zone's "+" or "-" and four digits (hours 00-23, minutes 00-59),
// "]"; nothing when they do not, as for a day that its month does not have.
std::optional<DayZone> ReadDayZone(const char* stamp);

// A line's time as the counts take it.
struct LineTime {
  DayZone day;
  int hour = 0;
  bool operator==(const LineTime&) const = default;
};

// The time of the line whose " - - " stands at hostEnd; nothing when its stamp cannot be read.
inline std::optional<LineTime> ReadLineTime(std::string_view line, std::size_t hostEnd) {
  const char* stamp = StampAt(line, hostEnd);
  if (stamp == nullptr) return std::nullopt;
  const std::optional<DayZone> day = ReadDayZone(stamp);
  const int hour = HourOf(stamp);
  if (!day || hour < 0) return std::nullopt;
  return LineTime{*day, hour};
}

}  // namespace kerno
