// Cell periods: the own period of every active cell, and how many cells have each.
#pragma once

#include <cstdint>

namespace cyclomat {

extern uint16_t* gCellPeriodMap;  // one per grid cell: 0 never alive, else a divisor of P
extern int* gPeriodHistogram;     // P + 1 counts, by period; entry 0 stays 0

// Lowers the map entry of every active cell to its least period, then fills
// the histogram, maxCellPeriod and rotorCells. Needs collectCycleStats first.
void classifyCellPeriods();

}  // namespace cyclomat
