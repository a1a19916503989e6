/*
 * Checks how a command line becomes a BatchOptions value, working on argument lists written in the
 * tests rather than on a running program. The lists go through Parse, and the tests then read the
 * fields of the result: mode, sources, output names, search texts and limits. Search text is typed
 * as UTF-8 but held as CP932 bytes, so a test either decodes it first or compares the raw bytes. A
 * list that is refused must throw UsageError instead of returning a value. The tests share no
 * state, so their order does not matter.
 */
#include "cli/batch_options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/text/cp932.h"

namespace kerno {
namespace {

// Lets a test write the arguments as a braced list. The views point at string literals, which
// outlive the call, and the list begins with the first option, without a program name.
BatchOptions Parse(const std::vector<std::string_view>& args) {
  return ParseBatchOptions(args);
}

// One command line and the result it must give. Where an option is absent the field holds the
// expected default, so a row also checks that its options leave the other settings alone.
struct AnalysisCase {
  const char* name;
  std::vector<std::string_view> args;
  // Without --log the run still has one source, a log with an empty name, so rows such as "top 10"
  // put "" here and do not expect an empty list.
  std::string logName;
  std::string reportName;
  Analysis analysis;
  // For --main-page this is a label that starts with a blank, and the blank is part of the
  // expected text.
  std::string target;  // UTF-8
  std::string exclude;
  // The last --top wins: "--top 10 --top 50" must end at Top50. The leading 10 matters, because
  // Top50 is also the default and "--top 50" alone would pass even if the option were ignored.
  RowLimit rowLimit;
  // 0 is the value when --jobs is absent.
  unsigned jobs;
};

TEST(ParseBatchOptions, ReadsEachAnalysisOption) {
  const std::vector<AnalysisCase> cases = {
      {"defaults",
       {"--log", "a.log", "--report", "r.html"},
       "a.log",
       "r.html",
       Analysis::SingleContent,
       "",
       "",
       RowLimit::Top50,
       0},
      {"all contents",
       {"--all", "--log", "a.log", "--report", "r.html"},
       "a.log",
       "r.html",
       Analysis::AllContents,
       "",
       "",
       RowLimit::Top50,
       0},
      {"target and exclude",
       {"--log", "a.log", "--report", "r.html", "--target", "/index.html", "--exclude", "bad.net"},
       "a.log",
       "r.html",
       Analysis::SingleContent,
       "/index.html",
       "bad.net",
       RowLimit::Top50,
       0},
      {"main page",
       {"--main-page", "--log", "a", "--report", "r"},
       "a",
       "r",
       Analysis::SingleContent,
       " メインページ",
       "",
       RowLimit::Top50,
       0},
      {"top 10", {"--top", "10"}, "", "", Analysis::SingleContent, "", "", RowLimit::Top10, 0},
      {"top all", {"--top", "all"}, "", "", Analysis::SingleContent, "", "", RowLimit::All, 0},
      {"top 50",
       {"--top", "10", "--top", "50"},
       "",
       "",
       Analysis::SingleContent,
       "",
       "",
       RowLimit::Top50,
       0},
      {"jobs", {"--jobs", "3"}, "", "", Analysis::SingleContent, "", "", RowLimit::Top50, 3},
      {"values are taken whatever they hold",
       {"--target", "--all", "--exclude", "-x", "--log", "--report", "--report", " "},
       "--report",
       " ",
       Analysis::SingleContent,
       "--all",
       "-x",
       RowLimit::Top50,
       0},
      {"names with blanks and Japanese",
       {"--log", "ログ 1.log", "--report", "出力.html"},
       "ログ 1.log",
       "出力.html",
       Analysis::SingleContent,
       "",
       "",
       RowLimit::Top50,
       0},
      {"nothing at all", {}, "", "", Analysis::SingleContent, "", "", RowLimit::Top50, 0},
  };
  for (const AnalysisCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchOptions options = Parse(c.args);
    // ASSERT_EQ returns from the test function, so a wrong mode also skips the remaining rows,
    // while a failed EXPECT below lets them run.
    ASSERT_EQ(options.mode, BatchMode::Analysis);
    EXPECT_EQ(options.run.setup.sources, LogSources{LogSource::Log(c.logName)});
    EXPECT_EQ(options.run.setup.outputs.report, c.reportName);
    EXPECT_EQ(options.run.setup.outputs.savedTally, "");
    EXPECT_EQ(options.run.analysis, c.analysis);
    // The options hold CP932 and the table UTF-8, so the bytes are decoded before the comparison.
    EXPECT_EQ(DecodeCp932(options.run.target.bytes), c.target);
    EXPECT_EQ(DecodeCp932(options.run.exclude.bytes), c.exclude);
    EXPECT_EQ(options.run.rowLimit, c.rowLimit);
    EXPECT_EQ(options.run.setup.jobs, c.jobs);
  }
}

TEST(ParseBatchOptions, TypedTextIsSearchedAsCp932) {
  const BatchOptions options = Parse({"--target", "/～.html", "--exclude", "ホ"});
  EXPECT_EQ(options.run.target.bytes, "/\x81\x60.html");
  // The second byte, 7A, is also ASCII "z". Code that changed letter case byte by byte would turn
  // this into a different character.
  EXPECT_EQ(options.run.exclude.bytes, "\x83\x7a");
  // A character CP932 lacks leaves a target that matches nothing, not an empty one.
  const BatchOptions emoji = Parse({"--target", "/\xF0\x9F\x98\x80.html"});
  EXPECT_FALSE(emoji.run.target.matchable);
  EXPECT_FALSE(emoji.run.target.empty());
}

// --all comes after --catalogue here and must not switch the mode back to an analysis.
TEST(ParseBatchOptions, CatalogueTakesTheFileNamesAndJobs) {
  const BatchOptions options =
      Parse({"--catalogue", "--log", "a.log", "--report", "r.txt", "--jobs", "2", "--all"});
  ASSERT_EQ(options.mode, BatchMode::Catalogue);
  EXPECT_EQ(options.run.setup.sources, LogSources{LogSource::Log("a.log")});
  EXPECT_EQ(options.run.setup.outputs.report, "r.txt");
  EXPECT_EQ(options.run.setup.jobs, 2u);
}

// Logs and saved tallies are the run's sources, in the order given, for the analyses and the
// catalogue alike.
TEST(ParseBatchOptions, SourcesAreReadInTheOrderGiven) {
  const auto log = [](const char* name) { return LogSource::Log(name); };
  const auto tally = [](const char* name) { return LogSource::Tally(name); };
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    LogSources sources;
  };
  const std::vector<Case> cases = {
      {"one log", {"--log", "a.log"}, {log("a.log")}},
      {"rotated set, oldest first",
       {"--log", "access.log.2.gz", "--all", "--log", "access.log.1", "--log", "access.log"},
       {log("access.log.2.gz"), log("access.log.1"), log("access.log")}},
      {"standard input", {"--log", "-"}, {log("/dev/stdin")}},
      {"standard input after a file",
       {"--log", "a.log", "--log", "-"},
       {log("a.log"), log("/dev/stdin")}},
      // Only the whole value "-" means standard input, and only for a log.
      {"names that merely hold a dash",
       {"--log", "-a", "--log", "--", "--tally", "-"},
       {log("-a"), log("--"), tally("-")}},
      {"the same log twice is read twice", {"--log", "a", "--log", "a"}, {log("a"), log("a")}},
      {"tallies among logs",
       {"--tally", "month.tally", "--log", "today.log", "--tally", "b.tally", "--log", "c.log"},
       {tally("month.tally"), log("today.log"), tally("b.tally"), log("c.log")}},
      {"tallies alone",
       {"--tally", "a.tally", "--tally", "b.tally"},
       {tally("a.tally"), tally("b.tally")}},
  };
  // Each list is parsed twice, as it stands and with --catalogue added to a copy, and both must
  // give the same sources.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchOptions analysis = Parse(c.args);
    EXPECT_EQ(analysis.run.setup.sources, c.sources);
    std::vector<std::string_view> catalogueArgs = c.args;
    catalogueArgs.push_back("--catalogue");
    const BatchOptions catalogue = Parse(catalogueArgs);
    EXPECT_EQ(catalogue.run.setup.sources, c.sources);
  }
}

