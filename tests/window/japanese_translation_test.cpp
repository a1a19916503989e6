/*
 * Installs the translation on the running application, then checks labels that Qt itself gives to
 * a dialog's standard buttons.
 */
#include "window/japanese_translation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>

#include "tests/support/qt_printers.h"

namespace kerno {
namespace {

// The tests' QApplication has the translation installed, as the program's has.
TEST(JapaneseTranslationTest, MakesQtsOwnTextsJapanese) {
  ASSERT_TRUE(InstallJapaneseTranslation(*QCoreApplication::instance()))
      << "is qt6-translations-l10n installed?";
  // Built after the installation, so its labels are looked up with the translation in place.
  QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "キャンセル");
  // Only the start is compared: a label with a mnemonic appended, such as 開く(&O), passes too.
  EXPECT_TRUE(buttons.button(QDialogButtonBox::Open)->text().startsWith("開く"))
      << buttons.button(QDialogButtonBox::Open)->text().toStdString();
}

}  // namespace
}  // namespace kerno
