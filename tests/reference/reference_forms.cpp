// Reference forms: one bit test, one counter and one table look-up per cell,
// in flat-index order, exactly as the engine and the analysis are defined.
#include "reference/reference_forms.h"

#include <cstdint>
#include <cstring>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "engine/generation_step.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"
#include "pattern/rule_table.h"

namespace cyclomat_reference {

using namespace cyclomat;

// Two passes through the shared gNeighbourSums: the first reads only src, the second writes only
// dst. Both skip the border, so the neighbour indices stay inside the grid and the border cells of
// dst keep what they held.
void stepGenerationReference(int src, int dst) {
  const int width = gGrid.width;
  const int height = gGrid.height;
  uint8_t* sums = gNeighbourSums;
  memset(sums, 0, static_cast<size_t>(gGrid.cellCount));

  // Every live interior cell of src adds 1 to its eight neighbours and 9 to
  // itself, so an interior counter ends as that cell's neighbour sum.
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      int i = y * width + x;
      if (!cellAlive(src, i)) continue;
      uint8_t* above = sums + i - width;
      uint8_t* below = sums + i + width;
      ++above[-1];
      ++above[0];
      ++above[1];
      ++sums[i - 1];
      // The 9 keeps live and dead cells apart: a live cell with 3 neighbours ends at 12, a dead
      // one at 3, and the largest sum is 9 + 8 = 17.
      sums[i] = static_cast<uint8_t>(sums[i] + 9);
      ++sums[i + 1];
      ++below[-1];
      ++below[0];
      ++below[1];
    }
  }

  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      int i = y * width + x;
      int s = sums[i];
      gRuleUsage.flags[s] = 1;
      setCell(dst, i, gRuleTable.entries[s]);
    }
  }
}

int sameGenerationReference(int a, int b) {
  for (int i = 0; i < gGrid.cellCount; ++i) {
    if (cellAlive(a, i) != cellAlive(b, i)) return 0;
  }
  return 1;
}

int findPeriodReference() {
  for (int i = 0; i < kMaxGenerations; ++i) {
    // Steps run 0 to 1, 1 to 2, 2 to 1, 1 to 2 and so on. Slot 0 is never a target, so generation
    // 0 stays intact for the comparison, and target holds generation i + 1.
    int source = i == 0 ? 0 : (i % 2 == 1 ? 1 : 2);
    int target = i % 2 == 0 ? 1 : 2;
    stepGenerationReference(source, target);
    if (sameGenerationReference(0, target)) return i + 1;
  }
  return 0;
}

int computeCycleReference(int period) {
  if (!reserveGenerations(period)) return 0;
  for (int i = 0; i + 1 < period; ++i) stepGenerationReference(i, i + 1);
  return 1;
}

int collectCycleStatsReference() {
  const int period = gPeriod;
  const int width = gGrid.width;
  const int height = gGrid.height;
  CycleStats& stats = gCycleStats;
  for (int k = 0; k < period; ++k) {
    gPopulation[k] = 0;
    gHeat[k] = 0;
  }
  // The box starts inside out, so the first live cell sets all four sides.
  stats.minColumn = width - 1;
  stats.maxColumn = 0;
  stats.minRow = height - 1;
  stats.maxRow = 0;
  stats.activeCells = 0;

  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int i = y * width + x;
      bool everAlive = false;
      for (int k = 0; k < period; ++k) {
        int a = cellAlive(k, i);
        // The last generation is compared with generation 0, which closes the cycle; with period 1
        // a cell meets itself and the heat is 0.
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
      }
      gCellPeriodMap[i] = static_cast<uint16_t>(everAlive ? period : 0);
      if (everAlive) ++stats.activeCells;
    }
  }
  // Only generation 0 decides emptiness; the arrays and the box are already overwritten by then,
  // but summariseCycle is not run.
  if (gPopulation[0] < 1) return 0;

  summariseCycle();
  return 1;
}

void classifyCellPeriodsReference() {
  const int period = gPeriod;
  const int cellCount = gGrid.cellCount;
  // Divisors rise and a cell that got a smaller one no longer equals period, so the first match is
  // the least. Cells matching none keep period.
  for (int d = 1; d <= period / 2; ++d) {
    if (period % d != 0) continue;
    for (int i = 0; i < cellCount; ++i) {
      if (gCellPeriodMap[i] != period) continue;
      bool repeats = true;
      // No wrap-around is needed because d divides period: for 6 and d = 2, the pairs 0-2, 2-4 and
      // 1-3, 3-5 already tie each phase together.
      for (int s = 0; s + d < period && repeats; ++s) {
        repeats = cellAlive(s, i) == cellAlive(s + d, i);
      }
      if (repeats) gCellPeriodMap[i] = static_cast<uint16_t>(d);
    }
  }
  for (int p = 0; p <= period; ++p) gPeriodHistogram[p] = 0;
  for (int i = 0; i < cellCount; ++i) {
    if (gCellPeriodMap[i] != 0) ++gPeriodHistogram[gCellPeriodMap[i]];
  }
  gCycleStats.maxCellPeriod = 0;
  for (int p = 1; p <= period; ++p) {
    if (gPeriodHistogram[p] != 0) gCycleStats.maxCellPeriod = p;
  }
  gCycleStats.rotorCells = gCycleStats.activeCells - gPeriodHistogram[1];
}

int analyseCycleReference() {
  // Classification needs the map of period or 0 and the activeCells count that this call leaves.
  if (!collectCycleStatsReference()) return 0;
  classifyCellPeriodsReference();
  return 1;
}

}  // namespace cyclomat_reference
