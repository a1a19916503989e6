#include "window/japanese_translation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/support/qt_printers.h"

namespace kerno {
namespace {

// The tests' QApplication has the translation installed, as the program's has.
TEST(JapaneseTranslationTest, MakesTheFileDialogsButtonsJapanese) {
  ASSERT_TRUE(InstallJapaneseTranslation(*QCoreApplication::instance()))
      << "is qt6-translations-l10n installed?";
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), "キャンセル");
  EXPECT_TRUE(buttons->button(QDialogButtonBox::Open)->text().startsWith("開く"))
      << buttons->button(QDialogButtonBox::Open)->text().toStdString();
}

TEST(JapaneseTranslationTest, FillsTheNamesOfFileTypesThatQtsTranslationLeavesOut) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QFileIconProvider icons;
  EXPECT_EQ(icons.type(QFileInfo(dir.path())), "フォルダ");
  // The types of files come from the shared MIME database, named in the locale's language.
  QFile file(dir.filePath("a.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("text\n");
  file.close();
  EXPECT_FALSE(icons.type(QFileInfo(file.fileName())).contains(QRegularExpression("[A-Za-z]")))
      << icons.type(QFileInfo(file.fileName())).toStdString();
}

}  // namespace
}  // namespace kerno
