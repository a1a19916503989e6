// `cmake --install` of the built tree into a temporary prefix: the programs run from there,
// the desktop entry is valid and finds its program and icon, the icons are where the hicolor
// theme looks, and the man page is the one in the sources and speaks of every option and
// every message of kerno-batch.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "cli/batch_options.h"
#include "engine/entry_points.h"

namespace kerno {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The exit status of a shell command; 128 + the signal number when a signal ended it.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

bool HaveTool(const std::string& name) {
  return Shell("command -v " + name + " >/dev/null 2>&1") == 0;
}

std::string ReadFile(const fs::path& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// One install for the whole suite; each test looks at a part of it.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "kerno-install-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    prefix_ = root_ / "usr local";  // a blank in the prefix must not matter
    const fs::path log = root_ / "install.log";
    const int status =
        Shell(Quoted(KERNO_CMAKE) + " --install " + Quoted(KERNO_BUILD_DIR) + " --prefix " +
              Quoted(prefix_.string()) + " >" + Quoted(log.string()) + " 2>&1");
    installLog_ = ReadFile(log);
    installStatus_ = status;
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

void ExpectExecutable(const fs::path& file) {
  ASSERT_TRUE(fs::is_regular_file(file)) << file;
  EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none) << file;
}

TEST_F(Installed, ProgramsRunFromBin) {
  const fs::path batch = Path("bin/kerno-batch");
  ExpectExecutable(batch);
  EXPECT_EQ(Shell(Quoted(batch.string()) + " --help >/dev/null"), 0);
  if (!KERNO_WITH_WINDOW) GTEST_SKIP() << "the window is not built (KERNO_WINDOW=OFF)";
  const fs::path window = Path("bin/kerno");
  ExpectExecutable(window);
  // Without a display the window says so and ends with status 1: its libraries were found.
  EXPECT_EQ(Shell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                  Quoted(window.string()) + " 2>/dev/null"),
            1);
}

TEST_F(Installed, DesktopEntryIsValidAndFindsItsProgram) {
  if (!KERNO_WITH_WINDOW) GTEST_SKIP() << "the window is not built (KERNO_WINDOW=OFF)";
  const fs::path entry = Path("share/applications/kerno.desktop");
  ASSERT_TRUE(fs::is_regular_file(entry));
  const std::string text = ReadFile(entry);
  for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=KERNO\n",
                           "\nExec=kerno\n", "\nIcon=kerno\n", "\nTerminal=false\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The comment is Japanese, like every text the user sees.
  std::smatch comment;
  ASSERT_TRUE(std::regex_search(text, comment, std::regex("\nComment=([^\n]*)\n")));
  EXPECT_NE(comment[1].str().find("アクセスログ"), std::string::npos) << comment[1];
  EXPECT_TRUE(fs::exists(Path("bin/kerno")));

  if (!HaveTool("desktop-file-validate")) {
    GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
  }
  const fs::path report = root_ / "validate.txt";
  EXPECT_EQ(Shell("desktop-file-validate " + Quoted(entry.string()) + " >" +
                  Quoted(report.string()) + " 2>&1"),
            0)
      << ReadFile(report);
  EXPECT_EQ(ReadFile(report), "") << "hints and warnings count too";
}

TEST_F(Installed, IconsAreInTheHicolorTheme) {
  if (!KERNO_WITH_WINDOW) GTEST_SKIP() << "the window is not built (KERNO_WINDOW=OFF)";
  const fs::path png = Path("share/icons/hicolor/16x16/apps/kerno.png");
  const fs::path svg = Path("share/icons/hicolor/scalable/apps/kerno.svg");
  const fs::path source = KERNO_SOURCE_DIR;
  if (!fs::exists(png) && !fs::exists(source / "window/icons/kerno.png") &&
      !fs::exists(source / "packaging/icons/kerno.png")) {
    GTEST_SKIP() << "no kerno.png and kerno.svg in window/icons or packaging/icons yet";
  }
  const std::string image = ReadFile(png);
  ASSERT_GE(image.size(), 24u) << png;
  EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The IHDR chunk: width and height, 4 bytes each, big-endian.
  EXPECT_EQ(image.substr(12, 4), "IHDR");
  EXPECT_EQ(image.substr(16, 8), std::string("\0\0\0\x10\0\0\0\x10", 8)) << "not 16 x 16";
  const std::string drawing = ReadFile(svg);
  EXPECT_NE(drawing.find("<svg"), std::string::npos) << svg;
  EXPECT_NE(drawing.find("viewBox"), std::string::npos) << "a scalable icon needs a viewBox";
}

