/*
 * Sets the default locale first, so number and date formats turn Japanese even when loading the
 * translation fails.
 */
#include "window/japanese_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kerno {

bool InstallJapaneseTranslation(QCoreApplication& app) {
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  // The application owns the translator, since installTranslator does not take ownership.
  auto* qtTexts = new QTranslator(&app);
  if (!qtTexts->load(QStringLiteral("qtbase_ja"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qtTexts;
    return false;
  }
  return QCoreApplication::installTranslator(qtTexts);
}

}  // namespace kerno
