#include "window/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <exception>
#include <string>
#include <string_view>

#include "engine/messages.h"
#include "engine/run_error.h"
#include "window/background_run.h"
#include "window/caption_font.h"
#include "window/catalogue_model.h"
#include "window/file_name_bytes.h"
#include "window/system_colours.h"
#include "window/twips.h"
#include "window/window_icon.h"

namespace kerno {

namespace {

const QList<FileFilter> kLogFilters = {
    {QStringLiteral("logﾌｧｲﾙ (*.log)"), QStringLiteral("*.log")},
    {QStringLiteral("圧縮ログ (*.gz *.zst *.xz *.bz2)"), QStringLiteral("*.gz *.zst *.xz *.bz2")},
    {QStringLiteral("すべて(*.*)"), QStringLiteral("*.*")},
};
const QList<FileFilter> kReportFilters = {
    {QStringLiteral("HTMLﾌｧｲﾙ (*.HTML)"), QStringLiteral("*.HTML")},
    {QStringLiteral("すべて(*.*)"), QStringLiteral("*.*")},
};

// The tool's message for a report that the desktop could not open, in the fixed wording that
// its users know it by.
const QString kReportNotOpened = QStringLiteral("ShellExecuteEx Error");
// A run or a catalogue with the log's name left empty.
const QString kNoLogName = QStringLiteral("ログファイル名を入力してください");

// The hourglass while the engine reads the log, back to the default pointer however the
// work ends.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

template <class Control>
Control* Place(QWidget* parent, const char* name, const QRect& rect) {
  auto* control = new Control(parent);
  control->setObjectName(QLatin1String(name));
  control->setGeometry(rect);
  return control;
}

void FillWith(QWidget* control, SystemColour colour) {
  control->setBackgroundRole(PaletteRole(colour));
  control->setAutoFillBackground(true);
}

QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& caption, const QRect& rect) {
  auto* label = Place<QLabel>(parent, name, rect);
  label->setText(caption);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FillWith(label, SystemColour::kButtonFace);
  return label;
}

template <class Button>
Button* PlaceButton(QWidget* parent, const char* name, const QString& caption, const QRect& rect) {
  auto* button = Place<Button>(parent, name, rect);
  button->setText(caption);
  return button;
}

// A command button that Enter and Return press as Space does while it has the focus. Outside
// a dialog Qt's buttons leave Enter alone, so that a window's own default button can take it;
// this window has none.
QPushButton* PlaceCommandButton(QWidget* parent, const char* name, const QString& caption,
                                const QRect& rect) {
  auto* button = PlaceButton<QPushButton>(parent, name, caption, rect);
  button->setAutoDefault(true);
  return button;
}

void SetBackColour(QWidget* control, SystemColour colour) {
  QPalette palette = control->palette();
  palette.setColor(QPalette::Base, SystemColourValue(colour));
  control->setPalette(palette);
}

std::string Utf8(const QString& text) {
  return text.toStdString();
}

// A file's name as the run opens it: its own bytes, also where they are CP932.
std::string Bytes(const QLineEdit& nameBox) {
  return FileNameBytes(nameBox.text());
}

bool IsCancel(const std::exception& error) {
  const auto* runError = dynamic_cast<const RunError*>(&error);
  return runError != nullptr && runError->kind() == RunError::Kind::Cancelled;
}

// What the user is told of a failed run or catalogue. An empty log name names no file: the
// engine refuses a missing report name or target first, as ever, and then, opening the log
// before any other file, fails to open it; the user is told that the name is missing rather
// than why no file of no name opens.
QString FailureText(const std::exception& error, const QString& logName) {
  const auto* runError = dynamic_cast<const RunError*>(&error);
  const std::string_view text = error.what();
  if (logName.isEmpty() && runError != nullptr && runError->kind() == RunError::Kind::FileError &&
      text.starts_with(kCannotOpenLog))
    return kNoLogName;
  return QString::fromUtf8(error.what());
}

}  // namespace

