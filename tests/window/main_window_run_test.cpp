// The run and the catalogue through the window: the same reports as the engine called
// directly on the same inputs, the guards, and the order summary, open, error.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "base/text/cp932.h"
#include "engine/entry_points.h"
#include "tests/support/window_fixture.h"
#include "window/report_opener.h"

namespace kerno {
namespace {

// CP932 bytes. "/\x83\x65\x83\x58\x83\x67.html" is /テスト.html; "\xED\x40" is a character
// whose bytes do not come back from its text (it encodes as FA 5C); "\xFD" does not decode.
const char kLog[] =
    "www.example.co.jp - - [16/Jun/2000:10:00:00 +0900] \"GET / HTTP/1.0\" 200 100\n"
    "a.b.example.com - - [16/Jun/2000:10:01:00 +0900] \"GET /index.html HTTP/1.0\" 200 100\n"
    "c.example.com - - [16/Jun/2000:11:00:00 +0900] \"GET /\x83\x65\x83\x58\x83\x67.html "
    "HTTP/1.0\" 200 10\n"
    "d.example.com - - [17/Jun/2000:09:00:00 +0900] \"GET /\xED\x40.html HTTP/1.0\" 200 10\r\n"
    "e.example.net - - [17/Jun/2000:09:30:00 +0900] \"GET /bad\xFD.html HTTP/1.0\" 200 10\n"
    "f.example.com - - [17/Jun/2000:10:00:00 +0900] \"GET /img/logo.GIF HTTP/1.0\" 200 10\n"
    "g.example.com - - [17/Jun/2000:11:00:00 +0900] \"GET /index.html HTTP/1.0\" 404 -\n"
    "h.skip.example.org - - [18/Jun/2000:08:00:00 +0900] \"GET /index.html HTTP/1.0\" 200 1\n"
    "a.b.example.com - - [18/Jun/2000:09:00:00 +0900] \"GET /index.html?q=1 HTTP/1.0\" 200 1\n"
    "machine - - [18/Jun/2000:10:00:00 +0900] \"GET /index.html HTTP/1.0\" 200 100\n";

class MainWindowRunTest : public test::WindowFixture {
 protected:
  MainWindowRunTest() {
    // The length leaves out the literal's closing NUL, which would otherwise become a last byte of
    // the log.
    Write(QStringLiteral("access.log"), std::string_view(kLog, sizeof kLog - 1));
    Window().show();
    Text("Text3")->setText(QStringLiteral("access.log"));
    Text("Text4")->setText(QStringLiteral("window.html"));
  }

  QLineEdit* Text(const char* name) { return Find<QLineEdit>(name); }
  QComboBox* Combo1() { return Find<QComboBox>("Combo1"); }
  // Lets the tests pass plain literals. This name hides the fixture's own Bytes, so the call
  // inside must be qualified, or it would look only at this overload.
  static std::string Bytes(const char* name) {
    return WindowFixture::Bytes(QString::fromUtf8(name));
  }

  static RunSetup Catalogue(const char* reportName) {
    return {{LogSource::Log("access.log")}, {.report = reportName}};
  }

