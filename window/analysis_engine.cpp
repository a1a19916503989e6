#include "analysis_engine.h"

#include "run_command.h"

namespace kerno {

RunResult DirectEngine::Run(const RunInputs& inputs) {
  return RunAnalysis(inputs);
}

CatalogueResult DirectEngine::Catalogue(const CatalogueInputs& inputs) {
  return RunCatalogue(inputs);
}

}  // namespace kerno
