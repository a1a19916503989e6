#pragma once

#include <QIcon>
#include <QImage>

namespace kerno {

// The window's icon, drawn here: 16 x 16 pixels in the 16 colours of the standard VGA table,
// a blue square holding a green and cyan ball, with a short green bar standing out from the
// middle of each side.
QImage WindowIconImage();
QIcon WindowIcon();

}  // namespace kerno