MainWindow::MainWindow(MessagePresenter& messages, FileDialog& fileDialog, ReportOpener& opener,
                       AnalysisEngine& engine, QWidget* parent)
    : QWidget(parent),
      messages_(messages),
      fileDialog_(fileDialog),
      opener_(opener),
      engine_(engine) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("KERNO"));
  setWindowIcon(WindowIcon());
  resize(Twips(8040), Twips(5385));
  FillWith(this, SystemColour::kInactiveCaptionText);
  CreateControls();
  setFont(CaptionFont(*this));
  SetTabOrder();
  MakeSelectedOptionTheTabStop();
  Connect();
  runButton_->setFocus();
}

// The focus shows on the run button from the start, as it does once the user has moved it
// with the keyboard. Qt hides it when the window first gains the focus, after telling of the
// activation: it is shown again once that is done.
void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !isActiveWindow() || focusShownAtStart_) return;
  focusShownAtStart_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        setAttribute(Qt::WA_KeyboardFocusChange);
        if (QWidget* focused = focusWidget()) focused->update();
      },
      Qt::QueuedConnection);
}

void MainWindow::CreateControls() {
  logNameLabel_ =
      PlaceLabel(this, "Label3", QStringLiteral("ログﾌｧｲﾙ名 ："), TwipsRect(360, 360, 1575, 255));
  logNameBox_ = Place<QLineEdit>(this, "Text3", TwipsRect(1920, 360, 4095, 270));
  browseLogButton_ =
      PlaceCommandButton(this, "Command2", QStringLiteral("参照"), TwipsRect(6000, 360, 615, 255));
  reportNameLabel_ =
      PlaceLabel(this, "Label4", QStringLiteral("結果ﾌｧｲﾙ出力"), TwipsRect(360, 840, 1575, 255));
  reportNameBox_ = Place<QLineEdit>(this, "Text4", TwipsRect(1920, 840, 4095, 270));
  browseReportButton_ =
      PlaceCommandButton(this, "Command4", QStringLiteral("参照"), TwipsRect(6000, 840, 615, 255));

  // The frame first: the window's own controls placed over it are drawn above it.
  optionsFrame_ = Place<QGroupBox>(this, "Frame1", TwipsRect(120, 1320, 7095, 3135));
  optionsFrame_->setTitle(QStringLiteral("オプション"));
  FillWith(optionsFrame_, SystemColour::kButtonFace);
  // A frame whose caption sits on its top edge and whose face is the plain button face, so
  // that the labels inside it read as one surface with it (Qt's Fusion style, the usual one
  // here, draws the caption above a tinted box).
  QStyle* frameStyle = QStyleFactory::create(QStringLiteral("Windows"));
  if (frameStyle != nullptr) {
    frameStyle->setParent(optionsFrame_);
    optionsFrame_->setStyle(frameStyle);
  }
  // The frame's children, placed relative to the frame.
  targetLabel_ = PlaceLabel(optionsFrame_, "Label2", QStringLiteral("検索対象ファイル ："),
                            TwipsRect(240, 840, 1695, 375));
  excludeLabel_ = PlaceLabel(optionsFrame_, "Label1", QStringLiteral("対象除外ドメイン ："),
                             TwipsRect(240, 1320, 1575, 375));
  rowLimitLabel_ = PlaceLabel(optionsFrame_, "Label5", QStringLiteral("結果出力数 ："),
                              TwipsRect(240, 2280, 1215, 255));
  // The option buttons are only as wide as their mark, so their captions never show; the
  // label to the right of each carries its visible text and does not select it.
  top10Option_ = PlaceButton<QRadioButton>(optionsFrame_, "Option1", QStringLiteral("Option1"),
                                           TwipsRect(1800, 1920, 255, 255));
  top50Option_ = PlaceButton<QRadioButton>(optionsFrame_, "Option2", QStringLiteral("Option2"),
                                           TwipsRect(1800, 2280, 255, 255));
  allRowsOption_ = PlaceButton<QRadioButton>(optionsFrame_, "Option3", QStringLiteral("Option3"),
                                             TwipsRect(1800, 2640, 255, 255));
  top10Label_ = PlaceLabel(optionsFrame_, "Label6_0", QStringLiteral("TOP 10"),
                           TwipsRect(2160, 1920, 855, 255));
  top50Label_ = PlaceLabel(optionsFrame_, "Label7", QStringLiteral("TOP 50"),
                           TwipsRect(2160, 2280, 615, 255));
  allRowsLabel_ = PlaceLabel(optionsFrame_, "Label8", QStringLiteral("すべて"),
                             TwipsRect(2160, 2640, 855, 255));
  for (QRadioButton* option : {top10Option_, top50Option_, allRowsOption_})
    FillWith(option, SystemColour::kButtonFace);
  top50Option_->setChecked(true);

  allContentsSwitch_ = PlaceButton<QCheckBox>(
      this, "Check1", QStringLiteral("イメージファイル以外のすべてのコンテンツを検索"),
      TwipsRect(1920, 1680, 4455, 375));
  FillWith(allContentsSwitch_, SystemColour::kButtonFace);
  targetBox_ = Place<QComboBox>(this, "Combo1", TwipsRect(1920, 2160, 4095, 300));
  targetBox_->setEditable(true);
  // The target is searched for exactly as it stands: no completion that could change its
  // letter case, and Return adds nothing to the list.
  targetBox_->setCompleter(nullptr);
  targetBox_->setInsertPolicy(QComboBox::NoInsert);
  // The catalogue may hold a hundred thousand names, all of one line's height: the list then
  // opens without measuring each of them.
  if (auto* list = qobject_cast<QListView*>(targetBox_->view())) list->setUniformItemSizes(true);
  SetBackColour(targetBox_, SystemColour::kWindow);
  catalogueButton_ =
      PlaceCommandButton(this, "Command3", QStringLiteral("参照"), TwipsRect(6000, 2160, 615, 255));
  excludeBox_ = Place<QLineEdit>(this, "Text2", TwipsRect(1920, 2640, 2295, 270));

  runButton_ = PlaceCommandButton(this, "Command1", QStringLiteral("編集実行"),
                                  TwipsRect(240, 4680, 1095, 495));
  quitButton_ = PlaceCommandButton(this, "Command5", QStringLiteral("終了"),
                                   TwipsRect(1440, 4680, 1215, 495));
  // A hidden spare text box that nothing reads or writes; tools that list the controls by
  // name find it.
  spareBox_ = Place<QLineEdit>(this, "Text1", TwipsRect(6480, 4920, 855, 270));
  spareBox_->hide();
}

