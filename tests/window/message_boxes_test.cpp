/*
 * Opens the blocking message box with a bare widget as owner and checks it from a zero timer,
 * which fires inside the box's event loop, before Return closes it.
 */
#include "message_boxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "qt_printers.h"

namespace kerno {
namespace {

TEST(MessageBoxesTest, OneTextOneOkButtonAndTheCaptionKernoUntilTheUserClosesIt) {
  QWidget owner;
  owner.show();
  bool inspected = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // Set after the null check, so a run in which no box was found fails below.
    inspected = true;
    EXPECT_EQ(box->windowTitle(), "KERNO");
    EXPECT_EQ(box->text(), "出力ファイル名を入力してください");
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons().constFirst()), QMessageBox::Ok);
    QTest::keyClick(box, Qt::Key_Return);
  });
  QtMessageBoxes().Show(&owner, QStringLiteral("出力ファイル名を入力してください"));
  EXPECT_TRUE(inspected);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace kerno
