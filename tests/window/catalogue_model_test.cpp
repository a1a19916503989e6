#include "window/catalogue_model.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include "tests/support/qt_printers.h"

namespace kerno {
namespace {

// CP932 bytes: "/\x83\x65\x83\x58\x83\x67.html" is /テスト.html.
TEST(CatalogueModelTest, ShowsTheNamesDecodedKeepsTheirBytesAndHasNoDataOutsideThem) {
  CatalogueModel model(
      {" \x83\x81\x83\x43\x83\x93\x83\x79\x81\x5b\x83\x57", "/\x83\x65\x83\x58\x83\x67.html"},
      nullptr);
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(0).data().toString(), " メインページ");
  EXPECT_EQ(model.index(1).data(Qt::EditRole).toString(), "/テスト.html");
  EXPECT_EQ(model.index(1).data(Qt::UserRole).toByteArray(), "/\x83\x65\x83\x58\x83\x67.html");
  // Asked by views now and then, quietly answered with nothing (a Qt warning fails the test).
  EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
  EXPECT_FALSE(model.index(0).data(Qt::DecorationRole).isValid());
}

TEST(CatalogueModelTest, ATargetBoxWithNoNameChosenAsksNothingAmiss) {
  QComboBox box;
  box.setEditable(true);
  box.setModel(new CatalogueModel({"/a.html", "/b.html"}, &box));
  box.setCurrentIndex(-1);
  EXPECT_TRUE(box.currentText().isEmpty());
  box.setEditText(QStringLiteral("/typed.html"));
  EXPECT_EQ(box.currentData(), QVariant());
}

}  // namespace
}  // namespace kerno
