/*
 * Drives the file dialog as a user would and checks the name that comes back, then the settings
 * and the Japanese texts of the dialog itself. Most tests go through the fixture's Show(), which
 * queues the test's steps, opens the dialog and returns the choice once those steps have closed
 * it. The steps find Qt's own child widgets by object name, so they need Qt's dialog rather than
 * the desktop's. Because folder listings fill in gradually, the tests wait for rows before judging
 * them.
 */
#include "window/file_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "tests/support/qt_printers.h"

namespace kerno {
namespace {

// Each entry pairs the description the user sees with the pattern that selects the files.
const QList<FileFilter> kLogFilters = {
    {QStringLiteral("logﾌｧｲﾙ (*.log)"), QStringLiteral("*.log")},
    {QStringLiteral("圧縮ログ (*.gz)"), QStringLiteral("*.gz")},
    {QStringLiteral("すべて(*.*)"), QStringLiteral("*.*")},
};

class FileDialogTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString previousDir = QDir::currentPath();

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // One file for each filter: "access_log" has no extension, so neither *.log nor *.gz matches
    // it and only the last filter can list it.
    for (const char* name : {"access_log", "old.log", "access.log.2.gz"}) {
      QFile file(dir.filePath(QString::fromUtf8(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir::setCurrent(dir.path()));  // the dialog starts in the working directory
  }
  void TearDown() override { QDir::setCurrent(previousDir); }

  // Shows the dialog and lets `drive` work it once it is up, in the test's folder (Qt starts
  // a dialog where the last one was left).
  QString Show(const QString& proposed, std::function<void(QFileDialog&)> drive,
               FileUse use = FileUse::kRead) {
    // ShowOpen does not return until the dialog closes, so the steps are queued beforehand and run
    // from the dialog's own event loop. The captured references stay valid because this function
    // is still waiting in ShowOpen then.
    QTimer::singleShot(0, [&] {
      auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (shown == nullptr) {
        ADD_FAILURE() << "no modal file dialog";
        return;
      }
      shown->setDirectory(dir.path());
      // `drive` has to close the dialog, by accepting or rejecting it, or ShowOpen keeps waiting.
      drive(*shown);
    });
    QtFileDialog dialog;
    return dialog.ShowOpen(nullptr, kLogFilters, proposed, use);
  }

  static QStringList Listed(QFileDialog& dialog) {
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    // Only the rows under the root index count: that is the folder on display, while the model
    // holds other folders too.
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
      names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    return names;
  }
};

TEST_F(FileDialogTest, ShowsTheDescriptionsAndUnderAllListsEveryFile) {
  const QString chosen = Show(QString(), [](QFileDialog& dialog) {
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QStringList shown;
    for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
    EXPECT_EQ(shown, QStringList({"logﾌｧｲﾙ (*.log)", "圧縮ログ (*.gz)", "すべて(*.*)"}));

    // Qt reads the folder in a separate thread, so the names arrive some time after the dialog is
    // up. Once old.log is there, the two absent names are checked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(dialog).contains("old.log"); }));
    EXPECT_FALSE(Listed(dialog).contains("access_log"));
    EXPECT_FALSE(Listed(dialog).contains("access.log.2.gz"));
    // Down in the closed combo box moves to the next filter, as a user at the keyboard would.
    QTest::keyClick(types, Qt::Key_Down);  // 圧縮ログ
    EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(dialog) == QStringList{"access.log.2.gz"}; }))
        << Listed(dialog).join(' ').toStdString();
    QTest::keyClick(types, Qt::Key_Down);  // すべて
    // *.* must also list a name without a dot. The size of 3 shows that nothing beyond the three
    // files of SetUp is listed.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return Listed(dialog).contains("access_log") && Listed(dialog).size() == 3;
    })) << Listed(dialog).join(' ').toStdString();

    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    name->setText("access_log");
    QTest::keyClick(name, Qt::Key_Return);
  });
  // Only the bare name was typed; the result carries the folder as well.
  EXPECT_EQ(chosen, QDir(dir.path()).filePath("access_log"));
}

