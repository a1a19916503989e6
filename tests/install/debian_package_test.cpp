// The Debian package that `cpack -G DEB` makes of the built tree: it carries the project's
// version, and lintian finds no error and no warning in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "packaging/version.h"
#include "tests/install/tool_path.h"
#include "tests/support/scratch_dir.h"

namespace kerno::test {
namespace {

namespace fs = std::filesystem;

// One package for the whole suite, made in a scratch folder so that the build folder keeps
// only what the build put there.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (KERNO_SANITIZED) {
      skip_ = "a sanitizer build is not packaged";
    } else if (ToolPath("dpkg-shlibdeps").empty()) {
      skip_ = "dpkg-shlibdeps is not installed (Debian package dpkg-dev)";
    }
    if (!skip_.empty()) return;
    dir_ = new ScratchDir;
    const ChildOutcome cpack = RunTool(
        KERNO_CPACK, {"-G", "DEB", "--config", std::string(KERNO_BUILD_DIR) + "/CPackConfig.cmake",
                      "-B", dir_->path().string()});
    log_ = cpack.out + cpack.err;
    if (cpack.status != 0) return;
    for (const auto& entry : fs::directory_iterator(dir_->path())) {
      if (entry.path().extension() == ".deb") packages_.push_back(entry.path());
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(packages_.size(), 1u) << log_;
  }

  static const fs::path& Package() { return packages_.front(); }

  static inline std::string skip_;
  static inline ScratchDir* dir_ = nullptr;
  static inline std::string log_;
  static inline std::vector<fs::path> packages_;
};

TEST_F(DebianPackage, CarriesTheProjectsVersion) {
  const ChildOutcome field = RunTool("dpkg-deb", {"--field", Package().string(), "Version"});
  ASSERT_EQ(field.status, 0);
  EXPECT_EQ(field.out, std::string(kVersion) + "\n");
  // A cross build's package is of the machine it is built for, any other of this one.
  std::string architecture = KERNO_DEB_ARCHITECTURE;
  if (architecture.empty()) architecture = RunTool("dpkg", {"--print-architecture"}).out;
  if (architecture.ends_with('\n')) architecture.pop_back();
  EXPECT_EQ(Package().filename(), "kerno_" + std::string(kVersion) + "_" + architecture + ".deb");
}

TEST_F(DebianPackage, LintianFindsNoErrorOrWarning) {
  if (ToolPath("lintian").empty())
    GTEST_SKIP() << "lintian is not installed (Debian package lintian)";
  const ChildOutcome lintian =
      RunTool("lintian", {"--fail-on", "error,warning", Package().string()});
  // Run as root, lintian says that it would rather not be; that is no finding on the package.
  const std::string findings =
      lintian.out +
      std::regex_replace(lintian.err,
                         std::regex("running with root privileges is not recommended!\n"), "");
  EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
  EXPECT_EQ(findings, "");
}

}  // namespace
}  // namespace kerno::test
