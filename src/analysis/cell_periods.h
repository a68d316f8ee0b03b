// Cell periods: the own period of every active cell, and how many cells have each.
#pragma once

#include <cstdint>

namespace cyclomat {

extern uint16_t* gCellPeriodMap;  // one per grid cell: 0 never alive, else a divisor of P
extern int* gPeriodHistogram;     // P + 1 counts, by period; entry 0 stays 0

// Lowers the map entry of every active cell to its least period, then fills
// the histogram, maxCellPeriod and rotorCells. Needs collectCycleStats first.
void classifyCellPeriods();

// The same in parts, for a caller that goes over the cells in ranges of its
// own: beginCellPeriods, classifyCellWords on every range of whole words
// (8 cells each) by any worker of a loop, then endCellPeriods (the cells past
// the last whole word, the histogram and the figures).
void beginCellPeriods();
void classifyCellWords(int firstWord, int endWord, int worker);
void endCellPeriods();

}  // namespace cyclomat
