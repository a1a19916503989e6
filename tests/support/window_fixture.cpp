/*
 * Gives window tests a main window inside a temporary working directory and turns Qt's log output
 * into test failures. The constructor enters the scratch folder and the destructor leaves it
 * again. The click helpers go through Window(), which builds the window on the first call from
 * whatever `opener` and `engine` point to then, so changing those pointers later has no effect on
 * it.
 */
#include "tests/support/window_fixture.h"

#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <fstream>
#include <iterator>

namespace kerno::test {

namespace {

QtMessageHandler qtDefaultHandler = nullptr;

bool IsOffscreenSizeHintNote(const QString& message) {
  return QGuiApplication::platformName() == QLatin1String("offscreen") &&
         message == QLatin1String("This plugin does not support propagateSizeHints()");
}

void FailOnWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (IsOffscreenSizeHintNote(message)) return;
  qtDefaultHandler(type, context, message);
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  ADD_FAILURE() << "Qt said: " << message.toStdString()
                << (context.category != nullptr ? " [" + std::string(context.category) + "]" : "");
}

}  // namespace

void FailOnQtWarnings() {
  // Call this once: a second call would get FailOnWarning back as the previous handler, and it
  // would then call itself without end.
  qtDefaultHandler = qInstallMessageHandler(FailOnWarning);
}

WindowFixture::WindowFixture() {
  EXPECT_TRUE(dir.isValid());
  EXPECT_TRUE(QDir::setCurrent(dir.path()));
}

WindowFixture::~WindowFixture() {
  // The window goes while the scratch folder is still the working directory. Leaving that folder
  // comes next, because `dir` removes it when the members are destroyed after this body.
  window_.reset();
  QDir::setCurrent(previousDir_);
}

MainWindow& WindowFixture::Window() {
  if (window_ == nullptr)
    window_ = std::make_unique<MainWindow>(messages, dialog, *opener, *engine);
  return *window_;
}

void WindowFixture::ShowActive() {
  Window().show();
  Window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
}

void WindowFixture::Click(const char* name) {
  QWidget* control = Find(name);
  if (control != nullptr) QTest::mouseClick(control, Qt::LeftButton);
}

void WindowFixture::ClickOnScreen(const char* name) {
  QWidget* control = Find(name);
  if (control == nullptr) return;
  // The window must have been shown, since windowHandle() is null before that. The position is the
  // control's centre in window coordinates.
  QTest::mouseClick(Window().windowHandle(), Qt::LeftButton, {},
                    control->mapTo(&Window(), control->rect().center()));
}

QString WindowFixture::FocusedControl() {
  // Focus often sits on an inner widget that has no name or one of Qt's own "qt_" names, so the
  // search climbs to the nearest parent named by the application.
  for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget())
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
      return w->objectName();
  return QString();
}

void WindowFixture::Write(const QString& name, std::string_view bytes) {
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string WindowFixture::Bytes(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return "(missing)";
  return file.readAll().toStdString();
}

std::string WindowFixture::Bytes(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  if (!file) return "(missing)";
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace kerno::test
