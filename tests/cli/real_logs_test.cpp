// kerno-batch on the published real-world logs: the totals and names it reports must equal
// an independent count made here with a plain loop over the lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cli/glibc_cp932.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

// A line ends at "\n", "\r" or "\r\n", the pair counting once: "a\r\nb" gives "a" and "b". Empty
// lines are kept, and a last line without an ending still counts, but nothing is added after a
// final ending. The views point into `log`, which must outlive them.
std::vector<std::string_view> SplitLines(std::string_view log) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i] != '\n' && log[i] != '\r') continue;
    lines.push_back(log.substr(start, i - start));
    if (log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < log.size()) lines.push_back(log.substr(start));
  return lines;
}

// A line's text with the positions where its characters start: a byte 0x81-0x9F or
// 0xE0-0xFC followed by 0x40-0x7E or 0x80-0xFC makes one character of two bytes.
class CharLine {
 public:
  explicit CharLine(std::string_view text) : text_(text), start_(text.size() + 1, false) {
    for (size_t i = 0; i < text.size(); ++i) {
      start_[i] = true;
      const auto lead = static_cast<unsigned char>(text[i]);
      if (i + 1 < text.size() &&
          ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC))) {
        const auto trail = static_cast<unsigned char>(text[i + 1]);
        // Skipping the trail byte leaves its start_ entry false. With the bytes 0x83 'G' 'E' 'T' '
        // ', the G belongs to the two-byte character, so Find("GET ") does not match there. A lead
        // byte without a fitting trail byte counts as one character.
        if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) ++i;
      }
    }
  }

  // The byte offset of the first match at or after `from` that begins a character.
  size_t Find(std::string_view what, size_t from = 0, bool ignoreCase = false) const {
    // Adding on the left, rather than subtracting from the text's size, keeps the unsigned
    // comparison right when `what` is longer than the line.
    for (size_t i = from; i + what.size() <= text_.size(); ++i) {
      if (start_[i] && Matches(i, what, ignoreCase)) return i;
    }
    return std::string_view::npos;
  }
  std::string_view text() const { return text_; }

 private:
  bool Matches(size_t at, std::string_view what, bool ignoreCase) const {
    for (size_t k = 0; k < what.size(); ++k) {
      char a = text_[at + k];
      char b = what[k];
      // Only the line's letter is lowered, so `what` must be given in lower case when case is
      // ignored.
      if (ignoreCase && a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (a != b) return false;
    }
    return true;
  }
  std::string_view text_;
  std::vector<bool> start_;
};

constexpr size_t npos = std::string_view::npos;

// The content name the line is counted under, or nothing.
std::string ContentName(const CharLine& line) {
  const size_t get = line.Find("GET ");
  if (get == npos || line.Find(" 404 -") != npos) return "";
  // The search covers the whole rest of the line, so an image name behind the path also rules the
  // line out.
  if (line.Find(".gif", get + 1, true) != npos || line.Find(".jpg", get + 1, true) != npos) {
    return "";
  }
  const size_t http = line.Find(" HTTP/");
  // Rejects an empty path and a " HTTP/" that stands before the path, and keeps the length below
  // from wrapping around. In "GET /index.html HTTP/1.0", get is 0 and http is 15, which leaves 11
  // characters: "/index.html".
  if (http == npos || http <= get + 4) return "";
  const std::string_view path = line.text().substr(get + 4, http - get - 4);
  if (path == "/") return Cp932(" メインページ");
  return path.find('.') != npos ? std::string(path) : "";
}

std::string DateStamp(const CharLine& line) {
  const size_t host = line.Find(" - - ");
  // Skips the five characters of " - - " and the bracket after them: with a 15-character host the
  // stamp starts at 21 and runs up to its first colon, as in "16/Jun/2000". Without " - - " the
  // search starts at offset 5.
  const size_t start = host == npos ? 5 : host + 6;
  const size_t colon = line.Find(":", start);
  return colon == npos ? "" : std::string(line.text().substr(start, colon - start));
}

struct Expected {
  std::uint64_t contents = 0;
  std::uint64_t mainPageHits = 0;
  std::set<std::string> names;
  std::string first;
  std::string last;
};

