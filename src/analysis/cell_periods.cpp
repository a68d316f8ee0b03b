// Cell periods: tries each divisor of P up to P / 2, smallest first.
#include "analysis/cell_periods.h"

#include "analysis/cycle_stats.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"

namespace cyclomat {

uint16_t* gCellPeriodMap = nullptr;
int* gPeriodHistogram = nullptr;

namespace {

// 1 when the cell's states repeat after d generations throughout the cycle.
bool repeatsAfter(int index, int d, int period) {
  for (int s = 0; s + d < period; ++s) {
    if (cellAlive(s, index) != cellAlive(s + d, index)) return false;
  }
  return true;
}

}  // namespace

void classifyCellPeriods() {
  const int period = gPeriod;
  const int cellCount = gGrid.cellCount;
  // Every entry is 0 or P on entry; a cell still at P has no smaller period yet.
  for (int d = 1; d <= period / 2; ++d) {
    if (period % d != 0) continue;
    for (int i = 0; i < cellCount; ++i) {
      if (gCellPeriodMap[i] != period) continue;
      if (repeatsAfter(i, d, period)) gCellPeriodMap[i] = static_cast<uint16_t>(d);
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

}  // namespace cyclomat
