// The catalogue's names into the window's target box: a busy site's log holds a hundred
// thousand distinct content names, and the box must take them at once. The engine is left
// out (it stands in with names made beforehand); what is measured is the window's part of a
// catalogue click, from the click on the target's browse button to the filled box, and opening the
// box's list.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "window/analysis_engine.h"
#include "window/file_dialog.h"
#include "window/main_window.h"
#include "window/message_presenter.h"
#include "window/report_opener.h"

namespace kerno {
namespace {

// Content names as a busy site has them, in CP932: pages, dated articles with Japanese names,
// images, and query strings that make most of them distinct.
std::vector<std::string> MakeNames(std::size_t count) {
  // 日記 (diary), 写真 (photos), 検索 (search), 東京 (Tokyo).
  static const char* const kWords[] = {"news",
                                       "blog",
                                       "item",
                                       "\x93\xfa\x8b\x4c",
                                       "\x8e\xca\x90\x5e",
                                       "\x8c\x9f\x8d\xf5",
                                       "\x93\x8c\x8b\x9e",
                                       "archive"};
  std::mt19937 random(20000616);
  const auto word = [&] { return std::string(kWords[random() % std::size(kWords)]); };
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    switch (random() % 4) {
      case 0:
        names.push_back("/cgi-bin/search.cgi?q=" + word() + "&page=" + n);
        break;
      case 1:
        names.push_back("/" + word() + "/2000/06/" + word() + n + ".html");
        break;
      case 2:
        names.push_back("/images/" + word() + "/" + n + ".png");
        break;
      default:
        names.push_back("/" + word() + "/" + n + "/index.html");
    }
  }
  return names;
}

class ListedEngine : public AnalysisEngine {
 public:
  explicit ListedEngine(std::vector<std::string> names) : names_(std::move(names)) {}
  RunResult Run(const RunInputs&) override { return {}; }
  CatalogueResult Catalogue(const RunSetup&) override { return {names_}; }

 private:
  std::vector<std::string> names_;
};

class Silent : public MessagePresenter, public FileDialog, public ReportOpener {
 public:
  void Show(QWidget*, const QString&) override {}
  QString ShowOpen(QWidget*, const QList<FileFilter>&, const QString& proposed, FileUse) override {
    return proposed;
  }
  void Open(const std::string&, QObject&, std::function<void()>) override {}
};

// One window for all the runs, shown as the user sees it.
struct Window {
  explicit Window(std::size_t names)
      : engine(MakeNames(names)), form(silent, silent, silent, engine) {
    form.show();
    QApplication::processEvents();
  }
  Silent silent;
  ListedEngine engine;
  MainWindow form;
  QComboBox* Combo1() { return form.findChild<QComboBox*>("Combo1"); }
};

void BM_CatalogueIntoCombo1(benchmark::State& state) {
  Window window(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    window.form.PickTarget();
    if (window.Combo1()->count() != state.range(0)) state.SkipWithError("the box was not filled");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CatalogueIntoCombo1)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OpenCombo1ListOfTheCatalogue(benchmark::State& state) {
  Window window(static_cast<std::size_t>(state.range(0)));
  window.form.PickTarget();
  for (auto _ : state) {
    window.Combo1()->showPopup();
    QApplication::processEvents();
    window.Combo1()->hidePopup();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_OpenCombo1ListOfTheCatalogue)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kerno

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
