#include "report/json_document.h"

#include <array>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "base/text/cp932.h"
#include "engine/workers.h"
#include "packaging/version.h"
#include "report/json_text.h"

namespace kerno {

namespace {

// The version of the document's layout, which a script can check before it reads on: it grows
// when a member changes its meaning or goes; new members may come without it.
constexpr int kFormatVersion = 1;

// The text is handed to the file in blocks of about this size; a long list is made on the
// threads in rounds of this many items.
constexpr std::size_t kBlock = 64 << 10;
constexpr std::size_t kRoundItems = std::size_t{1} << 16;

namespace json = json_text;

void AppendNumber(std::string& out, std::uint64_t n) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// `"key": ` on a line of its own at `indent`, after the members before it.
void Key(std::string& out, std::string_view indent, std::string_view key, bool first = false) {
  out += first ? "\n" : ",\n";
  out += indent;
  json::AppendString(out, key);
  out += ": ";
}

// `separator` and the member key_bytes: a text's exact bytes as hexadecimal, beside the text.
void BytesMember(std::string& out, std::string_view key, std::string_view bytes,
                 std::string_view separator) {
  out += separator;
  json::AppendString(out, std::string(key) + "_bytes");
  out += ": ";
  json::AppendHexString(out, bytes);
}

// A text from the log (CP932), decoded; when the decoded text would lose its bytes, they follow
// as key_bytes after `separator`.
void LogText(std::string& out, std::string_view key, std::string_view cp932,
             std::string_view separator) {
  json::AppendDecodedString(out, cp932);
  if (!DecodesExactly(cp932)) BytesMember(out, key, cp932, separator);
}

// A text from the command line (UTF-8, as typed); a sequence that is not UTF-8 becomes U+FFFD,
// and the bytes as given follow as key_bytes after `separator`.
void TypedText(std::string& out, std::string_view key, std::string_view utf8,
               std::string_view separator) {
  if (json::IsWellFormedUtf8(utf8)) {
    json::AppendString(out, utf8);
    return;
  }
  json::AppendString(out, json::WellFormedUtf8(utf8));
  BytesMember(out, key, utf8, separator);
}

// A member on a line of its own at `indent` holding a text from the log.
void LogTextMember(std::string& out, std::string_view indent, std::string_view key,
                   std::string_view cp932) {
  Key(out, indent, key);
  LogText(out, key, cp932, ",\n" + std::string(indent));
}

// A target or excluded text: as typed, or for a term taken from the log, its bytes decoded.
void TermMember(std::string& out, std::string_view indent, std::string_view key,
                const SearchTerm& term) {
  Key(out, indent, key);
  const std::string separator = ",\n" + std::string(indent);
  if (term.typed.empty() && !term.bytes.empty()) {
    LogText(out, key, term.bytes, separator);
  } else {
    TypedText(out, key, term.typed, separator);
  }
}

// The inputs' sources in their order, one object a line.
void SourcesMember(std::string& out, const LogSources& sources) {
  Key(out, "    ", "sources", true);
  if (sources.empty()) {
    out += "[]";
    return;
  }
  out += "[";
  for (std::size_t i = 0; i < sources.size(); ++i) {
    out += i == 0 ? "\n      " : ",\n      ";
    out += sources[i].kind == LogSource::Kind::Tally     ? R"({"kind": "tally", "name": )"
           : sources[i].kind == LogSource::Kind::Rotated ? R"({"kind": "rotated", "name": )"
                                                         : R"({"kind": "log", "name": )";
    TypedText(out, "name", sources[i].name, ", ");
    out += "}";
  }
  out += "\n    ]";
}

// The members that every document begins with.
void DocumentHead(std::string& out, std::string_view analysis) {
  out += "{";
  Key(out, "  ", "format_version", true);
  AppendNumber(out, kFormatVersion);
  Key(out, "  ", "version");
  json::AppendString(out, kVersion);
  Key(out, "  ", "analysis");
  json::AppendString(out, analysis);
}

void Flush(AtomicFile& file, std::string& text) {
  file.WriteLines(text);
  text.clear();
}

// The items [0, count) of a list, after what `out` holds: each on a line of its own at
// `indent`, made by append(i, text). A long list is made on up to `threads` threads, in rounds.
template <class AppendItem>
void WriteItems(AtomicFile& file, std::string& out, std::size_t count, unsigned threads,
                std::string_view indent, const AppendItem& append) {
  const auto make = [&](std::size_t first, std::size_t last, std::string& text) {
    for (std::size_t i = first; i < last; ++i) {
      text += i == 0 ? "\n" : ",\n";
      text += indent;
      append(i, text);
    }
  };
  const unsigned useful = UsefulThreads(count, threads);
  if (useful == 1) {
    for (std::size_t i = 0; i < count; ++i) {
      make(i, i + 1, out);
      if (out.size() >= kBlock) Flush(file, out);
    }
    return;
  }
  Flush(file, out);
  MakeTextOnThreads(count, kRoundItems, useful, make,
                    [&](const std::string& text) { file.WriteLines(text); });
}

// The member `name`: an array of `{"<key>": <value>, "count": <count>}`, one an entry, each value
// given as JSON text, and last the lines whose stamp cannot be read under null, when there
// are any.
void TimesList(std::string& out, std::string_view name, std::string_view key,
               const std::vector<std::pair<std::string, std::uint64_t>>& entries,
               std::uint64_t unknown) {
  Key(out, "  ", name);
  out += "[";
  bool first = true;
  const auto entry = [&](std::string_view value, std::uint64_t count) {
    out += first ? "\n    {" : ",\n    {";
    first = false;
    json::AppendString(out, key);
    out += ": ";
    out += value;
    out += R"(, "count": )";
    AppendNumber(out, count);
    out += "}";
  };
  for (const auto& [value, count] : entries) entry(value, count);
  if (unknown != 0) entry("null", unknown);
  out += first ? "]" : "\n  ]";
}

void AppendTwoDigits(std::string& out, unsigned n) {
  out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}

// The counted lines by date ("yyyy-mm-dd", the dates with lines), by hour of the day (all 24)
// and by zone: the counts of each list add up to the total.
void TimesMembers(std::string& out, const TimeCounts& times) {
  std::vector<std::pair<std::string, std::uint64_t>> entries;
  for (const DateCount& d : CountsByDate(times)) {
    std::string date = "\"";
    AppendTwoDigits(date, static_cast<unsigned>(d.date.year) / 100);
    AppendTwoDigits(date, static_cast<unsigned>(d.date.year) % 100);
    date += '-';
    AppendTwoDigits(date, d.date.month);
    date += '-';
    AppendTwoDigits(date, d.date.day);
    entries.emplace_back(date + "\"", d.count);
  }
  TimesList(out, "days", "date", entries, times.unknown);
  entries.clear();
  const std::array<std::uint64_t, kHoursADay> hours = CountsByHour(times);
  for (unsigned h = 0; h < kHoursADay; ++h) entries.emplace_back(std::to_string(h), hours[h]);
  TimesList(out, "hours", "hour", entries, times.unknown);
  entries.clear();
  for (const ZoneCount& z : CountsByZone(times)) {
    std::string zone;
    json::AppendString(zone, std::string_view(z.zone.data(), z.zone.size()));
    entries.emplace_back(zone, z.count);
  }
  TimesList(out, "zones", "zone", entries, times.unknown);
}

}  // namespace

void WriteAnalysisJson(AtomicFile& file, const AnalysisResults& results, unsigned threads) {
  const RunInputs& inputs = *results.inputs;
  const bool single = inputs.analysis == Analysis::SingleContent;
  std::string out;
  out.reserve(kBlock + 1024);
  DocumentHead(out, single ? "single_content" : "all_contents");

  Key(out, "  ", "inputs");
  out += "{";
  SourcesMember(out, inputs.setup.sources);
  if (single) {
    TermMember(out, "    ", "target", inputs.target);
    Key(out, "    ", "main_page");
    out += results.mainPage ? "true" : "false";
  }
  TermMember(out, "    ", "exclude", inputs.exclude);
  Key(out, "    ", "row_limit");
  out += inputs.rowLimit == RowLimit::Top10   ? "10"
         : inputs.rowLimit == RowLimit::Top50 ? "50"
                                              : "null";
  out += "\n  }";

  LogTextMember(out, "  ", "first_stamp", results.stamps.first);
  LogTextMember(out, "  ", "last_stamp", results.stamps.last);
  Key(out, "  ", "summary");
  json::AppendString(out, results.summary);

  Key(out, "  ", "rankings");
  out += "{";
  const std::vector<Ranking>& rankings = results.rankings;
  for (std::size_t r = 0; r < rankings.size(); ++r) {
    const Ranking& ranking = rankings[r];
    Key(out, "    ", ranking.key, r == 0);
    out += "{";
    Key(out, "      ", "total", true);
    AppendNumber(out, results.total);
    Key(out, "      ", "rows");
    out += "[";
    const std::vector<RankedRow>& rows = *ranking.rows;
    WriteItems(file, out, rows.size(), threads, "        ", [&](std::size_t i, std::string& text) {
      text += R"({"rank": )";
      AppendNumber(text, i + 1);
      text += R"(, "count": )";
      AppendNumber(text, rows[i].count);
      text += R"(, "name": )";
      LogText(text, "name", rows[i].name, ", ");
      text += "}";
    });
    out += rows.empty() ? "]" : "\n      ]";
    out += "\n    }";
  }
  out += rankings.empty() ? "}" : "\n  }";
  if (results.times != nullptr) TimesMembers(out, *results.times);
  out += "\n}\n";
  Flush(file, out);
}

void WriteCatalogueJson(AtomicFile& file, const LogSources& sources,
                        const std::vector<std::string_view>& names, unsigned threads) {
  std::string out;
  out.reserve(kBlock + 1024);
  DocumentHead(out, "catalogue");
  Key(out, "  ", "inputs");
  out += "{";
  SourcesMember(out, sources);
  out += "\n  }";
  Key(out, "  ", "names");
  out += "[";
  WriteItems(file, out, names.size(), threads, "    ", [&](std::size_t i, std::string& text) {
    text += R"({"name": )";
    LogText(text, "name", names[i], ", ");
    text += "}";
  });
  out += names.empty() ? "]" : "\n  ]";
  out += "\n}\n";
  Flush(file, out);
}

}  // namespace kerno
