#pragma once

#include <QFont>

class QWidget;

namespace kerno {

// Whether the caption of every captioned control among `form`'s descendants fits inside the
// control, on one line, at `font`: the text of a label, button, check box or frame title
// within the room its style gives it. Option buttons are left out: they are meant to show
// only their mark.
bool CaptionsFit(const QWidget& form, const QFont& font);

// The window's font: IPA P Gothic, the proportional member of the IPA Gothic family, whose
// narrow kana and Latin letters let the captions fit their controls' fixed sizes, at the
// largest pixel size, from 12 px (9 pt at 96 dpi) down, at which every caption fits.
QFont CaptionFont(const QWidget& form);

}  // namespace kerno