// The parser accepts m.tally as input and output at once. A "-" is kept as typed here, unlike
// after --log, where it becomes /dev/stdin.
TEST(ParseBatchOptions, SaveTallyNamesTheTallyToWrite) {
  const BatchOptions analysis =
      Parse({"--tally", "m.tally", "--log", "d.log", "--save-tally", "m.tally", "--all"});
  EXPECT_EQ(analysis.run.setup.outputs.savedTally, "m.tally");
  EXPECT_EQ(analysis.run.setup.outputs.report, "");
  const BatchOptions catalogue = Parse({"--catalogue", "--save-tally", "-", "--report", "r"});
  EXPECT_EQ(catalogue.run.setup.outputs.savedTally, "-");
  EXPECT_EQ(catalogue.run.setup.outputs.report, "r");
}

TEST(ParseBatchOptions, JsonNamesTheResultsToWrite) {
  const BatchOptions analysis = Parse({"--json", "r.json", "--log", "d.log", "--all"});
  EXPECT_EQ(analysis.run.setup.outputs.json, "r.json");
  EXPECT_EQ(analysis.run.setup.outputs.report, "");
  const BatchOptions catalogue = Parse({"--catalogue", "--json", "-", "--report", "r"});
  EXPECT_EQ(catalogue.run.setup.outputs.json, "-");
  EXPECT_EQ(catalogue.run.setup.outputs.report, "r");
}

