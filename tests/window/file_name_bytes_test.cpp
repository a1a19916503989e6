#include "window/file_name_bytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/qt_printers.h"

namespace kerno {
namespace {

// CP932 bytes: "\x83\x65\x83\x58\x83\x67" is テスト, "\x83\x8d\x83\x4f" is ログ; "\xED\x40" is a
// character of the NEC rows that CP932 writes as "\xFA\x5C"; "\xFD" decodes to nothing.
TEST(FileNameBytesTest, ShowsEachPartAsUtf8WhereItIsAndElseDecodedFromCp932) {
  struct Case {
    const char* bytes;
    const char* shown;
  };
  for (const Case& c : {
           Case{"/var/log/アクセス.log", "/var/log/アクセス.log"},
           Case{"\x83\x65\x83\x58\x83\x67.log", "テスト.log"},
           Case{"/home/ユーザー/\x83\x8d\x83\x4f/access.log", "/home/ユーザー/ログ/access.log"},
           Case{"\xED\x40.log", "\xE7\xBA\x8A.log"},
           Case{"bad\xFD.log", "bad\xEF\xBF\xBD.log"},
           Case{"//a/./b/", "//a/./b/"},
       }) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ShownFileName(c.bytes), QString::fromUtf8(c.shown));
  }
}

class FileNameBytesOnDiskTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::string folder;
  QString previousDir = QDir::currentPath();

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    folder = QFile::encodeName(dir.path()).toStdString();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
  }
  void TearDown() override {
    QDir::setCurrent(previousDir);
    std::filesystem::remove_all(folder);  // Qt would leave the CP932 names behind
  }
  void Make(const std::string& name) {
    std::filesystem::create_directories(std::filesystem::path(folder + "/" + name).parent_path());
    std::ofstream(folder + "/" + name) << "x";
  }
};

TEST_F(FileNameBytesOnDiskTest, AnExistingFileIsReadBackByItsOwnBytes) {
  for (const char* name : {"\x83\x65\x83\x58\x83\x67.log", "\x83\x8d\x83\x4f/\x83\x65.log",
                           "\x83\x8d\x83\x4f/ユーザー/a.log", "\xED\x40.log", "bad\xFD.log",
                           "アクセス.log", "plain.log"}) {
    SCOPED_TRACE(name);
    Make(name);
    const std::string path = folder + "/" + name;
    EXPECT_EQ(FileNameBytes(ShownFileName(path)), path);
    // A relative name, as typed, against the working directory.
    EXPECT_EQ(FileNameBytes(ShownFileName(name)), name);
  }
}

TEST_F(FileNameBytesOnDiskTest, ANameOfNoFileIsUtf8AndAUtf8FileWinsOverItsCp932Twin) {
  Make("\x83\x8d\x83\x4f/old.html");
  // A new report in a CP932 folder: the folder's bytes, the new name's UTF-8.
  EXPECT_EQ(FileNameBytes(QStringLiteral("ログ/結果.html")), "\x83\x8d\x83\x4f/結果.html");
  EXPECT_EQ(FileNameBytes(QStringLiteral("無い/ログ/x.log")), "無い/ログ/x.log");
  Make("\x83\x65\x83\x58\x83\x67.log");
  Make("テスト.log");
  EXPECT_EQ(FileNameBytes(QStringLiteral("テスト.log")), "テスト.log");
}

}  // namespace
}  // namespace kerno