TEST_F(FileDialogTest, StartsFromTheProposedNameAndACancelHandsItBack) {
  const QString chosen = Show(
      QStringLiteral("Response.html"),
      [](QFileDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(),
                  "Response.html");
        dialog.reject();
      },
      FileUse::kWrite);
  // A cancel returns the proposal unchanged, without a folder, unlike a confirmed name.
  EXPECT_EQ(chosen, "Response.html");
}

TEST_F(FileDialogTest, ANewReportNameMayBeConfirmed) {
  const QString chosen = Show(
      QStringLiteral("Response.html"),
      [](QFileDialog& dialog) {
        // The user types over the proposed name a name that does not exist yet.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }));
        // With the whole text selected, the first key replaces the proposed name instead of adding
        // to it.
        name->selectAll();
        QTest::keyClicks(name, "new.html");
        QTest::keyClick(name, Qt::Key_Return);
      },
      FileUse::kWrite);
  EXPECT_EQ(chosen, QDir(dir.path()).filePath("new.html"));
}

TEST_F(FileDialogTest, TheDesktopsOwnDialogIsUsedWhereItOffersOneAndTheReportsIsForSaving) {
  struct Case {
    FileUse use;
    QFileDialog::AcceptMode mode;
  };
  for (const Case& c : {Case{FileUse::kRead, QFileDialog::AcceptOpen},
                        Case{FileUse::kWrite, QFileDialog::AcceptSave}}) {
    // This dialog is prepared but never shown, so its settings can be read without a desktop
    // dialog opening.
    QFileDialog dialog;
    PrepareFileDialog(dialog, kLogFilters, QStringLiteral("Response.html"), c.use);
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.acceptMode(), c.mode);
    // The run replaces the report in any case: the dialog asks nothing about it.
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite) || c.use == FileUse::kRead);
  }
}

// Under C.UTF-8 Qt's dialog would say "Folder", "4.88 KiB", "1 bytes" and "16 Jun 2000".
TEST_F(FileDialogTest, QtsOwnDialogNamesTypesSizesAndDatesInJapanese) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  {
    QFile file(dir.filePath("a.log"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 5000 / 1024 is 4.88, the size expected below with the unit KB.
    file.write(QByteArray(5000, 'x'));
  }
  Show(QString(), [](QFileDialog& dialog) {
    dialog.setViewMode(QFileDialog::Detail);
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    // Gives the size, type and date texts of the named entry, columns 1 to 3, or an empty list
    // while the entry is not listed yet.
    const auto row = [&](const QString& name) {
      QStringList texts;
      QAbstractItemModel* model = view->model();
      for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
        if (model->index(r, 0, view->rootIndex()).data().toString() != name) continue;
        for (int column = 1; column < 4; ++column)
          texts << model->index(r, column, view->rootIndex()).data().toString();
      }
      return texts;
    };
    // Three texts in each row mean that both entries have arrived; before that the list is empty
    // and value() would give empty strings.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return row("sub").size() == 3 && row("old.log").size() == 3; }));
    const QStringList folder = row("sub");
    const QStringList empty = row("old.log");
    EXPECT_EQ(folder.value(0), "");
    EXPECT_EQ(folder.value(1), "フォルダ");
    EXPECT_EQ(empty.value(0), "0 バイト");
    // Matches for example "2000/06/16 9:05": month and day have two digits, the hour one or two.
    static const QRegularExpression japaneseDate("^\\d{4}/\\d{2}/\\d{2} \\d{1,2}:\\d{2}$");
    EXPECT_TRUE(japaneseDate.match(folder.value(2)).hasMatch()) << folder.value(2).toStdString();
    const QStringList log = row("a.log");
    EXPECT_EQ(log.value(0), "4.88 KB");
    // The wording of the type is left open; it just may not contain Latin letters.
    EXPECT_FALSE(log.value(1).contains(QRegularExpression("[A-Za-z]")))
        << log.value(1).toStdString();
    dialog.reject();
  });
}

}  // namespace
}  // namespace kerno