// The parser only records --quiet and leaves the observer null, so a caller that wants progress
// has to set one itself.
TEST(ParseBatchOptions, QuietAndTheObserverAreLeftToMain) {
  EXPECT_FALSE(Parse({"--all"}).quiet);
  EXPECT_TRUE(Parse({"--all", "--quiet"}).quiet);
  EXPECT_TRUE(Parse({"--quiet", "--catalogue"}).quiet);
  EXPECT_EQ(Parse({"--all"}).run.setup.observer, nullptr);
}

// No case here accepts "--top 7", yet the mode must come back without a UsageError. In the last
// check --version is consumed as the value of --target, so it does not count as an option.
TEST(ParseBatchOptions, HelpAndVersionWinOverEverythingElse) {
  EXPECT_EQ(Parse({"--help"}).mode, BatchMode::Help);
  EXPECT_EQ(Parse({"--log", "a", "--help", "--top", "7"}).mode, BatchMode::Help);
  EXPECT_EQ(Parse({"--version"}).mode, BatchMode::Version);
  EXPECT_EQ(Parse({"--log", "a", "--version", "--top", "7"}).mode, BatchMode::Version);
  EXPECT_EQ(Parse({"--target", "--version"}).mode, BatchMode::Analysis) << "a value, not --version";
}

// The number must fill the whole value, so "2x" fails, and twenty nines exceed even 64 bits.
// --main-page conflicts with --target by its presence alone: an empty target value is refused too.
TEST(ParseBatchOptions, RefusesWhatTheUsageDoesNotAllow) {
  const std::vector<std::vector<std::string_view>> cases = {
      {"--bogus"},
      {"-l", "a.log"},
      {"--log=a.log"},
      {"a.log"},
      {"--log"},
      {"--log", "a", "--report"},
      {"--top", "20"},
      {"--top", "ALL"},
      {"--top", ""},
      {"--top"},
      {"--jobs", "-1"},
      {"--jobs", "two"},
      {"--jobs", "2x"},
      {"--jobs", ""},
      {"--jobs", "99999999999999999999"},
      {"--target", "/a.html", "--main-page"},
      {"--main-page", "--target", ""},
      {"--log", "a", "--log"},
      {"--quiet", "yes"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (std::string_view a : args) joined += std::string(a) + " ";
    SCOPED_TRACE(joined);
    // Another exception type fails the check as well as no exception.
    EXPECT_THROW(Parse(args), UsageError);
  }
}

}  // namespace
}  // namespace kerno