// The two counts are independent: a line with " / " anywhere is a main page hit even when
// ContentName gives nothing, for example because of " 404 -". The dates come from the first and
// last lines as they stand in the log, counted or not, and are not the earliest and latest.
Expected CountByHand(std::string_view log) {
  Expected e;
  const std::vector<std::string_view> lines = SplitLines(log);
  for (std::string_view text : lines) {
    const CharLine line(text);
    const std::string name = ContentName(line);
    if (!name.empty()) {
      ++e.contents;
      e.names.insert(name);
    }
    if (line.Find(" / ") != npos) ++e.mainPageHits;
  }
  if (!lines.empty()) {
    e.first = DateStamp(CharLine(lines.front()));
    e.last = DateStamp(CharLine(lines.back()));
  }
  return e;
}

std::string Summary(const Expected& e, std::uint64_t count) {
  // The real logs' stamps are ASCII, so they read the same in UTF-8.
  return e.first + " から " + e.last + " の間でTOTALで  " + std::to_string(count) +
         " 件のアクセスがありました。\n";
}

// Gives an empty list when the directory is absent, which makes the test skip. The order of the
// files is unspecified, so each log has to be checked on its own.
std::vector<fs::path> RealLogs() {
  std::vector<fs::path> logs;
  const fs::path dir = KERNO_SHARED_LOGS;
  if (!fs::is_directory(dir)) return logs;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".log") logs.push_back(entry.path());
  }
  return logs;
}

TEST(RealLogs, TotalsAndNamesMatchAnIndependentCount) {
  const std::vector<fs::path> logs = RealLogs();
  if (logs.empty()) GTEST_SKIP() << "no real logs in " << KERNO_SHARED_LOGS;
  ScratchDir dir;
  for (const fs::path& path : logs) {
    SCOPED_TRACE(path.filename().string());
    const std::string log = path.string();
    const Expected e = CountByHand(ReadBytes(log));

    const ChildOutcome all =
        RunBatch({"--log", log, "--report", dir / "all.html", "--all", "--top", "all"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, Summary(e, e.contents));
    const std::string report = ReadBytes(dir / "all.html");
    // The total already begins with a blank, so the two searches differ: one blank after "TOTAL:"
    // in the first, two in the second. Neither place in the report can satisfy the other's check.
    std::string total = " ";
    total += std::to_string(e.contents) + Cp932("件</strong>\r\n");
    EXPECT_NE(report.find("TOTAL:" + total), std::string::npos);
    EXPECT_NE(report.find("TOTAL: " + total), std::string::npos);
    EXPECT_TRUE(report.ends_with("</BODY></HTML>\r\n"));

    // One thread reads the same report.
    const ChildOutcome one = RunBatch(
        {"--log", log, "--report", dir / "one.html", "--all", "--top", "all", "--jobs", "1"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(ReadBytes(dir / "one.html"), report);

    const ChildOutcome main =
        RunBatch({"--log", log, "--report", dir / "main.html", "--main-page"});
    ASSERT_EQ(main.status, 0) << main.err;
    EXPECT_EQ(main.out, Summary(e, e.mainPageHits));

    const ChildOutcome catalogue =
        RunBatch({"--log", log, "--report", dir / "names.txt", "--catalogue"});
    ASSERT_EQ(catalogue.status, 0) << catalogue.err;
    // A multiset, so that a name listed twice makes the comparison fail instead of merging with
    // its first entry.
    std::multiset<std::string> listed;
    // Kept in a variable because SplitLines returns views into it.
    const std::string names = ReadBytes(dir / "names.txt");
    for (std::string_view line : SplitLines(names)) {
      ASSERT_TRUE(line.ends_with("    ")) << line;
      listed.insert(std::string(line.substr(0, line.size() - 4)));
    }
    EXPECT_EQ(listed, std::multiset<std::string>(e.names.begin(), e.names.end()));
    // Only the number of lines is compared here; the names themselves were checked in the report
    // file.
    EXPECT_EQ(SplitLines(catalogue.out).size(), e.names.size());
  }
}

}  // namespace
}  // namespace kerno::test
