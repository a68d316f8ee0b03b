// Cycle figures: population, heat, box and the neighbour sums and
// configurations used, over one
// period of a cycle run on the plane, in the fixed frame.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/rule_range.h"
#include "pattern/rule_table.h"
#include "plane/sparse_life.h"

namespace cyclomat {

struct CycleFigures {
  int populationMin = 0;
  int populationMax = 0;
  double populationAverage = 0;
  // Cells that change state from one generation to the next, the last
  // generation to the first one moved.
  int heatMin = 0;
  int heatMax = 0;
  double heatAverage = 0;
  // The largest phase's box (the first of equal area from the cycle's first
  // generation), and the box of all phases together.
  int64_t largestWidth = 0;
  int64_t largestHeight = 0;
  int64_t unionWidth = 0;
  int64_t unionHeight = 0;
  RuleUsage usage = {};  // the sums that some cell had in a generation of the period
  ConfigurationUsage configurations = {};  // and the configurations
};

// Gathers the figures phase by phase: addCyclePhase(k, rows) for k = 0 ...
// period, in order, as visitCyclePhases hands them, then finishCycleFigures.
struct CycleFigureSums {
  CycleFigures figures;
  int period = 0;
  int64_t populationSum = 0;
  int64_t heatSum = 0;
  int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  std::vector<SparseRow> previous;
};

void startCycleFigures(int period, CycleFigureSums* sums);
void addCyclePhase(int k, const std::vector<SparseRow>& rows, CycleFigureSums* sums);
CycleFigures finishCycleFigures(const CycleFigureSums& sums);

}  // namespace cyclomat