  static RunInputs Direct() {
    RunInputs inputs;
    inputs.setup = Catalogue("direct.html");
    return inputs;
  }
};

TEST_F(MainWindowRunTest, TheCatalogueOffersTheLogsNamesWithTheirBytes) {
  const CatalogueResult direct = RunCatalogue(Catalogue("direct.html"));
  ASSERT_FALSE(direct.names.empty());
  // Text that the catalogue has to clear: the last check of the test expects an empty edit field
  // although the list is filled.
  Combo1()->setEditText(QStringLiteral("typed before"));

  Click("Command3");

  EXPECT_TRUE(timeline.events.isEmpty());
  EXPECT_FALSE(timeline.waitCursorSeen);
  // Override cursors are stacked, so null here means that each one set during the work was also
  // restored.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Bytes("window.html"), Bytes("direct.html"));
  ASSERT_EQ(Combo1()->count(), static_cast<int>(direct.names.size()));
  for (int i = 0; i < Combo1()->count(); ++i) {
    // The item shows the decoded text, while its data carries the log's original bytes. The two
    // are checked apart because some names cannot be rebuilt from their text.
    EXPECT_EQ(Combo1()->itemText(i), QString::fromStdString(DecodeCp932(direct.names[i])));
    EXPECT_EQ(Combo1()->itemData(i).toByteArray().toStdString(), direct.names[i]);
  }
  EXPECT_TRUE(Combo1()->currentText().isEmpty());
}

TEST_F(MainWindowRunTest, ChangingTheLogNameEmptiesTheCataloguesChoices) {
  Click("Command3");
  ASSERT_GT(Combo1()->count(), 0);
  // Takes the second choice. With fewer than two choices the edit text would stay empty, and the
  // next assertion would stop the test.
  Combo1()->setCurrentIndex(1);
  ASSERT_FALSE(Combo1()->currentText().isEmpty());

  // Typed as keys rather than set, the name becomes access.logx, so the choices of access.log no
  // longer belong to the log named.
  QTest::keyClicks(Text("Text3"), "x");

  EXPECT_EQ(Combo1()->count(), 0);
  EXPECT_TRUE(Combo1()->currentText().isEmpty());
}

TEST_F(MainWindowRunTest, ANamePickedFromTheCatalogueFindsItsOwnLines) {
  Click("Command3");
  // The engine's names come in the same order as the window's choices, so one index serves both
  // below. The equal counts asserted next keep names.names[i] in range.
  const CatalogueResult names = RunCatalogue(Catalogue("names.html"));
  ASSERT_EQ(Combo1()->count(), static_cast<int>(names.names.size()));

  // The catalogue leaves nothing picked, so Down moves to index 0. The first name is thus picked
  // by keyboard and the later ones by setCurrentIndex; the assertion in the loop checks that both
  // arrive at i.
  QTest::keyClick(Combo1(), Qt::Key_Down);  // the user picks the first name
  for (int i = 0; i < Combo1()->count(); ++i) {
    SCOPED_TRACE(names.names[i]);
    if (i > 0) Combo1()->setCurrentIndex(i);
    ASSERT_EQ(Combo1()->currentIndex(), i);
    timeline.events.clear();

    Click("Command1");

    RunInputs direct = Direct();
    // A picked name is searched by its log bytes through LogSearchTerm, where typed text goes
    // through TypedSearchTerm. For a name such as the one with \xED\x40 the text would not lead
    // back to the same bytes.
    direct.target = LogSearchTerm(names.names[i]);
    const RunResult expected = RunAnalysis(direct);
    EXPECT_EQ(Bytes("window.html"), Bytes("direct.html"));
    ASSERT_FALSE(timeline.events.isEmpty());
    EXPECT_EQ(timeline.events[0], "message: " + QString::fromStdString(expected.summary));
    // Every name of the catalogue stands in at least one line.
    EXPECT_FALSE(expected.summary.find("TOTALで  0 ") != std::string::npos) << expected.summary;
  }
}

// A run through the window: what the user sets, and the same run asked of the engine itself.
struct RunCase {
  const char* name;
  std::function<void()> set;
  // Must describe the same run as `set`, since the two reports are compared byte for byte. It
  // starts from Direct(), so it names only what differs from the defaults.
  std::function<void(RunInputs&)> direct;
  bool opens;  // whether the desktop opens the report
};

TEST_F(MainWindowRunTest, ARunWritesTheEnginesReportShowsItsSummaryAndThenOpensIt) {
  const RunCase cases[] = {
      {"typed text and an edited pick are searched as text",
       [this] {
         Click("Command3");
         Combo1()->setCurrentIndex(0);
         Combo1()->clearEditText();
         QTest::keyClicks(Combo1(), "/index.html");
         Text("Text2")->setText(QStringLiteral("skip"));
         Click("Option3");
       },
       [](RunInputs& direct) {
         direct.target = TypedSearchTerm("/index.html");
         direct.exclude = TypedSearchTerm("skip");
         direct.rowLimit = RowLimit::All;
       },
       true},
      {"all contents, TOP 10, a Japanese excluded domain",
       [this] {
         Click("Check1");
         Click("Option1");
         Text("Text2")->setText(QStringLiteral("ドメイン"));  // Japanese set directly, not typed
       },
       [](RunInputs& direct) {
         direct.analysis = Analysis::AllContents;
         direct.rowLimit = RowLimit::Top10;
         direct.exclude = TypedSearchTerm("ドメイン");
       },
       true},
      {"the main page, and the desktop cannot open the report",
       [this] { Combo1()->setEditText(QStringLiteral(" メインページ")); },
       [](RunInputs& direct) { direct.target = TypedSearchTerm(kMainPageName); }, false},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    timeline = {};
    if (Find<QCheckBox>("Check1")->isChecked()) Click("Check1");
    Click("Option2");
    Text("Text2")->clear();
    Combo1()->clearEditText();
    recordingOpener.opens = c.opens;
    std::string reportWhenOpened;
    recordingOpener.onOpen = [&](const std::string& name) {
      reportWhenOpened = WindowFixture::Bytes(name);
    };
    c.set();
    QFile::remove(QStringLiteral("window.html"));

    Click("Command1");

    RunInputs direct = Direct();
    c.direct(direct);
    const RunResult expected = RunAnalysis(direct);
    QStringList events{"message: " + QString::fromStdString(expected.summary),
                       QStringLiteral("open: window.html")};
    if (!c.opens) events << QStringLiteral("message: ShellExecuteEx Error");
    EXPECT_TRUE(QTest::qWaitFor([&] { return timeline.events.size() >= events.size(); }, 30000));
    EXPECT_EQ(timeline.events, events);
    EXPECT_FALSE(timeline.waitCursorSeen);
    // The report is complete on disk before it is opened.
    EXPECT_EQ(reportWhenOpened, Bytes("direct.html"));
    EXPECT_EQ(Bytes("window.html"), Bytes("direct.html"));
  }
}

TEST_F(MainWindowRunTest, ARealLogGoesThroughTheWindowAsThroughTheEngine) {
  const std::string log = KERNO_SHARED_LOGS "/monitorware_access_log.log";
  if (!QFile::exists(QString::fromStdString(log)))
    GTEST_SKIP() << "the shared logs are not beside this checkout: " << KERNO_SHARED_LOGS;
  Text("Text3")->setText(QString::fromStdString(log));

  Click("Command3");
  RunSetup catalogue = Catalogue("direct.html");
  catalogue.sources = {LogSource::Log(log)};
  const CatalogueResult names = RunCatalogue(catalogue);
  EXPECT_EQ(Bytes("window.html"), Bytes("direct.html"));
  ASSERT_GT(Combo1()->count(), 2);
  Combo1()->setCurrentIndex(2);
  Click("Command1");
  RunInputs single = Direct();
  single.setup.sources = {LogSource::Log(log)};
  single.target = LogSearchTerm(names.names[2]);
  RunAnalysis(single);
  EXPECT_EQ(Bytes("window.html"), Bytes("direct.html"));

  Click("Check1");
  Click("Option3");
  Click("Command1");
  RunInputs all = Direct();
  all.setup.sources = {LogSource::Log(log)};
  all.analysis = Analysis::AllContents;
  all.rowLimit = RowLimit::All;
  RunAnalysis(all);
  EXPECT_EQ(Bytes("window.html"), Bytes("direct.html"));
}

struct RefusedCase {
  const char* name;
  const char* report;
  const char* log;
  const char* target;
  bool allContents;
  const char* message;  // the start of the one message shown
};

TEST_F(MainWindowRunTest, ARefusedOrFailedRunShowsOneMessageAndTouchesNothing) {
  // A gzip member's header and nothing after it, and a saved tally's first bytes.
  Write(QStringLiteral("cut.gz"), std::string_view("\x1f\x8b\x08\x00\0\0\0\0\x00\x03", 10));
  Write(QStringLiteral("saved.tally"), std::string_view("\x89KTL\r\n\x1a\n\x01\0\0\0", 12));
  const std::string cut = std::string(kLogReadFailed) + "\ncut.gz\n" + kCompressedCutShort;
  const std::string tally = std::string(kLogIsTally) + "\nsaved.tally";
  const RefusedCase cases[] = {
      {"no report name, no target", "", "access.log", "", false, kNoReportName},
      {"no report name, all contents", "", "access.log", "/index.html", true, kNoReportName},
      {"no target", "new.html", "access.log", "", false, kNoTarget},
      {"missing log", "new.html", "missing.log", "/index.html", false, kCannotOpenLog},
      {"no log name", "new.html", "", "", true, "ログファイル名を入力してください"},
      {"no log name, no target", "new.html", "", "", false, kNoTarget},
      {"no log name, no report name", "", "", "/index.html", false, kNoReportName},
      {"a report name of blanks", "  ", "access.log", "/index.html", false, kCannotWriteReport},
      // The engine's reasons are the window's language too.
      {"a compressed log cut short", "new.html", "cut.gz", "", true, cut.c_str()},
      {"a saved tally as the log", "new.html", "saved.tally", "", true, tally.c_str()},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    timeline.events.clear();
    Text("Text3")->setText(QString::fromUtf8(c.log));
    Text("Text4")->setText(QString::fromUtf8(c.report));
    Combo1()->setEditText(QString::fromUtf8(c.target));
    if (Find<QCheckBox>("Check1")->isChecked() != c.allContents) Click("Check1");

    Click("Command1");

    ASSERT_EQ(timeline.events.size(), 1);
    EXPECT_TRUE(timeline.events[0].startsWith("message: " + QString::fromUtf8(c.message)))
        << timeline.events[0].toStdString();
    EXPECT_FALSE(timeline.waitCursorSeen);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(QFile::exists(QStringLiteral("new.html")));
  }
}

TEST_F(MainWindowRunTest, ARefusedCatalogueLeavesTheChoicesAsTheyWere) {
  Click("Command3");
  const int count = Combo1()->count();
  ASSERT_GT(count, 0);
  Text("Text4")->clear();

  Click("Command3");

  EXPECT_EQ(timeline.events, QStringList{QStringLiteral("message: ") + kNoReportName});
  EXPECT_EQ(Combo1()->count(), count);

  timeline.events.clear();
  Text("Text4")->setText(QStringLiteral("window.html"));
  Text("Text3")->clear();
  Click("Command3");
  EXPECT_EQ(timeline.events,
            QStringList{QStringLiteral("message: ログファイル名を入力してください")});
}

// The desktop's opener as some desktops have it: it stays in the foreground while it starts
// the browser, here for 3 s, and then reports that it failed.
class MainWindowOpenerTest : public test::WindowFixture {
 protected:
  QTemporaryDir tools;
  XdgReportOpener slowOpener{SlowOpenerScript(), 30000};
  test::HeldEngine held;

