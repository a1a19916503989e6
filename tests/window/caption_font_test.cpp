/*
 * Checks the choice of caption font against real font metrics: first on the whole main window,
 * then on small forms whose control sizes make a caption fit or not. CaptionsFit serves as the
 * yardstick for what CaptionFont picks, so it gets a table of cases of its own.
 */
#include "window/caption_font.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>

#include "tests/support/window_fixture.h"

namespace kerno {
namespace {

class CaptionFontTest : public test::WindowFixture {};

TEST_F(CaptionFontTest, TheWindowsFontIsIpaPGothicAndEveryCaptionFitsInIt) {
  const MainWindow& form = Window();
  const QFont font = form.font();
  EXPECT_EQ(QFontInfo(font).family(), "IPAPGothic") << "is fonts-ipafont-gothic installed?";
  EXPECT_TRUE(CaptionsFit(form, font));
  EXPECT_LE(font.pixelSize(), 12);
  // The largest size that fits: one pixel more no longer does.
  QFont larger = font;
  larger.setPixelSize(font.pixelSize() + 1);
  // At 12 pixels the upper limit decided the size, and a larger font might fit as well.
  if (font.pixelSize() < 12) {
    EXPECT_FALSE(CaptionsFit(form, larger));
  }
}

TEST_F(CaptionFontTest, ACaptionTooWideOrTooTallForItsControlDoesNotFit) {
  QFont font(QStringLiteral("IPAPGothic"));
  font.setPixelSize(12);
  struct Case {
    const char* name;
    QSize size;
    bool fits;
  };
  // Both captions are four full-width characters, 48 pixels wide at size 12: more than 40, far
  // less than 200. A height of 6 is half the font size.
  const Case cases[] = {
      {"roomy", {200, 20}, true},
      {"too narrow", {40, 20}, false},
      {"too low", {200, 6}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool asButton : {false, true}) {
      QWidget form;
      QWidget* control = asButton ? static_cast<QWidget*>(new QPushButton("編集実行", &form))
                                  : new QLabel("検索対象", &form);
      control->setGeometry(QRect(QPoint(0, 0), c.size));
      EXPECT_EQ(CaptionsFit(form, font), c.fits) << (asButton ? "button" : "label");
    }
  }
}

TEST_F(CaptionFontTest, ChoosesASmallerSizeWhenTheLargestDoesNotFit) {
  QWidget form;
  auto* label = new QLabel(QStringLiteral("対象除外ドメイン"), &form);  // 8 full-width characters
  // Eight full-width characters take 96 pixels at size 12 but 80 at size 10, the label's width.
  label->setGeometry(0, 0, 8 * 10, 17);
  const QFont font = CaptionFont(form);
  EXPECT_LT(font.pixelSize(), 12);
  EXPECT_TRUE(CaptionsFit(form, font));
}

}  // namespace
}  // namespace kerno
