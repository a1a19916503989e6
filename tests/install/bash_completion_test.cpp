// The bash completion of kerno-batch and kerno-farm, sourced into bash as bash-completion loads
// it (and, where bash-completion is not installed, into plain bash): the words it offers after a
// command line.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/batch_options.h"
#include "tests/install/tool_path.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

// Passed to bash as the file to source first, and looked up by SetUp to decide whether the tests
// that need it can run.
constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

using Words = std::set<std::string>;

// What the completion offers for the last of `words` (the word being typed, maybe empty) after
// the command words[0], with or without bash-completion's own functions loaded first: the
// function that the completion names for the command, called as bash calls it. The files and
// the words reach bash as its positional parameters, so that they need no quoting.
Words Complete(const std::vector<std::string>& words, bool withBashCompletion) {
  const std::string script =
      "[ -z \"$1\" ] || source \"$1\" || exit 9\n"
      "source \"$2\" || exit 9\n"
      "shift 2\n"
      "function=$(complete -p \"$1\" | sed -n 's/.* -F \\([^ ]*\\) .*/\\1/p')\n"
      "[ -n \"$function\" ] || exit 9\n"
      "COMP_WORDS=(\"$@\")\n"
      "COMP_CWORD=$(($# - 1))\n"
      "prev=\n"
      "[ $# -lt 2 ] || prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "\"$function\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"$prev\"\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  std::vector<std::string> args = {"--norc",
                                   "--noprofile",
                                   "-c",
                                   script,
                                   "complete-kerno",
                                   withBashCompletion ? kBashCompletion : "",
                                   KERNO_SOURCE_DIR "/packaging/completions/kerno.bash"};
  args.insert(args.end(), words.begin(), words.end());
  const ChildOutcome run = RunTool("bash", args);
  EXPECT_EQ(run.status, 0) << run.err;
  Words offered;
  size_t start = 0;
  for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end > start) offered.insert(run.out.substr(start, end - start));
  }
  return offered;
}

// The options of a usage text.
Words UsageOptions(const std::string& usage) {
  Words options;
  const std::regex option("--[a-z-]+");
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
       it != std::sregex_iterator(); ++it) {
    options.insert(it->str());
  }
  return options;
}

// The parameter tells whether bash-completion is loaded first, so each test runs in both settings.
class BashCompletion : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Only the setting that needs the package is skipped; the plain one runs everywhere.
    if (GetParam() && !fs::exists(kBashCompletion)) {
      GTEST_SKIP() << "bash-completion is not installed (Debian package bash-completion)";
    }
  }
  Words Offered(const std::vector<std::string>& words) { return Complete(words, GetParam()); }
};

TEST_P(BashCompletion, OffersEveryOptionOfTheUsage) {
  const Words options = UsageOptions(kBatchUsage);
  ASSERT_GE(options.size(), 12u);
  EXPECT_EQ(Offered({"kerno-batch", ""}), options);
  EXPECT_EQ(Offered({"kerno-batch", "--log", "a.log", "-"}), options);
  EXPECT_EQ(Offered({"kerno-batch", "--t"}), (Words{"--tally", "--target", "--top"}));
  EXPECT_EQ(Offered({"kerno-batch", "--all", "--q"}), Words{"--quiet"});
}

TEST_P(BashCompletion, OffersTheRowLimits) {
  EXPECT_EQ(Offered({"kerno-batch", "--top", ""}), (Words{"10", "50", "all"}));
  // The typed "5" rules out "10" and "all".
  EXPECT_EQ(Offered({"kerno-batch", "--all", "--top", "5"}), Words{"50"});
}

TEST_P(BashCompletion, OffersFilesForTheFileOptions) {
  ScratchDir dir;
  WriteBytes(dir / "access.log", "");
  WriteBytes(dir / "a log with blanks.gz", "");
  fs::create_directory(dir.path() / "old");
  // The trailing slash makes the word being typed stand for the folder's contents instead of its
  // name.
  const std::string folder = dir.path().string() + "/";
  for (const char* option : {"--log", "--report", "--json", "--tally", "--save-tally"}) {
    // The name with blanks must come back as one offer, not split into words, and the subfolder is
    // offered without a slash at its end.
    EXPECT_EQ(Offered({"kerno-batch", option, folder}),
              (Words{dir / "access.log", dir / "a log with blanks.gz", dir / "old"}))
        << option;
    EXPECT_EQ(Offered({"kerno-batch", option, dir / "acc"}), Words{dir / "access.log"}) << option;
  }
}

TEST_P(BashCompletion, OffersNothingForATextOrANumber) {
  for (const char* option : {"--target", "--exclude", "--jobs"}) {
    // An empty word would match any candidate, so an empty result shows that neither files nor
    // options are offered as the value.
    EXPECT_EQ(Offered({"kerno-batch", option, ""}), Words{}) << option;
  }
}

// kerno-farm's options as its --help lists them, its row limits, files for its file
// options (the report here, the kerno-batch to run, the TLS files), and nothing for a WORKER:PATH,
// which names a file on another machine, nor for the scheduler's address or a number.
TEST_P(BashCompletion, CompletesKernoFarm) {
  const ChildOutcome help = RunTool(KERNO_BUILD_DIR "/farm/kerno-farm", {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  const Words options = UsageOptions(help.out);
  ASSERT_GE(options.size(), 12u);
  EXPECT_EQ(Offered({"kerno-farm", ""}), options);
  EXPECT_EQ(Offered({"kerno-farm", "--all", "web1:access.log", "--ti"}), (Words{"--timeout"}));
  EXPECT_EQ(Offered({"kerno-farm", "--top", ""}), (Words{"10", "50", "all"}));

  ScratchDir dir;
  WriteBytes(dir / "week.html", "");
  for (const char* option : {"--report", "--kerno-batch", "--tls-ca-file"}) {
    EXPECT_EQ(Offered({"kerno-farm", option, dir / "we"}), Words{dir / "week.html"}) << option;
  }
  for (const char* option : {"--scheduler", "--timeout", "--jobs", "--target", "--exclude"}) {
    EXPECT_EQ(Offered({"kerno-farm", option, ""}), Words{}) << option;
  }
  EXPECT_EQ(Offered({"kerno-farm", "--all", "web1:/var/log/acc"}), Words{});
}

INSTANTIATE_TEST_SUITE_P(Bash, BashCompletion, ::testing::Values(false, true),
                         [](const auto& info) {
                           // Gives the two settings readable test names in place of an index.
                           return info.param ? "WithBashCompletion" : "Plain";
                         });

}  // namespace
}  // namespace kerno::test
