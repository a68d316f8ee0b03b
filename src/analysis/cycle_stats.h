// Cycle statistics: population, heat, bounding box and active cells of the
// cycle held in generations 0 ... P - 1 of the store.
#pragma once

#include <cstdint>

namespace cyclomat {

struct CycleStats {
  int populationMin;
  int populationMax;
  double populationAverage;
  int heatMin;
  int heatMax;
  double heatAverage;
  // Inclusive bounding box, in grid coordinates, of every live cell of every
  // generation of the cycle.
  int minColumn;
  int maxColumn;
  int minRow;
  int maxRow;
  int activeCells;    // alive in at least one generation
  int rotorCells;     // active but not alive in every generation
  int maxCellPeriod;  // largest own period of a cell
};

extern CycleStats gCycleStats;
extern int* gPopulation;  // P entries: live cells of generation k
extern int* gHeat;        // P entries: cells that change from k to (k + 1) mod P

// Fills population, heat and the cycle statistics, and sets the cell period
// map to P for active cells and 0 elsewhere. Returns 0 (the empty result)
// when generation 0 has no live cell, 1 otherwise.
int collectCycleStats();

// The minima, maxima and averages of population and heat, from the arrays.
void summariseCycle();

// collectCycleStats, then classifyCellPeriods. Returns 0 for the empty result.
int analyseCycle();

}  // namespace cyclomat
