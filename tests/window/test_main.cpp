#include <gtest/gtest.h>

#include <QApplication>

// The window tests need one QApplication for the whole run. They draw offscreen unless told
// otherwise, also while ctest lists them at build time.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
