#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "window/analysis_engine.h"
#include "window/file_dialog.h"
#include "window/message_presenter.h"
#include "window/report_opener.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kerno {

// The program's one window, "Form1". Its controls sit at fixed places and keep their names
// ("Command1", "Text3", ...) as object names, which tests and tools look them up by; the
// members and handlers are named for what they do. The run and the catalogue work on a worker
// thread while their click waits and the window takes no input, so that nothing else starts
// meanwhile; a long one shows its progress.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  MainWindow(MessagePresenter& messages, FileDialog& fileDialog, ReportOpener& opener,
             AnalysisEngine& engine, QWidget* parent = nullptr);

  // The run button: analyses the log into the report, shows the summary, opens the report.
  void Run();
  // The browse buttons beside the log and the report file names.
  void BrowseLog();
  void BrowseReport();
  // The browse button beside the target box: the log's content names become its choices.
  void PickTarget();
  void Quit();
  // The all-contents switch turns the target box and its browse button off or on.
  void SwitchAllContents();
  // Each option button clears the other two when the user selects it.
  void ChooseTop10();
  void ChooseTop50();
  void ChooseAllRows();
  // Another log: the names offered for the last one no longer apply.
  void LogNameChanged();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void CreateControls();
  void SetTabOrder();
  void Connect();
  void KeepOnlySelected(QRadioButton* selected);
  void MakeSelectedOptionTheTabStop();
  RunSetup ReadRunSetup() const;
  RunInputs ReadRunInputs() const;
  void ShowMessage(const QString& text);
  void ShowCatalogue(std::vector<std::string> names);
  void ReportNotOpened(unsigned run);

  // While one lives, a box or dialog of the window is up (or work runs under its progress).
  class BoxesOpen {
   public:
    explicit BoxesOpen(MainWindow& window);
    ~BoxesOpen();
    BoxesOpen(const BoxesOpen&) = delete;
    BoxesOpen& operator=(const BoxesOpen&) = delete;

   private:
    MainWindow& window_;
  };

  MessagePresenter& messages_;
  FileDialog& fileDialog_;
  ReportOpener& opener_;
  AnalysisEngine& engine_;

  QLabel* logNameLabel_;             // Label3
  QLineEdit* logNameBox_;            // Text3
  QPushButton* browseLogButton_;     // Command2
  QLabel* reportNameLabel_;          // Label4
  QLineEdit* reportNameBox_;         // Text4
  QPushButton* browseReportButton_;  // Command4
  QGroupBox* optionsFrame_;          // Frame1
  QCheckBox* allContentsSwitch_;     // Check1
  QLabel* targetLabel_;              // Label2
  QComboBox* targetBox_;             // Combo1
  QPushButton* catalogueButton_;     // Command3
  QLabel* excludeLabel_;             // Label1
  QLineEdit* excludeBox_;            // Text2
  QLabel* rowLimitLabel_;            // Label5
  QRadioButton* top10Option_;        // Option1
  QRadioButton* top50Option_;        // Option2
  QRadioButton* allRowsOption_;      // Option3
  QLabel* top10Label_;               // Label6_0
  QLabel* top50Label_;               // Label7
  QLabel* allRowsLabel_;             // Label8
  QPushButton* runButton_;           // Command1
  QPushButton* quitButton_;          // Command5
  QLineEdit* spareBox_;              // Text1, hidden: nothing reads or writes it
  bool focusShownAtStart_ = false;
  unsigned workStarted_ = 0;     // the runs and catalogues started so far
  int boxesOpen_ = 0;            // BoxesOpen alive
  unsigned notOpenedWaits_ = 0;  // the run whose opener's failure waits for the boxes to close
};

}  // namespace kerno