  MainWindowOpenerTest() {
    opener = &slowOpener;
    engine = &held;
    Write(QStringLiteral("access.log"), std::string_view(kLog, sizeof kLog - 1));
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ShowActive());
    Find<QLineEdit>("Text3")->setText(QStringLiteral("access.log"));
    Find<QLineEdit>("Text4")->setText(QStringLiteral("window.html"));
    Find<QComboBox>("Combo1")->setEditText(QStringLiteral("/index.html"));
  }
  void TearDown() override {
    held.Release();
    // The opener ends before the next test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !OpenerRunning(); }, 30000));
  }

  QString SlowOpenerScript() {
    const QString path = tools.filePath("opener");
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // The shell writes its own process id to `self` before it sleeps, which lets the test ask from
    // outside whether the opener has started and whether it still lives. The exit code 3 is the
    // failure reported afterwards.
    script.write(
        ("#!/bin/sh\necho $$ > '" + tools.filePath("self") + "'\nsleep 3\nexit 3\n").toUtf8());
    // Closing writes out the buffered text, and Linux can refuse to run a file that is still open
    // for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
  // Started, and not yet ended.
  bool OpenerRunning() {
    QFile self(tools.filePath("self"));
    if (!self.open(QIODevice::ReadOnly)) return false;
    const pid_t pid = self.readAll().trimmed().toInt();
    // Signal 0 delivers nothing and only asks whether the process exists. Text that is no number
    // gives 0, and kill(0, 0) would ask about the test's own process group and succeed, hence the
    // check that pid is positive. A child that has exited but has not been waited for still counts
    // as running.
    return pid > 0 && ::kill(pid, 0) == 0;
  }
  // Stays true after the opener has ended, because the file remains; OpenerRunning() tells the two
  // states apart.
  bool OpenerStarted() { return QFile::exists(tools.filePath("self")); }

  // Clicks `button`, whose work the held engine holds until `until` is true.
  void ClickWhileHeld(const char* button, const std::function<bool()>& until) {
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!released && until()) {
        released = true;
        held.Release();
      }
    });
    watch.start();
    Click(button);
  }
  bool released = false;
};

