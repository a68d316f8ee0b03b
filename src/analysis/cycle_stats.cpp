// Cycle statistics: one pass over the grid, each cell through the whole cycle.
#include "analysis/cycle_stats.h"

#include "analysis/cell_periods.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"

namespace cyclomat {

CycleStats gCycleStats;
int* gPopulation = nullptr;
int* gHeat = nullptr;

int collectCycleStats() {
  const int period = gPeriod;
  const int width = gGrid.width;
  const int height = gGrid.height;
  CycleStats& stats = gCycleStats;
  for (int k = 0; k < period; ++k) {
    gPopulation[k] = 0;
    gHeat[k] = 0;
  }
  stats.minColumn = width - 1;
  stats.maxColumn = 0;
  stats.minRow = height - 1;
  stats.maxRow = 0;
  stats.activeCells = 0;

  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int i = y * width + x;
      bool everAlive = false;
      // a is the cell in generation k, b in generation (k + 1) mod P.
      int a = cellAlive(0, i);
      for (int k = 0; k < period; ++k) {
        int b = cellAlive(k + 1 < period ? k + 1 : 0, i);
        if (a) {
          ++gPopulation[k];
          everAlive = true;
          if (x < stats.minColumn) stats.minColumn = x;
          if (x > stats.maxColumn) stats.maxColumn = x;
          if (y < stats.minRow) stats.minRow = y;
          if (y > stats.maxRow) stats.maxRow = y;
        }
        if (a != b) ++gHeat[k];
        a = b;
      }
      if (everAlive) {
        gCellPeriodMap[i] = static_cast<uint16_t>(period);
        ++stats.activeCells;
      } else {
        gCellPeriodMap[i] = 0;
      }
    }
  }
  if (gPopulation[0] < 1) return 0;

  stats.populationMin = stats.populationMax = gPopulation[0];
  stats.heatMin = stats.heatMax = gHeat[0];
  // 64-bit sums: a full grid over 1200 generations passes 2^31 cells.
  int64_t populationSum = 0;
  int64_t heatSum = 0;
  for (int k = 0; k < period; ++k) {
    populationSum += gPopulation[k];
    heatSum += gHeat[k];
    if (gPopulation[k] < stats.populationMin) stats.populationMin = gPopulation[k];
    if (gPopulation[k] > stats.populationMax) stats.populationMax = gPopulation[k];
    if (gHeat[k] < stats.heatMin) stats.heatMin = gHeat[k];
    if (gHeat[k] > stats.heatMax) stats.heatMax = gHeat[k];
  }
  stats.populationAverage = static_cast<double>(populationSum) / period;
  stats.heatAverage = static_cast<double>(heatSum) / period;
  return 1;
}

int analyseCycle() {
  if (!collectCycleStats()) return 0;
  classifyCellPeriods();
  return 1;
}

}  // namespace cyclomat
