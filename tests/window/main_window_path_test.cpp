// File names are data through the window: whatever a name holds, the run reads and writes
// exactly the files named, runs nothing, and hands the report to the desktop's opener as one
// argument, the name resolved against the working directory.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "engine/entry_points.h"
#include "tests/support/window_fixture.h"
#include "window/file_name_bytes.h"
#include "window/report_opener.h"

namespace kerno {
namespace {

const char kLog[] =
    "a.b.example.com - - [16/Jun/2000:10:00:00 +0900] \"GET /index.html HTTP/1.0\" 200 100\n"
    "c.d.example.com - - [17/Jun/2000:10:00:00 +0900] \"GET /a.html HTTP/1.0\" 200 100\n"
    "a.b.example.com - - [18/Jun/2000:10:00:00 +0900] \"GET /index.html HTTP/1.0\" 200 100\n";

struct OddNames {
  const char* what;
  const char* log;
  const char* report;
};

const OddNames kOddNames[] = {
    {"blanks", "my access log.log", "my report .html"},
    {"a leading blank", " access.log", " report.html"},
    {"quotes", "it's \"the\" log.log", "\"report\" 'one'.html"},
    {"a leading dash", "-access.log", "-r.html"},
    {"an option's spelling", "--all", "--help"},
    {"semicolons", "a;b.log", "r; touch pwned-semicolon.html"},
    {"command substitution", "$(touch pwned-dollar).log", "`touch pwned-backquote`.html"},
    {"a line end", "access\n.log", "report\nrm -rf x.html"},
    {"Japanese", "アクセス ログ.log", "結果 レポート.html"},
};

class MainWindowPathTest : public test::WindowFixture {
 protected:
  QTemporaryDir tools;
  XdgReportOpener xdgOpener{OpenerScript()};

  MainWindowPathTest() {
    opener = &xdgOpener;
    Window().show();
  }

  // Stands in for xdg-open: writes its argument count and its arguments, each ended by a NUL
  // (a name may hold a line end), and reports the report opened.
  QString OpenerScript() {
    const QString path = tools.filePath("opener");
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" > '" + tools.filePath("args.new") +
                  "' && mv '" + tools.filePath("args.new") + "' '" + tools.filePath("args") +
                  "'\nexit 0\n")
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }

  // Once the opener, which runs on its own after the click, has written them.
  QStringList OpenerArguments() {
    QFile args(tools.filePath("args"));
    if (!QTest::qWaitFor([&] { return args.exists(); }, 30000)) return {"(not run)"};
    if (!args.open(QIODevice::ReadOnly)) return {"(unreadable)"};
    QStringList list = QString::fromUtf8(args.readAll()).split(QChar(0));
    list.removeLast();  // after the last NUL
    return list;
  }
};

TEST_F(MainWindowPathTest, OddNamesAreReadWrittenAndOpenedAsTheyStand) {
  for (const OddNames& c : kOddNames) {
    SCOPED_TRACE(c.what);
    const QString log = QString::fromUtf8(c.log);
    const QString report = QString::fromUtf8(c.report);
    Write(log, std::string_view(kLog, sizeof kLog - 1));
    RunInputs direct;
    direct.setup = {{LogSource::Log(c.log)}, {.report = "direct.html"}};
    direct.target = TypedSearchTerm("/index.html");
    const RunResult expected = RunAnalysis(direct);
    timeline.events.clear();
    QFile::remove(tools.filePath("args"));
    Find<QLineEdit>("Text3")->setText(log);
    Find<QLineEdit>("Text4")->setText(report);
    Find<QComboBox>("Combo1")->setEditText(QStringLiteral("/index.html"));

    Click("Command1");

    EXPECT_EQ(timeline.events, QStringList{"message: " + QString::fromStdString(expected.summary)});
    EXPECT_EQ(Bytes(report), Bytes(QStringLiteral("direct.html")));
    EXPECT_EQ(OpenerArguments(), QStringList({"1", QDir(dir.path()).filePath(report)}));
    // Exactly the two files named and the engine's own report; nothing was run.
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QStringList named{log, report, QStringLiteral("direct.html")};
    files.sort();
    named.sort();
    EXPECT_EQ(files, named);
    QFile::remove(log);
    QFile::remove(report);
    QFile::remove("direct.html");
  }
}

// CP932 names, as archives copied from Windows machines hold them: "\x83\x65\x83\x58\x83\x67"
// is テスト, "\x8c\x8b\x89\xca" is 結果.
TEST_F(MainWindowPathTest, Cp932NamesAreShownDecodedAndUsedByTheirOwnBytes) {
  const std::string folder = QFile::encodeName(dir.path()).toStdString();
  const std::string log = "\x83\x65\x83\x58\x83\x67.log";
  const std::string report = "\x8c\x8b\x89\xca.html";
  std::ofstream(folder + "/" + log, std::ios::binary) << std::string_view(kLog, sizeof kLog - 1);
  std::ofstream(folder + "/" + report, std::ios::binary) << "<HTML>the earlier report</HTML>";
  RunInputs direct;
  direct.setup = {{LogSource::Log(log)}, {.report = "direct.html"}};
  direct.target = TypedSearchTerm("/index.html");
  const RunResult expected = RunAnalysis(direct);

  // The log is picked in the dialog, the report's name typed.
  dialog.answer = ShownFileName(folder + "/" + log);
  Click("Command2");
  EXPECT_EQ(Find<QLineEdit>("Text3")->text(), dir.path() + "/テスト.log");
  Find<QLineEdit>("Text4")->setText(QStringLiteral("結果.html"));
  Find<QComboBox>("Combo1")->setEditText(QStringLiteral("/index.html"));

  Click("Command1");

  EXPECT_EQ(timeline.events, QStringList{"message: " + QString::fromStdString(expected.summary)});
  EXPECT_EQ(Bytes(report), Bytes(std::string("direct.html")));
  EXPECT_EQ(
      OpenerArguments(),
      QStringList(
          {"1", "file://" +
                    QString::fromLatin1(
                        QByteArray::fromStdString(folder + "/" + report).toPercentEncoding("/"))}));
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{log, report, "direct.html"}));
  std::filesystem::remove(folder + "/" + log);  // Qt, which lists no such name, would leave it
  std::filesystem::remove(folder + "/" + report);
}

}  // namespace
}  // namespace kerno
