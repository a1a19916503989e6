#pragma once

#include <QSize>

class QWidget;

namespace kerno {

// The room a window the program opens over `owner` may take for its contents: the available
// area of the owner's screen (without panels and docks), less what a window manager adds around
// it (frame and title bar), in the device-independent pixels that Qt lays out in, so that a box
// or dialog fits at any scale. Without an owner, the primary screen's.
QSize ScreenRoom(const QWidget* owner);

// Makes `window`, not yet shown, no larger than the room on `owner`'s screen; Qt then places it
// over its owner within that area.
void FitOnScreen(QWidget& window, const QWidget* owner);

}  // namespace kerno
