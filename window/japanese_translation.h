#pragma once

class QCoreApplication;

namespace kerno {

// Makes the texts that Qt itself supplies Japanese, like the rest of the window: installs
// Qt's Japanese translation (qtbase_ja) for the texts of Qt's own widgets (standard buttons,
// the edit fields' menus), and makes Japanese the locale by which Qt formats numbers and dates,
// whatever the user's own locale (under C.UTF-8 they would be English). False when the translation
// is not installed on this system; Qt's English texts then remain.
bool InstallJapaneseTranslation(QCoreApplication& app);

}  // namespace kerno
