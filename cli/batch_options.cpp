/*
 * Turns the argument list into a BatchOptions in one pass from left to right, gathering values in
 * locals. Only after the last argument does it check which options exclude or need each other, so
 * their order on the line doesn't matter there, and then copies the locals into the run. The help,
 * version and rotation modes return from inside the loop and skip those checks. Whatever breaks
 * the usage leaves as a UsageError, so a caller never gets half-filled options.
 */
#include "cli/batch_options.h"

#include <charconv>
#include <optional>
#include <vector>

#include "engine/entry_points.h"

namespace kerno {

// The header's extern declaration gives this const pointer external linkage; without that include
// it would be private to this source and other users would fail to link.
const char* const kBatchUsage =
    "usage: kerno-batch --log FILE --report FILE [--all] [--target TEXT | --main-page]\n"
    "                   [--exclude TEXT] [--top 10|50|all] [--catalogue] [--jobs N]\n"
    "                   [--log FILE | --rotated FILE | --tally FILE]... [--json FILE]\n"
    "                   [--chart FILE] [--save-tally FILE | --keep FILE [--after FILE]]\n"
    "                   [--no-wait] [--quiet]\n"
    "       kerno-batch --rotation-order NAME... | --list-rotated FILE\n"
    "       kerno-batch --help\n"
    "       kerno-batch --version\n"
    "\n"
    "  --log FILE         the access log to read (common or combined format, plain or\n"
    "                     compressed by gzip, zstd, xz or bzip2); given again, the logs\n"
    "                     are read as one log, in the order given; - reads standard input\n"
    "  --rotated FILE     FILE and the logs its rotation made (FILE.1, FILE.2.gz, ...,\n"
    "                     FILE-20240101.gz, ...), oldest first, then FILE\n"
    "  --tally FILE       a tally saved by --save-tally, counted as if its logs stood\n"
    "                     in its place among the logs\n"
    "  --report FILE      the HTML report to write (replaced as a whole)\n"
    "  --json FILE        write the run's results as JSON (UTF-8, replaced as a whole)\n"
    "                     beside or instead of the report\n"
    "  --chart FILE       draw the counted requests by day and by hour of the day as an\n"
    "                     HTML page (UTF-8, replaced as a whole) beside or instead of\n"
    "                     the report; not with --catalogue\n"
    "  --save-tally FILE  save the run's counts as a tally (replaced as a whole), to be\n"
    "                     read again with --tally; --report is then optional\n"
    "  --keep FILE        count only the text of the logs that FILE has not counted yet,\n"
    "                     report everything FILE has counted, and replace FILE; the same\n"
    "                     command may run at any time, as often as wanted\n"
    "  --after FILE       a --keep FILE that does not exist yet starts after this one:\n"
    "                     with its record of the logs counted, without its counts\n"
    "  --no-wait          fail at once when another run is replacing the same tally\n"
    "  --all              rank every content and every host\n"
    "  --target TEXT      count the lines that contain TEXT and rank their hosts\n"
    "  --main-page        the target is the main page \"/\"\n"
    "  --exclude TEXT     leave out the lines that contain TEXT\n"
    "  --top 10|50|all    rows in each ranking (default 50)\n"
    "  --catalogue        list the distinct content names into the report and on stdout\n"
    "  --jobs N           worker threads (default 0: every core; at most 16)\n"
    "  --quiet            print nothing on success (errors still go to standard error),\n"
    "                     and no progress line on a terminal\n"
    "  --rotation-order   print the NAMEs in the order --rotated reads logs, each ended\n"
    "                     by a NUL byte\n"
    "  --list-rotated     print the logs that --rotated FILE reads, each ended by a NUL\n"
    "                     byte\n"
    "  --help             show this list\n"
    "  --version          show the program's name and version\n";

namespace {

// Matches the whole text exactly, so "All", "050" and an empty value are all refused.
RowLimit ParseTop(std::string_view value) {
  if (value == "10") return RowLimit::Top10;
  if (value == "50") return RowLimit::Top50;
  if (value == "all") return RowLimit::All;
  throw UsageError("--top takes 10, 50 or all, not \"" + std::string(value) + "\"");
}

// from_chars takes no leading space or sign for an unsigned number, so "-1", "+4" and " 4" fail.
unsigned ParseJobs(std::string_view value) {
  unsigned jobs = 0;
  const char* end = value.data() + value.size();
  auto [ptr, ec] = std::from_chars(value.data(), end, jobs);
  // The end check refuses trailing text: "4x" parses as 4 but stops at the x. A number too large
  // for unsigned sets ec.
  if (value.empty() || ec != std::errc() || ptr != end) {
    throw UsageError("--jobs takes a whole number, not \"" + std::string(value) + "\"");
  }
  // 0 and numbers above 16 pass unchanged; the limit named in the usage text is not applied here.
  return jobs;
}

}  // namespace

BatchOptions ParseBatchOptions(std::span<const std::string_view> args) {
  BatchOptions options;
  LogSources sources;
  std::string reportName;
  std::string jsonName;
  std::string saveTallyName;
  std::string chartName;
  KeptTally keep;
  bool noWait = false;
  bool tallies = false;
  std::string exclude;
  // Optional, so that an empty --target still counts as given and conflicts with --main-page.
  // Without that conflict, an empty target and none end up the same.
  std::optional<std::string> target;
  bool mainPage = false;
  bool all = false;
  bool catalogue = false;
  RowLimit rowLimit = RowLimit::Top50;
  unsigned jobs = 0;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Advances the loop's own index, so the value is never read as an option: "--target --all"
    // searches for "--all" and leaves the all flag unset. `arg` is a separate view and still names
    // the option in the error.
    auto value = [&]() -> std::string_view {
      if (i + 1 >= args.size()) throw UsageError(std::string(arg) + " needs a value");
      return args[++i];
    };
    // Arguments after this one are not looked at, but a bad one before it has already thrown.
    if (arg == "--help") {
      options.mode = BatchMode::Help;
      return options;
    } else if (arg == "--version") {
      options.mode = BatchMode::Version;
      return options;
    } else if (arg == "--log") {
      const std::string_view name = value();
      sources.push_back(LogSource::Log(std::string(name == "-" ? kStdinLogName : name)));
    } else if (arg == "--rotation-order" && i == 0) {
      // Taken only as the first argument; anywhere else it falls through to the unknown option
      // error. The names after it are copied unparsed, so they may begin with "-", and there may
      // be none.
      options.mode = BatchMode::RotationOrder;
      options.names.assign(args.begin() + 1, args.end());
      return options;
    } else if (arg == "--list-rotated" && i == 0) {
      options.mode = BatchMode::ListRotated;
      // value() throws when no name follows, so this mode always carries exactly one name.
      options.names = {std::string(value())};
      if (args.size() > 2) throw UsageError("--list-rotated takes one log");
      return options;
    } else if (arg == "--rotated") {
      sources.push_back(LogSource::Rotated(std::string(value())));
    } else if (arg == "--tally") {
      sources.push_back(LogSource::Tally(std::string(value())));
      tallies = true;
    } else if (arg == "--keep") {
      // A repeated --keep replaces the earlier name, as with the other single-valued options; only
      // the sources accumulate.
      keep.name = value();
    } else if (arg == "--after") {
      keep.after = value();
    } else if (arg == "--no-wait") {
      noWait = true;
    } else if (arg == "--report") {
      reportName = value();
    } else if (arg == "--json") {
      jsonName = value();
    } else if (arg == "--chart") {
      chartName = value();
    } else if (arg == "--save-tally") {
      saveTallyName = value();
    } else if (arg == "--all") {
      all = true;
    } else if (arg == "--target") {
      target = std::string(value());
    } else if (arg == "--main-page") {
      mainPage = true;
    } else if (arg == "--exclude") {
      exclude = value();
    } else if (arg == "--top") {
      rowLimit = ParseTop(value());
    } else if (arg == "--catalogue") {
      catalogue = true;
    } else if (arg == "--jobs") {
      jobs = ParseJobs(value());
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg.starts_with("-")) {
      // A lone "-" also ends here, since it means standard input only as the value of --log.
      throw UsageError("unknown option " + std::string(arg));
    } else {
      throw UsageError("unexpected argument \"" + std::string(arg) + "\"");
    }
  }
  if (target && mainPage) throw UsageError("--target and --main-page exclude each other");
  // An empty name counts as not given, so --keep "" conflicts with nothing.
  if (!keep.name.empty() && !saveTallyName.empty())
    throw UsageError("--keep and --save-tally exclude each other");
  // A tally added to a kept one would be added again on every run.
  if (!keep.name.empty() && tallies) throw UsageError("--keep and --tally exclude each other");
  if (!keep.after.empty() && keep.name.empty()) throw UsageError("--after needs --keep");
  RunInputs& run = options.run;
  // Without --log or --tally the run reads one log of no name, whose opening fails as the
  // window's does with an empty log name. A kept tally may be read alone, and --after with
  // no log starts a new one from the other's marks.
  if (sources.empty() && keep.name.empty()) sources.push_back(LogSource::Log(""));
  // `sources` is moved from here, so checks that need it must stay above.
  run.setup.sources = std::move(sources);
  // Filled by position: all four are names, so a swapped pair would compile and send results to
  // the wrong file.
  run.setup.outputs = {reportName, jsonName, saveTallyName, chartName};
  run.setup.keep = keep;
  run.setup.waitForTally = !noWait;
  run.setup.jobs = jobs;
  if (catalogue) {
    // The catalogue counts no requests, so it has no times to draw.
    if (!chartName.empty()) throw UsageError("--chart and --catalogue exclude each other");
    // Returns before the search terms, --all and --top are copied: they are accepted with
    // --catalogue but have no effect, though a malformed --top has already thrown.
    options.mode = BatchMode::Catalogue;
    return options;
  }
  options.mode = BatchMode::Analysis;
  run.exclude = TypedSearchTerm(exclude);
  // The check above ensures that --main-page never overrides a given target.
  run.target = TypedSearchTerm(mainPage ? std::string(kMainPageName) : target.value_or(""));
  run.analysis = all ? Analysis::AllContents : Analysis::SingleContent;
  run.rowLimit = rowLimit;
  return options;
}

}  // namespace kerno
