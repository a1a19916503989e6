#pragma once

#include <QRect>

namespace kerno {

// The window is laid out in twips, 15 to a device-independent pixel (96 dpi); Qt scales
// device-independent pixels on HiDPI screens. Every place and size in twips is a multiple of 15.
constexpr int Twips(int twips) {
  return twips / 15;
}

constexpr QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(Twips(left), Twips(top), Twips(width), Twips(height));
}

}  // namespace kerno
