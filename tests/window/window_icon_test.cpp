#include "window/window_icon.h"

#include <gtest/gtest.h>

#include <QSet>

namespace kerno {
namespace {

TEST(WindowIconTest, IsA16By16PictureOfAtMost16ColoursWithItsFourBarsAndBall) {
  const QImage icon = WindowIconImage();
  ASSERT_EQ(icon.size(), QSize(16, 16));
  QSet<QRgb> colours;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (qAlpha(icon.pixel(x, y)) != 0) colours << icon.pixel(x, y);
  EXPECT_LE(colours.size(), 16);

  auto is = [&](int x, int y, QRgb rgb) { return icon.pixel(x, y) == (rgb | 0xFF000000); };
  const QRgb blue = 0x0000FF, green = 0x008000, brightGreen = 0x00FF00, cyan = 0x00FFFF;
  // A bar stands out from the middle of each side; the corners outside the square are clear.
  for (const QPoint bar : {QPoint(7, 0), QPoint(8, 15), QPoint(0, 7), QPoint(15, 8)})
    EXPECT_TRUE(is(bar.x(), bar.y(), green)) << bar.x() << "," << bar.y();
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(icon.pixel(15, 15)), 0);
  EXPECT_TRUE(is(2, 2, blue));
  EXPECT_TRUE(is(13, 13, blue));
  // The ball in the middle is green and cyan.
  EXPECT_TRUE(is(9, 9, brightGreen));
  EXPECT_TRUE(is(5, 7, cyan));
}

}  // namespace
}  // namespace kerno
