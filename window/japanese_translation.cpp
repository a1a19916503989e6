#include "window/japanese_translation.h"

#include <QCoreApplication>
#include <QLatin1StringView>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kerno {

namespace {

// Qt 6 asks for the names of file types ("Folder", "Shortcut", "Unknown", ...) in the context
// QAbstractFileIconProvider, where Qt's Japanese translation has none yet: it still keeps
// them under QFileDialog, where Qt 5 asked for them. This translator answers the new context
// from the old one.
class FileTypeNameTranslator : public QTranslator {
 public:
  FileTypeNameTranslator(const QTranslator& qtTexts, QObject* parent)
      : QTranslator(parent), qtTexts_(qtTexts) {}

  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    if (QLatin1StringView(context) != QLatin1StringView("QAbstractFileIconProvider")) return {};
    return qtTexts_.translate("QFileDialog", sourceText, disambiguation, n);
  }
  bool isEmpty() const override { return false; }

 private:
  const QTranslator& qtTexts_;
};

}  // namespace

bool InstallJapaneseTranslation(QCoreApplication& app) {
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  auto* qtTexts = new QTranslator(&app);
  if (!qtTexts->load(QStringLiteral("qtbase_ja"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qtTexts;
    return false;
  }
  QCoreApplication::installTranslator(new FileTypeNameTranslator(*qtTexts, &app));
  return QCoreApplication::installTranslator(qtTexts);
}

}  // namespace kerno
