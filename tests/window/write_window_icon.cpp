// Writes the window's icon, as the window draws it, into a 16 x 16 PNG file:
//   write_window_icon OUT.png
// window/icons/kerno.png, the icon installed for the desktop, is its output.
#include <QString>
#include <cstdio>

#include "window/window_icon.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("usage: write_window_icon OUT.png\n", stderr);
    return 2;
  }
  if (!kerno::WindowIconImage().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "write_window_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
