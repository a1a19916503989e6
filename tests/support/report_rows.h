#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::test {

// One ranked row of a report table: the name as the report holds it (CP932 bytes, escaped)
// and the count shown.
struct ReportRow {
  std::string name;
  std::uint64_t count = 0;
  bool operator==(const ReportRow&) const = default;
};

// What a test needs from a report: the stamps of the date-span line, the TOTAL of each table
// and the rows of each table. Anything that does not read as a report line where one is due
// goes into `problems`.
struct ReportFigures {
  std::string firstStamp;
  std::string lastStamp;
  std::vector<std::uint64_t> totals;
  std::vector<std::vector<ReportRow>> tables;
  std::vector<std::string> problems;
};

ReportFigures ReadReport(std::string_view bytes);

// The names of a catalogue report: each line is a name, four blanks and CR LF.
std::vector<std::string> ReadCatalogue(std::string_view bytes, std::vector<std::string>& problems);

// Rows of equal count in name byte order: tables compared this way do not depend on the
// collation, which orders the names of equal counts.
std::vector<ReportRow> ByCountThenBytes(std::vector<ReportRow> rows);

}  // namespace kerno::test
