/*
 * Forwards both calls unchanged to the engine's entry points and returns their results.
 */
#include "window/analysis_engine.h"

#include "engine/entry_points.h"

namespace kerno {

RunResult DirectEngine::Run(const RunInputs& inputs) {
  return RunAnalysis(inputs);
}

CatalogueResult DirectEngine::Catalogue(const RunSetup& setup) {
  return RunCatalogue(setup);
}

}  // namespace kerno
