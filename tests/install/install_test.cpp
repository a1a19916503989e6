// `cmake --install` of the built tree into a temporary prefix: the programs run from there and
// tell their version, the desktop entry and the AppStream file are valid and find their
// program, icon and screenshot, the icons are where the hicolor theme looks, the shell
// completion is where bash-completion looks, the copyright names the licence of everything the
// programs link, and the man pages are the built ones and speak of every option and message.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/batch_options.h"
#include "engine/entry_points.h"
#include "packaging/version.h"
#include "tests/install/tool_path.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

// One install for the whole suite; each test looks at a part of it.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "kerno-install-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    prefix_ = root_ / "usr local";  // a blank in the prefix must not matter
    const ChildOutcome install =
        RunTool(KERNO_CMAKE, {"--install", KERNO_BUILD_DIR, "--prefix", prefix_.string()});
    installLog_ = install.out + install.err;
    installStatus_ = install.status;
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void SetUp() override { ASSERT_EQ(installStatus_, 0) << installLog_; }

  static fs::path Path(const std::string& relative) { return prefix_ / relative; }

  static inline fs::path root_;
  static inline fs::path prefix_;
  static inline std::string installLog_;
  static inline int installStatus_ = -1;
};

const std::string kAppIdText = kAppId;
const fs::path kSourceDir = KERNO_SOURCE_DIR;

void ExpectExecutable(const fs::path& file) {
  ASSERT_TRUE(fs::is_regular_file(file)) << file;
  EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none) << file;
}

// The programs installed in bin/.
std::vector<std::string> Programs() {
  std::vector<std::string> programs = {"kerno-batch", "kerno-farm"};
  if (KERNO_WITH_WINDOW) programs.push_back("kerno");
  return programs;
}

TEST_F(Installed, ProgramsRunFromBin) {
  const fs::path batch = Path("bin/kerno-batch");
  ExpectExecutable(batch);
  EXPECT_EQ(RunTool(batch.string(), {"--help"}).status, 0);
  if (!KERNO_WITH_WINDOW) GTEST_SKIP() << "the window is not built (KERNO_WINDOW=OFF)";
  const fs::path window = Path("bin/kerno");
  ExpectExecutable(window);
  // Without a display the window says so and ends with status 1: its libraries were found.
  EXPECT_EQ(RunWithoutDisplay(window.string(), {}).status, 1);
}

// One line, the program's name and the project's version; the window needs no display for it.
TEST_F(Installed, EachProgramTellsItsVersion) {
  for (const std::string& program : Programs()) {
    const ChildOutcome run = RunWithoutDisplay(Path("bin/" + program).string(), {"--version"});
    EXPECT_EQ(run.status, 0) << program << ": " << run.err;
    EXPECT_EQ(run.out, program + " " + kVersion + "\n");
  }
  EXPECT_TRUE(std::regex_match(kVersion, std::regex(R"(\d+\.\d+\.\d+)"))) << kVersion;
}

