/*
 * Drives the real file dialog by keyboard in a scratch folder that mixes UTF-8 and CP932 names,
 * and checks what it lists and which name it returns. SetUp fills the folder through byte paths,
 * because a QString cannot carry the CP932 names to disk. Show() queues a callback, opens the
 * dialog and blocks until it closes; the callback works the dialog meanwhile and checks its
 * widgets, which are found by object name. What Show() returns is shown text, and FileNameBytes
 * turns that back into the bytes on disk.
 */
#include "window/file_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/qt_printers.h"
#include "window/file_chooser.h"
#include "window/file_name_bytes.h"
#include "window/screen_room.h"

namespace kerno {
namespace {

// The tests rely on this order: the dialog opens on the first type, and each Down key moves to the
// next.
const QList<FileFilter> kLogFilters = {
    {QStringLiteral("logﾌｧｲﾙ (*.log)"), QStringLiteral("*.log")},
    {QStringLiteral("圧縮ログ (*.gz *.xz)"), QStringLiteral("*.gz *.xz")},
    {QStringLiteral("すべて(*.*)"), QStringLiteral("*.*")},
};

// CP932 bytes: "\x83\x65\x83\x58\x83\x67" is テスト, "\x83\x8d\x83\x4f" is ログ.
constexpr const char* kCp932Log = "\x83\x65\x83\x58\x83\x67.log";
constexpr const char* kCp932Folder = "\x83\x8d\x83\x4f";

class FileDialogTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString previousDir = QDir::currentPath();
  std::string folder;  // the scratch folder's bytes

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    folder = QFile::encodeName(dir.path()).toStdString();
    // Each name probes a filter: "access_log" has no dot and appears only under "*.*", "old.LOG"
    // needs "*.log" to ignore case, "access.log.2.gz" belongs to the compressed type, and
    // ".hidden.log" must not appear although it matches "*.log".
    for (const char* name : {"access_log", "old.LOG", "access.log.2.gz", ".hidden.log"})
      MakeFile(folder + "/" + name, "");
    MakeFile(folder + "/" + kCp932Log, "log\n");
    // A named pipe that matches "*.log", to show that the list is not limited to regular files.
    ASSERT_EQ(mkfifo((folder + "/pipe.log").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder + "/" + kCp932Folder).c_str(), 0700), 0);
    MakeFile(folder + "/" + kCp932Folder + "/inner.log", "");
    ASSERT_TRUE(QDir::setCurrent(dir.path()));  // the first dialog starts here
  }
  void TearDown() override {
    // The working directory is restored first, so that the process does not stay in a folder that
    // is being deleted.
    QDir::setCurrent(previousDir);
    // Qt lists no name that is no UTF-8, so its own removal would leave them behind.
    std::filesystem::remove_all(folder);
  }

  // The path is taken as raw bytes, so CP932 names reach the disk unchanged. The text ends at its
  // first zero byte.
  static void MakeFile(const std::string& path, const char* text) {
    std::ofstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    file << text;
  }

  // Shows the dialog as the browse buttons do and lets `drive` work it once it is up, in the
  // scratch folder (a dialog starts where the last one was left).
  QString Show(const QString& proposed, const std::function<void(FileChooser&)>& drive,
               FileUse use = FileUse::kRead) {
    // ShowOpen does not return until the dialog closes, so the work has to be queued before the
    // call and runs from the dialog's own event loop. Capturing by reference is sound because this
    // function's frame is still there at that time.
    QTimer::singleShot(0, [&] {
      auto* shown = qobject_cast<FileChooser*>(QApplication::activeModalWidget());
      if (shown == nullptr) {
        ADD_FAILURE() << "no modal file dialog";
        return;
      }
      shown->ShowFolder(folder);
      drive(*shown);
      // A callback may leave the dialog open, as the listing tests do. Without this cancel
      // ShowOpen would never return and the test would hang.
      if (shown->isVisible()) shown->reject();
    });
    QtFileDialog dialog;
    return dialog.ShowOpen(nullptr, kLogFilters, proposed, use);
  }

  static QTreeView* List(FileChooser& dialog) { return dialog.findChild<QTreeView*>("FileList"); }
  static QLineEdit* Name(FileChooser& dialog) { return dialog.findChild<QLineEdit*>("FileName"); }
  static QStringList Listed(FileChooser& dialog, int column = 0) {
    QAbstractItemModel* model = List(dialog)->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
      texts << model->index(row, column).data().toString();
    return texts;
  }
  // Moves the list's current row to the entry shown as `name`, as the arrow keys would.
  static void MoveTo(FileChooser& dialog, const QString& name) {
    // A missing name gives -1 and fails here, but the assertion leaves only this helper; the
    // calling test goes on with the current row unchanged.
    const int row = int(Listed(dialog).indexOf(name));
    ASSERT_GE(row, 0) << name.toStdString();
    List(dialog)->setFocus();
    List(dialog)->setCurrentIndex(List(dialog)->model()->index(row, 0));
  }
};

