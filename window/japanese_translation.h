#pragma once

class QCoreApplication;

namespace kerno {

// Installs Qt's own Japanese translation (qtbase_ja), so that the texts Qt supplies, the file
// dialog's buttons among them, are Japanese like the rest of the window. False when the
// translation is not installed on this system; Qt's English texts then remain.
bool InstallJapaneseTranslation(QCoreApplication& app);

}  // namespace kerno
