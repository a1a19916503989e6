/*
 * Runs the rendering program as a separate process, loads the PNG it leaves in a temporary folder
 * and samples pixels from it. The checks look for contrast rather than an exact picture, so small
 * differences in font drawing do not fail them.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include "window/twips.h"

namespace kerno {
namespace {

TEST(RenderMainWindowTest, ThePictureShowsTheWindowsControls) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString png = dir.filePath("main_window.png");
  QProcess render;
  render.start(QStringLiteral(RENDER_MAIN_WINDOW), {png});
  // With -1 the wait has no time limit; it also returns false when the program could not be
  // started.
  ASSERT_TRUE(render.waitForFinished(-1));
  ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();

  QImage image(png);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(536, 359));
  // A wrong size above does not end the test, so scaling keeps the coordinates below inside the
  // image.
  image = image.scaled(536, 359);

  // Dark caption pixels inside the run button "編集実行", on a lighter face.
  const QRect command1 = TwipsRect(240, 4680, 1095, 495).adjusted(4, 4, -4, -4);
  // The inset of four pixels on each side keeps the button's border out of both counts.
  int dark = 0;
  QSet<QRgb> colours;
  for (int y = command1.top(); y <= command1.bottom(); ++y) {
    for (int x = command1.left(); x <= command1.right(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      colours << pixel;
      if (qGray(pixel) < 100) ++dark;
    }
  }
  EXPECT_GT(dark, 20);
  EXPECT_GT(colours.size(), 3);

  // The white text boxes stand out from the grey form.
  const QRgb text3 = image.pixel(TwipsRect(1920, 360, 4095, 270).center());
  const QRgb form = image.pixel(2, 2);
  EXPECT_NE(text3, form);
}

}  // namespace
}  // namespace kerno
