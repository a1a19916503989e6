#include "window/screen_room.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kerno {

namespace {

// What a window manager adds around a window's contents, at most: its frame on each side and
// its title bar above.
constexpr int kFrameSide = 16;
constexpr int kTitleBar = 40;

}  // namespace

QSize ScreenRoom(const QWidget* owner) {
  const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  const QSize available = screen->availableGeometry().size();
  return QSize(available.width() - 2 * kFrameSide, available.height() - kFrameSide - kTitleBar);
}

void FitOnScreen(QWidget& window, const QWidget* owner) {
  const QSize room = ScreenRoom(owner);
  window.setMaximumSize(room.expandedTo(window.minimumSize()));
  window.resize(window.size().boundedTo(room));
}

}  // namespace kerno