TEST_F(MainWindowOpenerTest, TheWindowIsIdleAtOnceAfterTheSummaryAndTheFailureFollowsLater) {
  QElapsedTimer sinceOk;
  messages.onShow = [&] { sinceOk.start(); };  // the user presses OK at once

  Click("Command1");

  // Idle again: the event loop runs the next event, and the opener has not ended yet.
  bool idle = false;
  // A zero timer fires only when the event loop gets to run, so `idle` turns true only once
  // control is back in the loop.
  QTimer::singleShot(0, [&] { idle = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle; }, 30000));
  // The clock starts at the summary, before the opener does. Had the click waited for the opener,
  // at least its 3000 ms of sleep would have passed by now.
  EXPECT_LT(sinceOk.elapsed(), 3000) << "the opener sleeps 3 s";
  ASSERT_TRUE(QTest::qWaitFor([&] { return OpenerStarted(); }, 30000));
  EXPECT_TRUE(OpenerRunning());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The user works again meanwhile.
  ClickOnScreen("Option1");
  EXPECT_TRUE(Find<QRadioButton>("Option1")->isChecked());
  // Only the summary so far: the failure cannot be known while the opener sleeps.
  EXPECT_EQ(timeline.events.size(), 1);

  // Once the opener has told its failure, the message follows the summary.
  ASSERT_TRUE(QTest::qWaitFor([&] { return timeline.events.size() == 2; }, 30000));
  EXPECT_FALSE(OpenerRunning());
  EXPECT_EQ(timeline.events[1], "message: ShellExecuteEx Error");
  EXPECT_TRUE(timeline.events[0].startsWith("message: 16/Jun/2000 から"));
}

