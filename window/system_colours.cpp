/*
 * Finds a system colour by turning its index into a role of the application palette.
 */
#include "window/system_colours.h"

#include <QApplication>

namespace kerno {

QPalette::ColorRole PaletteRole(SystemColour colour) {
  switch (colour) {
    case SystemColour::kMenu:
      return QPalette::Window;
    case SystemColour::kWindow:
      return QPalette::Base;
    case SystemColour::kButtonFace:
      return QPalette::Button;
    case SystemColour::kInactiveCaptionText:
      return QPalette::Window;
  }
  return QPalette::Window;
}

QColor SystemColourValue(SystemColour colour) {
  // The Active group is always asked for, so the colour stays the same when the window loses
  // focus.
  return QApplication::palette().color(QPalette::Active, PaletteRole(colour));
}

}  // namespace kerno