TEST_F(Installed, ManPageIsTheSourcesPageCompressed) {
  const fs::path page = Path("share/man/man1/kerno-batch.1.gz");
  ASSERT_TRUE(fs::is_regular_file(page));
  const fs::path unpacked = root_ / "kerno-batch.1";
  ASSERT_EQ(Shell("gzip -dc " + Quoted(page.string()) + " >" + Quoted(unpacked.string())), 0);
  EXPECT_EQ(ReadFile(unpacked), ReadFile(fs::path(KERNO_SOURCE_DIR) / "packaging/kerno-batch.1"));
}

// kerno-farm runs from bin/ with the project's version, runs the kerno-batch installed beside
// it, and has its man page.
TEST_F(Installed, FarmRunsFromBinWithItsManPage) {
  const fs::path farm = Path("bin/kerno-farm");
  ExpectExecutable(farm);
  const fs::path version = root_ / "farm-version.txt";
  ASSERT_EQ(Shell(Quoted(farm.string()) + " --version >" + Quoted(version.string())), 0);
  EXPECT_EQ(ReadFile(version), std::string("kerno-farm ") + KERNO_VERSION + "\n");
  EXPECT_NE(ReadFile(farm).find("BUILT_BATCH = \"\""), std::string::npos)
      << "the installed kerno-farm names the build tree's kerno-batch";
  const fs::path page = Path("share/man/man1/kerno-farm.1.gz");
  ASSERT_TRUE(fs::is_regular_file(page));
  const fs::path unpacked = root_ / "kerno-farm.1";
  ASSERT_EQ(Shell("gzip -dc " + Quoted(page.string()) + " >" + Quoted(unpacked.string())), 0);
  EXPECT_EQ(ReadFile(unpacked), ReadFile(fs::path(KERNO_SOURCE_DIR) / "farm/kerno-farm.1"));
}

// The man page in the sources, as a reader sees it: roff's escaped minus signs read as "-".
std::string ManPageText() {
  std::string text = ReadFile(fs::path(KERNO_SOURCE_DIR) / "packaging/kerno-batch.1");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

TEST(ManPage, NamesEveryOptionOfTheUsage) {
  const std::string page = ManPageText();
  const std::string usage = kBatchUsage;
  const std::regex option("--[a-z-]+");
  int options = 0;
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
       it != std::sregex_iterator(); ++it, ++options) {
    // An item of the option list: ".TP", then the option in bold.
    const std::regex item(R"(\.TP\n\.B[IR]? "?)" + it->str() + R"([ "\n])");
    EXPECT_TRUE(std::regex_search(page, item)) << it->str() << " is not described";
  }
  EXPECT_GE(options, 10);
}

TEST(ManPage, QuotesEveryMessageExactly) {
  const std::string page = ManPageText();
  for (const char* message : {kNoReportName, kNoTarget, kCannotOpenLog, kCannotWriteReport,
                              kLogReadFailed, kReportIsLog, kCannotReadTally, kTallyInputsDiffer,
                              kReportIsTally}) {
    EXPECT_NE(page.find(std::string(".B ") + message + "\n"), std::string::npos) << message;
  }
  EXPECT_NE(page.find("kerno-batch: cannot write to standard output"), std::string::npos);
}

TEST(ManPage, FormatsWithoutWarnings) {
  if (!HaveTool("groff")) GTEST_SKIP() << "groff is not installed";
  const fs::path source = fs::path(KERNO_SOURCE_DIR) / "packaging/kerno-batch.1";
  const std::string command = "groff -man -ww -z -k -Tutf8 " + Quoted(source.string()) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string warnings;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) warnings.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(warnings, "");
}

}  // namespace
}  // namespace kerno