// A failure told while a later run works would stand over its progress and hold up its
// summary: it is dropped, and only that run's own opener speaks.
TEST_F(MainWindowOpenerTest, AnEarlierRunsLateFailureIsDroppedOnceAnotherRunHasStarted) {
  bool runningAtMessage = false;
  messages.onShow = [&] { runningAtMessage = runningAtMessage || (held.runs == 2 && !released); };
  Click("Command1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return OpenerStarted(); }, 30000));
  held.Hold();
  // The second run waits until the first run's opener has failed and been heard.
  QElapsedTimer sinceEnd;
  ClickWhileHeld("Command1", [&] {
    if (!sinceEnd.isValid() && !OpenerRunning()) sinceEnd.start();
    return sinceEnd.isValid() && sinceEnd.elapsed() > 200;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return timeline.events.size() == 3; }, 30000));
  QTest::qWait(100);  // nothing more follows
  EXPECT_FALSE(runningAtMessage);
  ASSERT_EQ(timeline.events.size(), 3) << timeline.events.join('\n').toStdString();
  EXPECT_EQ(timeline.events[1], timeline.events[0]) << "the second run's summary";
  EXPECT_EQ(timeline.events[2], "message: ShellExecuteEx Error");
}

// A failure told while a file dialog is up waits until it has closed.
TEST_F(MainWindowOpenerTest, ALateFailureWaitsForTheFileDialogToClose) {
  Click("Command1");
  bool toldMeanwhile = true;
  dialog.onShow = [&] {
    ASSERT_TRUE(QTest::qWaitFor([&] { return OpenerStarted() && !OpenerRunning(); }, 30000));
    QTest::qWait(200);  // the failure is heard
    toldMeanwhile = timeline.events.size() > 1;
  };
  Click("Command2");
  EXPECT_FALSE(toldMeanwhile);
  EXPECT_TRUE(QTest::qWaitFor([&] { return timeline.events.size() == 2; }, 30000));
  EXPECT_EQ(timeline.events.value(1), "message: ShellExecuteEx Error");
}

TEST_F(MainWindowOpenerTest, TheQuitButtonEndsTheProgramAtOnceWhileTheOpenerRuns) {
  Click("Command1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return OpenerStarted(); }, 30000));
  QTimer watchdog;  // ends the loop with a failure code if the click does not
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  watchdog.start(60000);
  // Queued instead of clicked directly, because a quit asked for before exec() has started its
  // loop has no effect. With the window as context, the call is dropped should the window go
  // first.
  QTimer::singleShot(0, &Window(), [this] { Click("Command5"); });
  // The result tells who ended the loop: 0 comes from the quit button, 1 from the watchdog.
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(OpenerRunning()) << "the program waited for the opener";
}

}  // namespace
}  // namespace kerno
