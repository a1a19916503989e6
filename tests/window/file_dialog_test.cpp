#include "file_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "qt_printers.h"

namespace kerno {
namespace {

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
    for (const char* name : {"access_log", "old.log", "access.log.2.gz"}) {
      QFile file(dir.filePath(QString::fromUtf8(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir::setCurrent(dir.path()));  // the dialog starts in the working directory
  }
  void TearDown() override { QDir::setCurrent(previousDir); }

  // Shows the dialog and lets `drive` work it once it is up, in the test's folder (Qt starts
  // a dialog where the last one was left).
  QString Show(const QString& proposed, std::function<void(QFileDialog&)> drive) {
    QTimer::singleShot(0, [&] {
      auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (shown == nullptr) {
        ADD_FAILURE() << "no modal file dialog";
        return;
      }
      shown->setDirectory(dir.path());
      drive(*shown);
    });
    QtFileDialog dialog;
    return dialog.ShowOpen(nullptr, kLogFilters, proposed);
  }

  static QStringList Listed(QFileDialog& dialog) {
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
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

    EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(dialog).contains("old.log"); }));
    EXPECT_FALSE(Listed(dialog).contains("access_log"));
    EXPECT_FALSE(Listed(dialog).contains("access.log.2.gz"));
    QTest::keyClick(types, Qt::Key_Down);  // 圧縮ログ
    EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(dialog) == QStringList{"access.log.2.gz"}; }))
        << Listed(dialog).join(' ').toStdString();
    QTest::keyClick(types, Qt::Key_Down);  // すべて
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return Listed(dialog).contains("access_log") && Listed(dialog).size() == 3;
    })) << Listed(dialog).join(' ').toStdString();

    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    name->setText("access_log");
    QTest::keyClick(name, Qt::Key_Return);
  });
  EXPECT_EQ(chosen, QDir(dir.path()).filePath("access_log"));
}

TEST_F(FileDialogTest, StartsFromTheProposedNameAndACancelHandsItBack) {
  const QString chosen = Show(QStringLiteral("Response.html"), [](QFileDialog& dialog) {
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(),
              "Response.html");
    dialog.reject();
  });
  EXPECT_EQ(chosen, "Response.html");
}

TEST_F(FileDialogTest, ANewFileNameMayBeConfirmed) {
  const QString chosen = Show(QStringLiteral("Response.html"), [](QFileDialog& dialog) {
    // The user types over the proposed name a name that does not exist yet.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    name->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }));
    name->selectAll();
    QTest::keyClicks(name, "new.html");
    QTest::keyClick(name, Qt::Key_Return);
  });
  EXPECT_EQ(chosen, QDir(dir.path()).filePath("new.html"));
}

}  // namespace
}  // namespace kerno
