#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "tests/support/window_fixture.h"
#include "window/japanese_translation.h"

// The window tests need one QApplication for the whole run, set up as the program sets up its
// own: Qt's texts in Japanese. They draw offscreen unless told otherwise, also while ctest
// lists them at build time, and any warning from Qt fails them.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A desktop session names a private folder for the programs' run-time files; where none is
  // named (a build machine), one of the run's own stands in, as Qt would otherwise warn.
  QTemporaryDir runtimeDir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid())
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
  kerno::test::FailOnQtWarnings();
  QApplication app(argc, argv);
  kerno::InstallJapaneseTranslation(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
