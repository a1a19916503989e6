#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "analysis_engine.h"
#include "file_dialog.h"
#include "message_boxes.h"
#include "report_opener.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kerno {

// The program's one window. The controls carry the window's own names (as object names too)
// and sit at fixed places; every action is one handler named after its control and event.
// The run and the catalogue work on a worker thread while their click waits and the window
// takes no input, so that nothing else starts meanwhile; a long one shows its progress.
class Form1 : public QWidget {
  Q_OBJECT

 public:
  Form1(MessageBoxes& messages, FileDialog& fileDialog, ReportOpener& opener,
        AnalysisEngine& engine, QWidget* parent = nullptr);

  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void Command4_Click();
  void Command5_Click();
  void Check1_Click();
  void Option1_Click();
  void Option2_Click();
  void Option3_Click();
  void Text3_Change();

 private:
  void CreateControls();
  void SetTabOrder();
  void Connect();
  RunInputs ReadRunInputs() const;
  void ShowMessage(const QString& text);
  void ShowCatalogue(std::vector<std::string> names);

  MessageBoxes& messages_;
  FileDialog& fileDialog_;
  ReportOpener& opener_;
  AnalysisEngine& engine_;

  QGroupBox* Frame1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6_0;
  QLabel* Label7;
  QLabel* Label8;
  QLineEdit* Text1;
  QLineEdit* Text2;
  QLineEdit* Text3;
  QLineEdit* Text4;
  QComboBox* Combo1;
  QCheckBox* Check1;
  QRadioButton* Option1;
  QRadioButton* Option2;
  QRadioButton* Option3;
  QPushButton* Command1;
  QPushButton* Command2;
  QPushButton* Command3;
  QPushButton* Command4;
  QPushButton* Command5;
};

}  // namespace kerno
