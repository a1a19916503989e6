/*
 * Checks the reading of a log line's time stamp and the calendar arithmetic on its date. The first
 * test puts stamps behind a host and its marker, reads them with ReadLineTime, and expects either
 * the date, zone and hour as written or nothing. The second steps a date forward by hand, day by
 * day, and holds DayNumber and DateOfDay against it in both directions, then pins the numbering
 * and the weekdays to known days.
 */
#include "engine/scan/time_stamp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/scan/log_date.h"

namespace kerno {
namespace {

// For a line without the marker, find() returns npos, which is passed on as it is and must give no
// time.
std::optional<LineTime> TimeOf(const std::string& line) {
  return ReadLineTime(line, line.find(" - - "));
}

// Builds an expected time. `zone` must have at least five characters, a sign and four digits,
// because exactly five are copied. Minutes and seconds are not set, as a case expects only the
// hour.
LineTime At(std::int32_t year, unsigned month, unsigned day, const char* zone, int hour) {
  LineTime t;
  t.day.date = LogDate{year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
  std::copy(zone, zone + 5, t.day.zone.begin());
  t.hour = hour;
  return t;
}

// A stamp is read as written, in its own zone; anything that is not a real day and time in the
// common log format's form is not read at all.
TEST(TimeStamp, ReadsRealDaysAndTimesAsWrittenAndNothingElse) {
  struct Case {
    const char* name;
    std::string stamp;  // what follows "a.b.c - - "
    std::optional<LineTime> time;
  };
  // Nothing is converted to UTC: 05:00 on 1 April at +0530 is 23:30 on 31 March there, yet the row
  // expects 1 April and hour 5. Second 60 is accepted for leap seconds, while 61 is not.
  const std::vector<Case> cases = {
      {"a stamp", "[16/Jun/2000:10:20:30 +0900] \"GET / HTTP/1.0\" 200 1",
       At(2000, 6, 16, "+0900", 10)},
      {"the last second of a year", "[31/Dec/1999:23:59:59 -0500]", At(1999, 12, 31, "-0500", 23)},
      {"the first of a year", "[01/Jan/2000:00:00:00 +0000]", At(2000, 1, 1, "+0000", 0)},
      {"a leap day", "[29/Feb/2024:12:00:00 +0100]", At(2024, 2, 29, "+0100", 12)},
      {"a leap day of a 400th year", "[29/Feb/2000:12:00:00 +0100]", At(2000, 2, 29, "+0100", 12)},
      {"a leap second", "[30/Jun/2015:23:59:60 +0000]", At(2015, 6, 30, "+0000", 23)},
      {"a zone of half an hour", "[01/Apr/2020:05:00:00 +0530]", At(2020, 4, 1, "+0530", 5)},
      {"the year 0", "[01/Jan/0000:01:00:00 +0000]", At(0, 1, 1, "+0000", 1)},
      {"the line ends with the stamp", "[16/Jun/2000:10:20:30 +0900]",
       At(2000, 6, 16, "+0900", 10)},
      {"no leap day in 2023", "[29/Feb/2023:12:00:00 +0100]", std::nullopt},
      {"no leap day in 1900", "[29/Feb/1900:12:00:00 +0100]", std::nullopt},
      {"31 April", "[31/Apr/2000:12:00:00 +0900]", std::nullopt},
      {"day 0", "[00/Jun/2000:12:00:00 +0900]", std::nullopt},
      {"day 32", "[32/Jan/2000:12:00:00 +0900]", std::nullopt},
      {"a month in lower case", "[16/jun/2000:10:20:30 +0900]", std::nullopt},
      {"a month by number", "[16/06/2000:10:20:30 +0900]", std::nullopt},
      {"a day of one digit", "[6/Jun/2000:10:20:30 +0900]", std::nullopt},
      {"hour 24", "[16/Jun/2000:24:00:00 +0900]", std::nullopt},
      {"minute 60", "[16/Jun/2000:10:60:00 +0900]", std::nullopt},
      {"second 61", "[16/Jun/2000:10:00:61 +0900]", std::nullopt},
      {"a letter in the time", "[16/Jun/2000:1a:00:00 +0900]", std::nullopt},
      {"a blank in the year", "[16/Jun/ 000:10:00:00 +0900]", std::nullopt},
      {"no zone", "[16/Jun/2000:10:20:30]", std::nullopt},
      {"a zone with a colon", "[16/Jun/2000:10:20:30 +09:00]", std::nullopt},
      {"a zone without a sign", "[16/Jun/2000:10:20:30 09000]", std::nullopt},
      {"a zone of 24 hours", "[16/Jun/2000:10:20:30 +2400]", std::nullopt},
      {"a zone of 60 minutes", "[16/Jun/2000:10:20:30 +0060]", std::nullopt},
      {"no bracket", " 16/Jun/2000:10:20:30 +0900]", std::nullopt},
      {"no closing bracket", "[16/Jun/2000:10:20:30 +0900 ", std::nullopt},
      {"cut short", "[16/Jun/2000:10:20:30 +090", std::nullopt},
      {"nothing", "", std::nullopt},
      {"a two-byte character in its place",
       "[16/Jun/2000:10\x83\x40"
       "20:30 +0900]",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TimeOf("a.b.c - - " + c.stamp), c.time);
  }
  // The stamp is the one after the first " - - "; a line without one has none.
  EXPECT_EQ(TimeOf("a - - b - - [16/Jun/2000:10:20:30 +0900]"), std::nullopt);
  // Here the stamp stands before the marker and nothing follows it, so a search for any bracket in
  // the line would wrongly find a time.
  EXPECT_EQ(TimeOf("a.b.c [16/Jun/2000:10:20:30 +0900] - - "), std::nullopt);
  EXPECT_EQ(TimeOf("a.b.c [16/Jun/2000:10:20:30 +0900]"), std::nullopt);
}

// Day numbers run on without a gap across month ends, year ends and leap days, back and forth,
// and the weekdays follow them.
TEST(LogDate, DayNumbersAndWeekdaysFollowTheCalendar) {
  // The 73200 days from here run into May 2100. They cross 1900 and 2100, which have no leap day,
  // and 2000, which has one.
  LogDate date{1899, 12, 25};
  std::int64_t number = DayNumber(date);
  for (int step = 0; step < 200 * 366; ++step) {
    // Stops at the first mismatch, since one slip would make the days after it fail as well.
    ASSERT_EQ(DateOfDay(number), date) << number;
    ASSERT_EQ(DayNumber(date), number);
    ++number;
    if (++date.day > DaysInMonth(date.year, date.month)) {
      date.day = 1;
      if (++date.month > 12) {
        date.month = 1;
        ++date.year;
      }
    }
  }
  // The loop shows only that numbers follow one another; this fixes where they start. Days before
  // 1970 are therefore negative.
  EXPECT_EQ(DayNumber(LogDate{1970, 1, 1}), 0);
  EXPECT_EQ(Weekday(DayNumber(LogDate{1970, 1, 1})), 4u);   // Thursday
  EXPECT_EQ(Weekday(DayNumber(LogDate{2000, 6, 17})), 6u);  // Saturday
  EXPECT_EQ(Weekday(DayNumber(LogDate{2024, 2, 29})), 4u);  // Thursday
  EXPECT_EQ(Weekday(DayNumber(LogDate{2024, 3, 3})), 0u);   // Sunday
  // Weekdays count from Sunday as 0, and day 0 is a Thursday, 4. This date is day -719162, and
  // adding 4 gives -719158, whose plain C++ remainder by 7 is -6; the weekday must still come out
  // as 1.
  EXPECT_EQ(Weekday(DayNumber(LogDate{1, 1, 1})), 1u);      // Monday
  // Year 0 is a leap year because 400 divides it.
  EXPECT_EQ(DateOfDay(DayNumber(LogDate{0, 2, 29})), (LogDate{0, 2, 29}));
  EXPECT_EQ(DateOfDay(DayNumber(LogDate{9999, 12, 31})), (LogDate{9999, 12, 31}));
}

}  // namespace
}  // namespace kerno
