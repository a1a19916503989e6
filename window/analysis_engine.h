#pragma once

#include "engine/run_inputs.h"
#include "engine/run_results.h"

namespace kerno {

// The window's way into the engine, so that tests can hold a run at a point of their choosing.
// Both calls run on a worker thread while the window waits.
class AnalysisEngine {
 public:
  virtual ~AnalysisEngine() = default;
  virtual RunResult Run(const RunInputs& inputs) = 0;
  virtual CatalogueResult Catalogue(const RunSetup& setup) = 0;
};

// Calls the engine itself.
class DirectEngine : public AnalysisEngine {
 public:
  RunResult Run(const RunInputs& inputs) override;
  CatalogueResult Catalogue(const RunSetup& setup) override;
};

}  // namespace kerno
