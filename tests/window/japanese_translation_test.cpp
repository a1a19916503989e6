#include "japanese_translation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>

#include "qt_printers.h"

namespace kerno {
namespace {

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

}  // namespace
}  // namespace kerno