// The keyboard order does not follow the rows on the screen. The option group is one stop,
// at its selected option (MakeSelectedOptionTheTabStop); the arrow keys move the selection
// within the group.
void MainWindow::SetTabOrder() {
  QWidget* const order[] = {
      runButton_,       excludeBox_,    targetBox_,          logNameBox_,        browseLogButton_,
      catalogueButton_, reportNameBox_, browseReportButton_, allContentsSwitch_, quitButton_,
      top10Option_,     top50Option_,   allRowsOption_};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void MainWindow::Connect() {
  connect(runButton_, &QPushButton::clicked, this, &MainWindow::Run);
  connect(browseLogButton_, &QPushButton::clicked, this, &MainWindow::BrowseLog);
  connect(catalogueButton_, &QPushButton::clicked, this, &MainWindow::PickTarget);
  connect(browseReportButton_, &QPushButton::clicked, this, &MainWindow::BrowseReport);
  connect(quitButton_, &QPushButton::clicked, this, &MainWindow::Quit);
  connect(allContentsSwitch_, &QCheckBox::clicked, this, &MainWindow::SwitchAllContents);
  connect(top10Option_, &QRadioButton::clicked, this, &MainWindow::ChooseTop10);
  connect(top50Option_, &QRadioButton::clicked, this, &MainWindow::ChooseTop50);
  connect(allRowsOption_, &QRadioButton::clicked, this, &MainWindow::ChooseAllRows);
  connect(logNameBox_, &QLineEdit::textChanged, this, &MainWindow::LogNameChanged);
}

// The run command. The engine refuses a missing report name or target with the message to
// show. No other handler can start meanwhile: the window takes no input while the work runs,
// and the boxes that follow are modal. A run the user stopped ends without a word, and so does
// one whose window the user closed meanwhile, which then closes.
void MainWindow::Run() {
  const BoxesOpen away(*this);
  const unsigned run = ++workStarted_;
  RunInputs inputs = ReadRunInputs();
  QString summary;
  try {
    const WaitCursor wait;
    const bool wanted = RunInBackground(*this, [&](RunObserver& observer) {
      inputs.setup.observer = &observer;
      summary = QString::fromStdString(engine_.Run(inputs).summary);
    });
    if (!wanted) return;
  } catch (const std::exception& error) {
    if (!IsCancel(error)) ShowMessage(FailureText(error, logNameBox_->text()));
    return;
  }
  ShowMessage(summary);
  // The window is idle again as soon as the opener has started; should the desktop fail to
  // open the report, the message follows once the opener has told so.
  opener_.Open(inputs.setup.outputs.report, *this, [this, run] { ReportNotOpened(run); });
}

// An opener tells its failure whenever it ends, which may be seconds later. Once a later run
// or catalogue has started, the message is dropped: it would stand over that work's progress
// and its summary, and speak of a report that the work replaces or has replaced, whose opening
// that run tells afresh. While a box or dialog of the window is up, it waits until that has
// closed.
void MainWindow::ReportNotOpened(unsigned run) {
  if (run != workStarted_) return;
  if (boxesOpen_ > 0) {
    notOpenedWaits_ = run;
    return;
  }
  ShowMessage(kReportNotOpened);
}

// The window takes the keyboard back whenever a box or dialog it opened has closed: without a
// window manager, which would hand it back, the keyboard would go nowhere.
MainWindow::BoxesOpen::BoxesOpen(MainWindow& window) : window_(window) {
  ++window_.boxesOpen_;
}

MainWindow::BoxesOpen::~BoxesOpen() {
  --window_.boxesOpen_;
  if (window_.isVisible()) window_.activateWindow();
  const unsigned run = window_.notOpenedWaits_;
  if (window_.boxesOpen_ > 0 || run == 0) return;
  window_.notOpenedWaits_ = 0;
  // From the event loop, once the handler that opened the box has returned.
  QMetaObject::invokeMethod(
      &window_, [&window = window_, run] { window.ReportNotOpened(run); }, Qt::QueuedConnection);
}

void MainWindow::BrowseLog() {
  const BoxesOpen away(*this);
  const QString name = fileDialog_.ShowOpen(this, kLogFilters, QString(), FileUse::kRead);
  if (name.isEmpty()) return;
  logNameBox_->setText(name);
}

// The content catalogue: the log's distinct content names become the choices of the target
// box, each keeping the bytes it has in the log, so that a name picked from the list finds
// its own lines even where its bytes do not decode. A refused, failed or stopped catalogue
// leaves the choices as they were.
void MainWindow::PickTarget() {
  const BoxesOpen away(*this);
  ++workStarted_;
  RunSetup setup = ReadRunSetup();
  std::vector<std::string> names;
  try {
    const WaitCursor wait;
    const bool wanted = RunInBackground(*this, [&](RunObserver& observer) {
      setup.observer = &observer;
      names = engine_.Catalogue(setup).names;
    });
    if (!wanted) return;
  } catch (const std::exception& error) {
    if (!IsCancel(error)) ShowMessage(FailureText(error, logNameBox_->text()));
    return;
  }
  ShowCatalogue(std::move(names));
}

void MainWindow::BrowseReport() {
  const BoxesOpen away(*this);
  const QString name =
      fileDialog_.ShowOpen(this, kReportFilters, QStringLiteral("Response.html"), FileUse::kWrite);
  if (name.isEmpty()) return;
  reportNameBox_->setText(name);
}

void MainWindow::Quit() {
  QCoreApplication::quit();
}

void MainWindow::SwitchAllContents() {
  const bool allContents = allContentsSwitch_->isChecked();
  SetBackColour(targetBox_, allContents ? SystemColour::kMenu : SystemColour::kWindow);
  targetBox_->setEnabled(!allContents);
  catalogueButton_->setEnabled(!allContents);
}

void MainWindow::ChooseTop10() {
  KeepOnlySelected(top10Option_);
}

void MainWindow::ChooseTop50() {
  KeepOnlySelected(top50Option_);
}

void MainWindow::ChooseAllRows() {
  KeepOnlySelected(allRowsOption_);
}

// The other two in the window's order; clearing an option raises no click.
void MainWindow::KeepOnlySelected(QRadioButton* selected) {
  for (QRadioButton* option : {top10Option_, top50Option_, allRowsOption_})
    if (option != selected) option->setChecked(false);
  MakeSelectedOptionTheTabStop();
}

// Tab and Shift+Tab stop only at the selected option; the others still take the focus from a
// click or from the arrow keys, which select the option they move to.
void MainWindow::MakeSelectedOptionTheTabStop() {
  for (QRadioButton* option : {top10Option_, top50Option_, allRowsOption_})
    option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void MainWindow::LogNameChanged() {
  targetBox_->clear();
  targetBox_->clearEditText();
}

// The window's run reads one log and writes one report.
RunSetup MainWindow::ReadRunSetup() const {
  RunSetup setup;
  setup.sources = {LogSource::Log(Bytes(*logNameBox_))};
  setup.outputs.report = Bytes(*reportNameBox_);
  return setup;
}

RunInputs MainWindow::ReadRunInputs() const {
  RunInputs inputs;
  inputs.setup = ReadRunSetup();
  inputs.exclude = TypedSearchTerm(Utf8(excludeBox_->text()));
  // A name picked from the catalogue is searched for by its bytes in the log, as long as
  // the edit field still shows it; anything else is typed text.
  const int picked = targetBox_->currentIndex();
  if (picked >= 0 && targetBox_->itemText(picked) == targetBox_->currentText()) {
    const QByteArray bytes = targetBox_->itemData(picked).toByteArray();
    inputs.target = LogSearchTerm(std::string_view(bytes.constData(), bytes.size()));
  } else {
    inputs.target = TypedSearchTerm(Utf8(targetBox_->currentText()));
  }
  inputs.analysis =
      allContentsSwitch_->isChecked() ? Analysis::AllContents : Analysis::SingleContent;
  inputs.rowLimit = top10Option_->isChecked()   ? RowLimit::Top10
                    : top50Option_->isChecked() ? RowLimit::Top50
                                                : RowLimit::All;
  return inputs;
}

// A log may hold a hundred thousand names: the list is built apart and set in one go, not
// item by item in the box.
void MainWindow::ShowCatalogue(std::vector<std::string> names) {
  // The box deletes the list it had: it owns it.
  targetBox_->setModel(new CatalogueModel(std::move(names), targetBox_));
  // Qt makes the first item of a new list the current one; the edit field stays empty until
  // the user picks a name.
  targetBox_->setCurrentIndex(-1);
}

void MainWindow::ShowMessage(const QString& text) {
  const BoxesOpen away(*this);
  messages_.Show(this, text);
}

}  // namespace kerno