TEST_F(FileDialogTest, ListsFoldersFirstThenTheTypesFilesCp932NamesAndFifosIncluded) {
  Show(QString(), [](FileChooser& dialog) {
    auto* types = dialog.findChild<QComboBox*>("FileTypes");
    QStringList shown;
    for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
    EXPECT_EQ(shown, QStringList({"logﾌｧｲﾙ (*.log)", "圧縮ログ (*.gz *.xz)", "すべて(*.*)"}));
    // Letter case aside, as on the desktops the logs come from; names starting with "." hidden.
    EXPECT_EQ(Listed(dialog), QStringList({"sub", "ログ", "old.LOG", "pipe.log", "テスト.log"}));
    // Column 2 is the kind, and row 3 is "pipe.log" in the list just checked. value() gives an
    // empty string when the list is too short, so the check fails instead of crashing.
    EXPECT_EQ(Listed(dialog, 2).value(3), "名前付きパイプ");
    QTest::keyClick(types, Qt::Key_Down);
    // Folders stay listed under a type whose patterns they do not match, since otherwise there
    // would be no way into them.
    EXPECT_EQ(Listed(dialog), QStringList({"sub", "ログ", "access.log.2.gz"}));
    QTest::keyClick(types, Qt::Key_Down);
    EXPECT_EQ(Listed(dialog), QStringList({"sub", "ログ", "access_log", "access.log.2.gz",
                                           "old.LOG", "pipe.log", "テスト.log"}));
  });
}

