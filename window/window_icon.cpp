#include "window/window_icon.h"

#include <array>

namespace kerno {

namespace {

// The 16 colours of the standard VGA table; the picture names them by a hex digit.
constexpr std::array<QRgb, 16> kVgaColours = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

// One hex digit per pixel (an index into kVgaColours); '.' is transparent.
// C blue square, 2 green bars, A green and E cyan ball, F its highlight.
constexpr std::array<const char*, 16> kPicture = {
    ".......22.......",  //
    ".......22.......",  //
    "..CCCCCCCCCCCC..",  //
    "..CCCCCCCCCCCC..",  //
    "..CCCCEEEACCCC..",  //
    "..CCCEFEEAACCC..",  //
    "..CCEEEEAAAACC..",  //
    "22CCEEEAAAAACC22",  //
    "22CCEEAAAAAACC22",  //
    "..CCEAAAAAAACC..",  //
    "..CCCAAAAAACCC..",  //
    "..CCCCAAAACCCC..",  //
    "..CCCCCCCCCCCC..",  //
    "..CCCCCCCCCCCC..",  //
    ".......22.......",  //
    ".......22.......",  //
};

}  // namespace

QImage WindowIconImage() {
  QImage image(16, 16, QImage::Format_ARGB32);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const char c = kPicture[y][x];
      const int index = c <= '9' ? c - '0' : c - 'A' + 10;
      image.setPixel(x, y, c == '.' ? qRgba(0, 0, 0, 0) : kVgaColours[index]);
    }
  }
  return image;
}

QIcon WindowIcon() {
  return QIcon(QPixmap::fromImage(WindowIconImage()));
}

}  // namespace kerno
