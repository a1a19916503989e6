#include "form1.h"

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

#include "background_run.h"
#include "caption_font.h"
#include "catalogue_model.h"
#include "engine/run_error.h"
#include "form1_icon.h"
#include "system_colours.h"
#include "twips.h"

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

void SetBackColour(QWidget* control, SystemColour colour) {
  QPalette palette = control->palette();
  palette.setColor(QPalette::Base, SystemColourValue(colour));
  control->setPalette(palette);
}

std::string Utf8(const QString& text) {
  return text.toStdString();
}

bool IsCancel(const std::exception& error) {
  const auto* runError = dynamic_cast<const RunError*>(&error);
  return runError != nullptr && runError->kind() == RunError::Kind::Cancelled;
}

}  // namespace

Form1::Form1(MessageBoxes& messages, FileDialog& fileDialog, ReportOpener& opener,
             AnalysisEngine& engine, QWidget* parent)
    : QWidget(parent),
      messages_(messages),
      fileDialog_(fileDialog),
      opener_(opener),
      engine_(engine) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("KERNO"));
  setWindowIcon(Form1Icon());
  resize(Twips(8040), Twips(5385));
  FillWith(this, SystemColour::kInactiveCaptionText);
  CreateControls();
  setFont(CaptionFont(*this));
  SetTabOrder();
  Connect();
  Command1->setFocus();
}

void Form1::CreateControls() {
  Label3 =
      PlaceLabel(this, "Label3", QStringLiteral("ログﾌｧｲﾙ名 ："), TwipsRect(360, 360, 1575, 255));
  Text3 = Place<QLineEdit>(this, "Text3", TwipsRect(1920, 360, 4095, 270));
  Command2 = PlaceButton<QPushButton>(this, "Command2", QStringLiteral("参照"),
                                      TwipsRect(6000, 360, 615, 255));
  Label4 =
      PlaceLabel(this, "Label4", QStringLiteral("結果ﾌｧｲﾙ出力"), TwipsRect(360, 840, 1575, 255));
  Text4 = Place<QLineEdit>(this, "Text4", TwipsRect(1920, 840, 4095, 270));
  Command4 = PlaceButton<QPushButton>(this, "Command4", QStringLiteral("参照"),
                                      TwipsRect(6000, 840, 615, 255));

  // The frame first: the window's own controls placed over it are drawn above it.
  Frame1 = Place<QGroupBox>(this, "Frame1", TwipsRect(120, 1320, 7095, 3135));
  Frame1->setTitle(QStringLiteral("オプション"));
  FillWith(Frame1, SystemColour::kButtonFace);
  // A frame whose caption sits on its top edge and whose face is the plain button face, so
  // that the labels inside it read as one surface with it (the desktop style draws the
  // caption above a tinted box).
  QStyle* frameStyle = QStyleFactory::create(QStringLiteral("Windows"));
  if (frameStyle != nullptr) {
    frameStyle->setParent(Frame1);
    Frame1->setStyle(frameStyle);
  }
  // The frame's children, placed relative to the frame.
  Label2 = PlaceLabel(Frame1, "Label2", QStringLiteral("検索対象ファイル ："),
                      TwipsRect(240, 840, 1695, 375));
  Label1 = PlaceLabel(Frame1, "Label1", QStringLiteral("対象除外ドメイン ："),
                      TwipsRect(240, 1320, 1575, 375));
  Label5 = PlaceLabel(Frame1, "Label5", QStringLiteral("結果出力数 ："),
                      TwipsRect(240, 2280, 1215, 255));
  // The option buttons are only as wide as their mark, so their captions never show; the
  // label to the right of each carries its visible text and does not select it.
  Option1 = PlaceButton<QRadioButton>(Frame1, "Option1", QStringLiteral("Option1"),
                                      TwipsRect(1800, 1920, 255, 255));
  Option2 = PlaceButton<QRadioButton>(Frame1, "Option2", QStringLiteral("Option2"),
                                      TwipsRect(1800, 2280, 255, 255));
  Option3 = PlaceButton<QRadioButton>(Frame1, "Option3", QStringLiteral("Option3"),
                                      TwipsRect(1800, 2640, 255, 255));
  Label6_0 =
      PlaceLabel(Frame1, "Label6_0", QStringLiteral("TOP 10"), TwipsRect(2160, 1920, 855, 255));
  Label7 = PlaceLabel(Frame1, "Label7", QStringLiteral("TOP 50"), TwipsRect(2160, 2280, 615, 255));
  Label8 = PlaceLabel(Frame1, "Label8", QStringLiteral("すべて"), TwipsRect(2160, 2640, 855, 255));
  for (QRadioButton* option : {Option1, Option2, Option3})
    FillWith(option, SystemColour::kButtonFace);
  Option2->setChecked(true);

  Check1 = PlaceButton<QCheckBox>(this, "Check1",
                                  QStringLiteral("イメージファイル以外のすべてのコンテンツを検索"),
                                  TwipsRect(1920, 1680, 4455, 375));
  FillWith(Check1, SystemColour::kButtonFace);
  Combo1 = Place<QComboBox>(this, "Combo1", TwipsRect(1920, 2160, 4095, 300));
  Combo1->setEditable(true);
  // The target is searched for exactly as it stands: no completion that could change its
  // letter case, and Return adds nothing to the list.
  Combo1->setCompleter(nullptr);
  Combo1->setInsertPolicy(QComboBox::NoInsert);
  // The catalogue may hold a hundred thousand names, all of one line's height: the list then
  // opens without measuring each of them.
  if (auto* list = qobject_cast<QListView*>(Combo1->view())) list->setUniformItemSizes(true);
  SetBackColour(Combo1, SystemColour::kWindow);
  Command3 = PlaceButton<QPushButton>(this, "Command3", QStringLiteral("参照"),
                                      TwipsRect(6000, 2160, 615, 255));
  Text2 = Place<QLineEdit>(this, "Text2", TwipsRect(1920, 2640, 2295, 270));

  Command1 = PlaceButton<QPushButton>(this, "Command1", QStringLiteral("編集実行"),
                                      TwipsRect(240, 4680, 1095, 495));
  Command5 = PlaceButton<QPushButton>(this, "Command5", QStringLiteral("終了"),
                                      TwipsRect(1440, 4680, 1215, 495));
  // Nothing reads or writes the hidden text box; it is part of the window as laid out.
  Text1 = Place<QLineEdit>(this, "Text1", TwipsRect(6480, 4920, 855, 270));
  Text1->hide();
}