TEST_F(FileDialogTest, ACp932NameIsPickedByKeyboardAndReadsBackToItsBytes) {
  const QString chosen = Show(QString(), [](FileChooser& dialog) {
    MoveTo(dialog, "テスト.log");
    EXPECT_EQ(Name(dialog)->text(), "テスト.log");
    QTest::keyClick(List(dialog), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
  });
  // The shown name does not tell its encoding: FileNameBytes finds the CP932 bytes because that
  // file exists. For a name with no file it would give UTF-8, so this check needs the scratch
  // folder still in place.
  EXPECT_EQ(FileNameBytes(chosen), folder + "/" + kCp932Log);
  EXPECT_EQ(chosen, ShownFileName(folder) + "/テスト.log");
}

TEST_F(FileDialogTest, EnterGoesIntoAFolderAlsoACp932OneAndBackspaceGoesUp) {
  const QString chosen = Show(QString(), [this](FileChooser& dialog) {
    auto* place = dialog.findChild<QLineEdit*>("Place");
    MoveTo(dialog, "ログ");
    QTest::keyClick(List(dialog), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible()) << "a folder is not a choice";
    EXPECT_EQ(place->text(), ShownFileName(folder) + "/ログ");
    EXPECT_EQ(Listed(dialog), QStringList{"inner.log"});
    QTest::keyClick(List(dialog), Qt::Key_Backspace);
    EXPECT_EQ(place->text(), ShownFileName(folder));
    // A folder's name typed goes into it too.
    Name(dialog)->setText(QStringLiteral("ログ"));
    QTest::keyClick(Name(dialog), Qt::Key_Return);
    EXPECT_EQ(Listed(dialog), QStringList{"inner.log"});
    // Entering the folder clears the typed name, so it is not left standing as a file name inside
    // that folder.
    EXPECT_TRUE(Name(dialog)->text().isEmpty());
    MoveTo(dialog, "inner.log");
    // Key_Enter is the keypad's key and Key_Return the main one; the list has to accept both.
    QTest::keyClick(List(dialog), Qt::Key_Enter);
  });
  EXPECT_EQ(FileNameBytes(chosen), folder + "/" + kCp932Folder + "/inner.log");
}

TEST_F(FileDialogTest, StartsFromTheProposedNameAndACancelHandsItBack) {
  const QString chosen = Show(
      QStringLiteral("Response.html"),
      [](FileChooser& dialog) {
        EXPECT_EQ(Name(dialog)->text(), "Response.html");
        EXPECT_EQ(dialog.focusWidget(), Name(dialog));
        EXPECT_EQ(dialog.findChild<QPushButton*>("ConfirmButton")->text(), "保存");
        QTest::keyClick(&dialog, Qt::Key_Escape);
      },
      FileUse::kWrite);
  // A cancel returns the proposed name exactly as given, not joined to the folder the dialog was
  // showing.
  EXPECT_EQ(chosen, "Response.html");
}

TEST_F(FileDialogTest, ANewNameTypedIsConfirmedWithoutAQuestion) {
  MakeFile(folder + "/old.html", "<HTML></HTML>");
  // One name is new, one belongs to an existing file and one is not ASCII. A single Return must
  // close the dialog for all three, so even "old.html" brings up no overwrite question.
  for (const char* typed : {"new.html", "old.html", "結果.html"}) {
    SCOPED_TRACE(typed);
    const QString chosen = Show(
        QStringLiteral("Response.html"),
        [&](FileChooser& dialog) {
          Name(dialog)->selectAll();
          Name(dialog)->insert(QString::fromUtf8(typed));
          QTest::keyClick(Name(dialog), Qt::Key_Return);
          EXPECT_FALSE(dialog.isVisible());
        },
        FileUse::kWrite);
    // The name typed was relative, but the result is the full path in the folder shown.
    EXPECT_EQ(chosen, dir.filePath(QString::fromUtf8(typed)));
  }
}

// Under C.UTF-8 a locale's formats would say "4.88 KiB" and "16 Jun 2000".
TEST_F(FileDialogTest, TheColumnsSayNameSizeKindAndDateInJapaneseUnelided) {
  // 5000 bytes divided by 1024 is 4.8828, which the size column must show as "4.88 KB".
  MakeFile(folder + "/a.log", std::string(5000, 'x').c_str());
  Show(QString(), [](FileChooser& dialog) {
    QTreeView* list = List(dialog);
    QAbstractItemModel* model = list->model();
    QStringList heads;
    for (int column = 0; column < model->columnCount(); ++column)
      heads << model->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(heads, QStringList({"名前", "サイズ", "種類", "更新日時"}));
    const int a = int(Listed(dialog).indexOf("a.log"));
    const int sub = int(Listed(dialog).indexOf("sub"));
    EXPECT_EQ(model->index(a, 1).data().toString(), "4.88 KB");
    EXPECT_EQ(model->index(a, 2).data().toString(), "ファイル");
    EXPECT_EQ(model->index(sub, 1).data().toString(), "");
    EXPECT_EQ(model->index(sub, 2).data().toString(), "フォルダ");
    static const QRegularExpression japaneseDate("^\\d{4}/\\d{2}/\\d{2} \\d{1,2}:\\d{2}$");
    EXPECT_TRUE(japaneseDate.match(model->index(a, 3).data().toString()).hasMatch())
        << model->index(a, 3).data().toString().toStdString();
    // Every column but the name is as wide as its widest text.
    dialog.show();
    for (int column = 1; column < model->columnCount(); ++column) {
      // The width needed is the larger of the heading's hint and the widest cell's hint; a
      // narrower section would cut text off with an ellipsis.
      int widest = list->header()->sectionSizeHint(column);
      for (int row = 0; row < model->rowCount(); ++row)
        widest = std::max(widest, list->sizeHintForIndex(model->index(row, column)).width());
      EXPECT_GE(list->header()->sectionSize(column), widest) << column;
    }
  });
}

TEST_F(FileDialogTest, FitsTheScreensAvailableArea) {
  Show(QString(), [](FileChooser& dialog) {
    const QSize room = ScreenRoom(&dialog);
    EXPECT_LE(dialog.width(), room.width());
    EXPECT_LE(dialog.height(), room.height());
  });
  QWidget large;
  // Far larger than a screen in both directions, so FitOnScreen has to cut width and height alike,
  // down to exactly the available area.
  large.resize(100000, 100000);
  FitOnScreen(large, nullptr);
  EXPECT_EQ(large.size(), ScreenRoom(nullptr));
}

}  // namespace
}  // namespace kerno
