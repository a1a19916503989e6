#pragma once

#include <QColor>
#include <QPalette>

namespace kerno {

// The system colours the window is drawn in, by their index in the desktop's colour table
// (the toolkit values &H80000004 and so on carry the index in the low byte).
enum class SystemColour {
  kMenu = 4,                  // menu background: the target box while it is switched off
  kWindow = 5,                // window background: the text boxes and the target box
  kButtonFace = 15,           // 3-D face: labels, the frame, check box and buttons
  kInactiveCaptionText = 19,  // the form's own back colour
};

// The one place where a system colour meets Qt: the palette role of the running desktop that
// stands for it.
//   4  menu background        -> Window  (the role QMenu fills its background with)
//   5  window background      -> Base    (the background of text entry widgets)
//   15 button face            -> Button
//   19 inactive caption text  -> Window  Qt has no caption roles. The window's face is meant
//      to read as one surface with its labels and buttons, so it takes the general window
//      background, which desktop palettes keep equal to (or next to) the button face.
QPalette::ColorRole PaletteRole(SystemColour colour);

// The colour of the desktop's current palette (the application palette) for the index.
QColor SystemColourValue(SystemColour colour);

}  // namespace kerno