// The window's usage, asked for or after an argument it does not take, needs no display either.
TEST_F(Installed, TheWindowTellsItsUsageWithoutADisplay) {
  if (!KERNO_WITH_WINDOW) GTEST_SKIP() << "the window is not built (KERNO_WINDOW=OFF)";
  const std::string window = Path("bin/kerno").string();
  const ChildOutcome help = RunWithoutDisplay(window, {"--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_TRUE(help.out.starts_with("usage: kerno\n")) << help.out;
  struct Case {
    std::vector<std::string> args;
    const char* first;  // the first line on standard error
  };
  for (const Case& c :
       {Case{{"--all"}, "kerno: unknown option --all\n"},
        Case{{"access.log"}, "kerno: unexpected argument access.log\n"},
        Case{{"-platform", "offscreen", "-bogus"}, "kerno: unknown option -bogus\n"}}) {
    SCOPED_TRACE(c.args.back());
    const ChildOutcome refused = RunWithoutDisplay(window, c.args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.out.empty());
    EXPECT_EQ(refused.err, c.first + help.out);
  }
}

// The installed kerno-farm runs the kerno-batch installed beside it, not the build tree's.
TEST_F(Installed, FarmRunsTheBatchCommandBesideIt) {
  const fs::path farm = Path("bin/kerno-farm");
  ExpectExecutable(farm);
  const std::string script = ReadBytes(farm.string());
  EXPECT_TRUE(script.starts_with("#!/usr/bin/python3\n"));
  EXPECT_NE(script.find("\nBUILT_BATCH = \"\"\n"), std::string::npos)
      << "the installed kerno-farm names another kerno-batch than its neighbour";
}

TEST_F(Installed, DesktopEntryIsValidAndFindsItsProgram) {
  if (!KERNO_WITH_WINDOW) GTEST_SKIP() << "the window is not built (KERNO_WINDOW=OFF)";
  const fs::path entry = Path("share/applications/" + kAppIdText + ".desktop");
  ASSERT_TRUE(fs::is_regular_file(entry));
  const std::string text = ReadBytes(entry.string());
  for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=KERNO\n",
                           "\nExec=kerno\n", "\nIcon=kerno\n", "\nTerminal=false\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The texts a menu shows are English, as the keys without a language are by custom, each
  // with its Japanese translation.
  for (const std::string key : {"GenericName", "Comment", "Keywords"}) {
    std::smatch english, japanese;
    ASSERT_TRUE(std::regex_search(text, english, std::regex("\n" + key + "=([^\n]+)\n"))) << key;
    const std::string value = english[1];
    EXPECT_TRUE(std::all_of(value.begin(), value.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << key << " is not English: " << value;
    ASSERT_TRUE(std::regex_search(text, japanese, std::regex("\n" + key + "\\[ja\\]=([^\n]+)\n")))
        << key << " has no Japanese translation";
    EXPECT_NE(japanese[1].str().find("アクセス"), std::string::npos) << japanese[1];
  }
  EXPECT_TRUE(fs::exists(Path("bin/kerno")));

  if (ToolPath("desktop-file-validate").empty()) {
    GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
  }
  const ChildOutcome validate = RunTool("desktop-file-validate", {entry.string()});
  EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
  EXPECT_EQ(validate.out + validate.err, "") << "hints and warnings count too";
}

TEST_F(Installed, IconsAreInTheHicolorTheme) {
  if (!KERNO_WITH_WINDOW) GTEST_SKIP() << "the window is not built (KERNO_WINDOW=OFF)";
  const fs::path png = Path("share/icons/hicolor/16x16/apps/kerno.png");
  const fs::path svg = Path("share/icons/hicolor/scalable/apps/kerno.svg");
  if (!fs::exists(png) && !fs::exists(kSourceDir / "window/icons/kerno.png") &&
      !fs::exists(kSourceDir / "packaging/icons/kerno.png")) {
    GTEST_SKIP() << "no kerno.png and kerno.svg in window/icons or packaging/icons yet";
  }
  const std::string image = ReadBytes(png.string());
  ASSERT_GE(image.size(), 24u) << png;
  EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The IHDR chunk: width and height, 4 bytes each, big-endian.
  EXPECT_EQ(image.substr(12, 4), "IHDR");
  EXPECT_EQ(image.substr(16, 8), std::string("\0\0\0\x10\0\0\0\x10", 8)) << "not 16 x 16";
  const std::string drawing = ReadBytes(svg.string());
  EXPECT_NE(drawing.find("<svg"), std::string::npos) << svg;
  EXPECT_NE(drawing.find("viewBox"), std::string::npos) << "a scalable icon needs a viewBox";
}

// A PNG's width and height from its IHDR chunk, as the decimal texts an attribute holds.
std::pair<std::string, std::string> PngSize(const std::string& image) {
  auto number = [&](size_t at) {
    unsigned long value = 0;
    for (size_t i = at; i < at + 4 && i < image.size(); ++i)
      value = value << 8 | static_cast<unsigned char>(image[i]);
    return std::to_string(value);
  };
  return {number(16), number(20)};
}

TEST_F(Installed, MetainfoListsTheReleaseTheEntryAndTheScreenshot) {
  if (!KERNO_WITH_WINDOW) GTEST_SKIP() << "the window is not built (KERNO_WINDOW=OFF)";
  const fs::path file = Path("share/metainfo/" + kAppIdText + ".metainfo.xml");
  ASSERT_TRUE(fs::is_regular_file(file));
  const std::string text = ReadBytes(file.string());
  EXPECT_NE(text.find("<id>" + kAppIdText + "</id>"), std::string::npos);
  EXPECT_NE(text.find("<release version=\"" + std::string(kVersion) + "\""), std::string::npos)
      << "the newest release is the project's version";
  const std::string desktopId = kAppIdText + ".desktop";
  EXPECT_NE(text.find("<launchable type=\"desktop-id\">" + desktopId + "</launchable>"),
            std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(Path("share/applications/" + desktopId)));
  for (const char* tag :
       {"<name>", "<summary>", "<p>", "<li>", "<name xml:lang=\"ja\">", "<summary xml:lang=\"ja\">",
        "<p xml:lang=\"ja\">", "<li xml:lang=\"ja\">", "<category>", "<content_rating"}) {
    EXPECT_NE(text.find(tag), std::string::npos) << tag;
  }

  // The screenshot is installed beside the documentation, and its stated size is its own.
  const fs::path shot = Path("share/doc/kerno/screenshots/main-window.png");
  const std::string image = ReadBytes(shot.string());
  ASSERT_EQ(image, ReadBytes((kSourceDir / "packaging/screenshots/main-window.png").string()))
      << shot;
  const auto [width, height] = PngSize(image);
  std::smatch stated;
  ASSERT_TRUE(std::regex_search(
      text, stated, std::regex(R"re(<image type="source" width="(\d+)" height="(\d+)">)re")));
  EXPECT_EQ(stated[1], width);
  EXPECT_EQ(stated[2], height);

  if (ToolPath("appstreamcli").empty()) {
    GTEST_SKIP() << "appstreamcli is not installed (Debian package appstream)";
  }
  const ChildOutcome validate =
      RunTool("appstreamcli", {"validate", "--no-net", "--explain", file.string()});
  EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
}

TEST_F(Installed, BashFindsTheCompletions) {
  for (const char* command : {"kerno-batch", "kerno-farm"}) {
    const fs::path file = Path("share/bash-completion/completions/") / command;
    ASSERT_TRUE(fs::is_regular_file(file)) << command;
    EXPECT_EQ(ReadBytes(file.string()),
              ReadBytes((kSourceDir / "packaging/completions/kerno.bash").string()));
  }
}

// The Expat text of a machine-readable copyright file, as the plain text of LICENSE has it:
// the paragraph's lines without their leading blank, " ." for an empty line.
std::string ExpatText(const std::string& copyright) {
  const std::string head = "\nLicense: Expat\n";
  const size_t start = copyright.rfind(head);
  if (start == std::string::npos) return "";
  std::string text;
  size_t line = start + head.size();
  while (line < copyright.size() && copyright[line] == ' ') {
    const size_t end = std::min(copyright.find('\n', line), copyright.size());
    const std::string body = copyright.substr(line + 1, end - line - 1);
    text += (body == "." ? "" : body) + "\n";
    line = end + 1;
  }
  return text;
}

TEST_F(Installed, CopyrightIsMachineReadableAndHoldsTheLicence) {
  const std::string copyright = ReadBytes(Path("share/doc/kerno/copyright").string());
  ASSERT_FALSE(copyright.empty());
  EXPECT_EQ(copyright.substr(0, copyright.find('\n')),
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 The KERNO developers\nLicense: Expat\n"),
            std::string::npos);
  const std::string licence = ReadBytes((kSourceDir / "LICENSE").string());
  EXPECT_NE(licence.find("Copyright (c) 2026 The KERNO developers\n"), std::string::npos);
  const size_t permission = licence.find("Permission is hereby granted");
  ASSERT_NE(permission, std::string::npos);
  EXPECT_EQ(ExpatText(copyright), licence.substr(permission));
}

// Every library a program links is named in the copyright with its licence: a new one fails
// here until packaging/copyright and this table name it.
TEST_F(Installed, CopyrightNamesEveryLinkedLibrary) {
  // The copyright speaks of the release build, which the package is made of: a sanitizer build
  // also links the sanitizers' libraries, and Qt's OpenGL ones that the release link leaves out.
  if (KERNO_SANITIZED) GTEST_SKIP() << "a sanitizer build links more than the package does";
  if (ToolPath("readelf").empty())
    GTEST_SKIP() << "readelf is not installed (Debian package binutils)";
  struct Library {
    const char* soname;  // the start of its file name
    const char* named;   // how the copyright's list names it, with its licence in the item
    const char* licence;
  };
  const Library libraries[] = {
      {"libQt6", "Qt 6", "LGPL-3"},
      {"libicu", "ICU", "ICU licence"},
      {"libz.", "zlib", "Zlib licence"},
      {"libstdc++.", "libstdc++", "GCC Runtime Library Exception"},
      {"libgcc_s.", "libgcc_s", "GCC Runtime Library Exception"},
      {"libc.", "The GNU C Library", "LGPL-2.1+"},
      {"libm.", "The GNU C Library", "LGPL-2.1+"},
      {"libisal", "ISA-L", "BSD-3-clause"},
      {"libzstd", "zstd", "BSD-3-clause"},
      {"liblzma", "xz", "public domain"},
      {"libbz2", "bzip2", "bzip2-1.0.6"},
  };
  // The copyright's list items: lines that begin with two blanks, each joined to the lines
  // that continue it with four.
  const std::string joined = std::regex_replace(
      ReadBytes(Path("share/doc/kerno/copyright").string()), std::regex(R"(\n {4,})"), " ");
  std::vector<std::string> items;
  const std::regex listItem("\n  ([^\n]+)");
  for (auto it = std::sregex_iterator(joined.begin(), joined.end(), listItem);
       it != std::sregex_iterator(); ++it) {
    items.push_back((*it)[1]);
  }
  std::set<std::string> needed;
  for (const std::string& program : Programs()) {
    // A script (kerno-farm) links nothing of its own.
    if (!ReadBytes(Path("bin/" + program).string()).starts_with("\177ELF")) continue;
    const ChildOutcome dynamic = RunTool("readelf", {"-d", Path("bin/" + program).string()});
    ASSERT_EQ(dynamic.status, 0) << program;
    const std::regex entry(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    for (auto it = std::sregex_iterator(dynamic.out.begin(), dynamic.out.end(), entry);
         it != std::sregex_iterator(); ++it) {
      needed.insert((*it)[1]);
    }
  }
  ASSERT_FALSE(needed.empty());
  for (const std::string& soname : needed) {
    if (soname.starts_with("ld-linux") || soname.starts_with("linux-vdso")) continue;
    const Library* library = nullptr;
    for (const Library& candidate : libraries)
      if (soname.starts_with(candidate.soname)) library = &candidate;
    ASSERT_NE(library, nullptr) << soname << " is linked but not named in packaging/copyright";
    const auto item = std::find_if(items.begin(), items.end(), [&](const std::string& text) {
      return text.find(library->named) != std::string::npos;
    });
    ASSERT_NE(item, items.end()) << library->named << " is not in the copyright's list";
    EXPECT_NE(item->find(library->licence), std::string::npos) << *item;
  }
}

TEST_F(Installed, ChangelogNamesTheVersion) {
  const fs::path changelog = Path("share/doc/kerno/changelog.gz");
  ASSERT_TRUE(fs::is_regular_file(changelog));
  const ChildOutcome text = RunTool("gzip", {"-dc", changelog.string()});
  ASSERT_EQ(text.status, 0);
  EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
            "kerno (" + std::string(kVersion) + ") unstable; urgency=medium");
}

// The man page of a program as built from its source, with the version filled in.
std::string BuiltManPage(const std::string& program) {
  return ReadBytes((fs::path(KERNO_BUILD_DIR) / "packaging" / (program + ".1")).string());
}

TEST_F(Installed, EveryProgramHasItsBuiltManPage) {
  std::set<std::string> programs;
  for (const auto& entry : fs::directory_iterator(Path("bin")))
    programs.insert(entry.path().filename());
  const std::vector<std::string> built = Programs();
  EXPECT_EQ(programs, std::set<std::string>(built.begin(), built.end()));
  for (const std::string& program : programs) {
    const fs::path page = Path("share/man/man1/" + program + ".1.gz");
    ASSERT_TRUE(fs::is_regular_file(page)) << program << " has no man page";
    const ChildOutcome text = RunTool("gzip", {"-dc", page.string()});
    ASSERT_EQ(text.status, 0);
    EXPECT_EQ(text.out, BuiltManPage(program));
    EXPECT_NE(text.out.find(" \"KERNO " + std::string(kVersion) + "\" "), std::string::npos)
        << "the page's head carries the version";
  }
}

// A man page as a reader sees it: roff's escaped minus signs read as "-".
std::string ManPageText(const std::string& program) {
  return std::regex_replace(BuiltManPage(program), std::regex(R"(\\-)"), "-");
}

// An item of the page's option list: ".TP", then the option in bold.
bool DescribesOption(const std::string& page, const std::string& option) {
  return std::regex_search(page, std::regex(R"(\.TP\n\.B[IR]? "?)" + option + R"([ "\n])"));
}

TEST(ManPage, NamesEveryOptionOfTheUsage) {
  const std::string page = ManPageText("kerno-batch");
  const std::string usage = kBatchUsage;
  const std::regex option("--[a-z-]+");
  int options = 0;
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
       it != std::sregex_iterator(); ++it, ++options) {
    EXPECT_TRUE(DescribesOption(page, it->str())) << it->str() << " is not described";
  }
  EXPECT_GE(options, 11);
}

TEST(ManPage, QuotesEveryMessageExactly) {
  const std::string page = ManPageText("kerno-batch");
  for (const char* message :
       {kNoReportName, kNoTarget, kCannotOpenLog, kCannotWriteReport, kLogReadFailed, kReportIsLog,
        kCannotReadTally, kTallyInputsDiffer, kReportIsTally, kJsonIsReport, kTallyInUse,
        kTallyWithoutMarks, kStreamNotKept}) {
    EXPECT_NE(page.find(std::string(".B ") + message + "\n"), std::string::npos) << message;
  }
  EXPECT_NE(page.find("kerno-batch: cannot write to standard output"), std::string::npos);
}

TEST(ManPage, WindowPageNamesItsOptionAndTheDesktopEntry) {
  if (!KERNO_WITH_WINDOW) GTEST_SKIP() << "the window is not built (KERNO_WINDOW=OFF)";
  const std::string page = ManPageText("kerno");
  EXPECT_TRUE(DescribesOption(page, "--version"));
  EXPECT_NE(page.find("/usr/share/applications/" + kAppIdText + ".desktop"), std::string::npos);
}

class EveryManPage : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryManPage, FormatsWithoutWarnings) {
  if (GetParam() == "kerno" && !KERNO_WITH_WINDOW) GTEST_SKIP() << "the window is not built";
  if (ToolPath("groff").empty()) GTEST_SKIP() << "groff is not installed";
  const fs::path source = fs::path(KERNO_BUILD_DIR) / "packaging" / (GetParam() + ".1");
  ASSERT_TRUE(fs::is_regular_file(source));
  const ChildOutcome format =
      RunTool("groff", {"-man", "-ww", "-z", "-k", "-Tutf8", source.string()});
  EXPECT_EQ(format.status, 0);
  EXPECT_EQ(format.out + format.err, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, EveryManPage,
                         ::testing::Values("kerno-batch", "kerno-farm", "kerno"),
                         [](const auto& info) {
                           return std::regex_replace(info.param, std::regex("-"), "_");
                         });

}  // namespace
}  // namespace kerno::test