// The keyboard order does not follow the rows on the screen. The option group is one stop:
// Qt gives tab focus only to the selected button of an exclusive group.
void Form1::SetTabOrder() {
  QWidget* const order[] = {Command1, Text2,  Combo1,   Text3,   Command2, Command3, Text4,
                            Command4, Check1, Command5, Option1, Option2,  Option3};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void Form1::Connect() {
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
  connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
  connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
  connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
  connect(Check1, &QCheckBox::clicked, this, &Form1::Check1_Click);
  connect(Option1, &QRadioButton::clicked, this, &Form1::Option1_Click);
  connect(Option2, &QRadioButton::clicked, this, &Form1::Option2_Click);
  connect(Option3, &QRadioButton::clicked, this, &Form1::Option3_Click);
  connect(Text3, &QLineEdit::textChanged, this, &Form1::Text3_Change);
}

// The run command. The engine refuses a missing report name or target with the message to
// show. No other handler can start meanwhile: the window takes no input while the work runs,
// and the boxes that follow are modal. A run the user stopped ends without a word.
void Form1::Command1_Click() {
  RunInputs inputs = ReadRunInputs();
  QString summary;
  try {
    const WaitCursor wait;
    RunInBackground(*this, [&](RunObserver& observer) {
      inputs.observer = &observer;
      summary = QString::fromStdString(engine_.Run(inputs).summary);
    });
  } catch (const std::exception& error) {
    if (!IsCancel(error)) ShowMessage(QString::fromUtf8(error.what()));
    return;
  }
  ShowMessage(summary);
  if (!opener_.Open(Text4->text())) ShowMessage(QStringLiteral("ShellExecuteEx Error"));
}

void Form1::Command2_Click() {
  const QString name = fileDialog_.ShowOpen(this, kLogFilters, QString());
  if (name.isEmpty()) return;
  Text3->setText(name);
}

// The content catalogue: the log's distinct content names become the choices of the target
// box, each keeping the bytes it has in the log, so that a name picked from the list finds
// its own lines even where its bytes do not decode. A refused, failed or stopped catalogue
// leaves the choices as they were.
void Form1::Command3_Click() {
  CatalogueInputs inputs;
  inputs.logName = Utf8(Text3->text());
  inputs.reportName = Utf8(Text4->text());
  std::vector<std::string> names;
  try {
    const WaitCursor wait;
    RunInBackground(*this, [&](RunObserver& observer) {
      inputs.observer = &observer;
      names = engine_.Catalogue(inputs).names;
    });
  } catch (const std::exception& error) {
    if (!IsCancel(error)) ShowMessage(QString::fromUtf8(error.what()));
    return;
  }
  ShowCatalogue(std::move(names));
}

void Form1::Command4_Click() {
  const QString name = fileDialog_.ShowOpen(this, kReportFilters, QStringLiteral("Response.html"));
  if (name.isEmpty()) return;
  Text4->setText(name);
}

void Form1::Command5_Click() {
  QCoreApplication::quit();
}

void Form1::Check1_Click() {
  const bool allContents = Check1->isChecked();
  SetBackColour(Combo1, allContents ? SystemColour::kMenu : SystemColour::kWindow);
  Combo1->setEnabled(!allContents);
  Command3->setEnabled(!allContents);
}

void Form1::Option1_Click() {
  Option2->setChecked(false);
  Option3->setChecked(false);
}

void Form1::Option2_Click() {
  Option1->setChecked(false);
  Option3->setChecked(false);
}

void Form1::Option3_Click() {
  Option1->setChecked(false);
  Option2->setChecked(false);
}

void Form1::Text3_Change() {
  Combo1->clear();
  Combo1->clearEditText();
}

RunInputs Form1::ReadRunInputs() const {
  RunInputs inputs;
  inputs.logName = Utf8(Text3->text());
  inputs.reportName = Utf8(Text4->text());
  inputs.exclude = TypedSearchTerm(Utf8(Text2->text()));
  // A name picked from the catalogue is searched for by its bytes in the log, as long as
  // the edit field still shows it; anything else is typed text.
  const int picked = Combo1->currentIndex();
  if (picked >= 0 && Combo1->itemText(picked) == Combo1->currentText()) {
    const QByteArray bytes = Combo1->itemData(picked).toByteArray();
    inputs.target = LogSearchTerm(std::string_view(bytes.constData(), bytes.size()));
  } else {
    inputs.target = TypedSearchTerm(Utf8(Combo1->currentText()));
  }
  inputs.analysis = Check1->isChecked() ? Analysis::AllContents : Analysis::SingleContent;
  inputs.rowLimit = Option1->isChecked()   ? RowLimit::Top10
                    : Option2->isChecked() ? RowLimit::Top50
                                           : RowLimit::All;
  return inputs;
}

// A log may hold a hundred thousand names: the list is built apart and set in one go, not
// item by item in the box.
void Form1::ShowCatalogue(std::vector<std::string> names) {
  // The box deletes the list it had: it owns it.
  Combo1->setModel(new CatalogueModel(std::move(names), Combo1));
  // Qt makes the first item of a new list the current one; the edit field stays empty until
  // the user picks a name.
  Combo1->setCurrentIndex(-1);
}

void Form1::ShowMessage(const QString& text) {
  messages_.Show(this, text);
}

}  // namespace kerno
