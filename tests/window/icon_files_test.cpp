// The icon files installed for the desktop: the PNG is the window's own picture, as the tool
// writes it today, and the scalable drawing uses the picture's colours.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "window/window_icon.h"

namespace kerno {
namespace {

const QString kIconDir = QStringLiteral(KERNO_ICON_DIR);

// QImage's comparison takes the pixel format into account, so both sides go through one format
// before they are compared. A file's loaded format may differ from the drawn image's though the
// pixels agree.
QImage Argb(const QImage& image) {
  return image.convertToFormat(QImage::Format_ARGB32);
}

// Drops the alpha byte, so a pixel 0xFF102030 is kept as 0x102030 and can be matched with a fill.
// Pixels that are even slightly transparent are left out.
QSet<QRgb> OpaqueColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) == 255) colours << (image.pixel(x, y) & 0xFFFFFF);
  return colours;
}

TEST(IconFilesTest, ThePngIsTheWindowsIconAsTheToolWritesIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString written = dir.filePath("kerno.png");
  QProcess tool;
  tool.start(QStringLiteral(WRITE_WINDOW_ICON), {written});
  ASSERT_TRUE(tool.waitForFinished(-1));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

  const QImage drawn = Argb(WindowIconImage());
  const QImage fresh = Argb(QImage(written));
  const QImage committed = Argb(QImage(kIconDir + "/kerno.png"));
  // A file that cannot be loaded gives a null image of size 0 x 0, which stops the test here.
  ASSERT_EQ(committed.size(), QSize(16, 16));
  EXPECT_EQ(fresh, drawn);
  EXPECT_EQ(committed, drawn) << "run write_window_icon window/icons/kerno.png";
}

TEST(IconFilesTest, TheScalableIconIsDrawnInThePicturesColoursOnASquareOf16) {
  QFile file(kIconDir + "/kerno.svg");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader svg(&file);
  QSet<QRgb> fills;
  bool rootSeen = false;
  // atEnd() also turns true on malformed XML, so the error check after the loop is needed to tell
  // a full read from a broken one.
  while (!svg.atEnd()) {
    if (svg.readNext() != QXmlStreamReader::StartElement) continue;
    const QXmlStreamAttributes attributes = svg.attributes();
    if (svg.name() == QLatin1String("svg")) {
      rootSeen = true;
      EXPECT_EQ(attributes.value("viewBox"), QLatin1String("0 0 16 16"));
    }
    if (attributes.hasAttribute("fill"))
      fills << (QColor::fromString(attributes.value("fill")).rgb() & 0xFFFFFF);
  }
  ASSERT_FALSE(svg.hasError()) << svg.errorString().toStdString();
  EXPECT_TRUE(rootSeen);
  // Sets are compared both ways: a picture colour the drawing lacks fails, and so does an extra
  // fill.
  EXPECT_EQ(fills, OpaqueColours(WindowIconImage()));
}

}  // namespace
}  // namespace kerno
