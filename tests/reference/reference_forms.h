// Reference forms: the plain per-cell step, comparison, period search and cycle
// analysis, kept beside the fast forms so that tests and benchmarks can check
// and time the fast ones against them. They work on the same module state
// (grid, store, neighbour sums, rule tables, period, population, heat, cycle
// statistics, cell period map and histogram) and give the same results.
#pragma once

namespace cyclomat_reference {

// One generation dst from generation src, cell by cell: scatter the neighbour
// counts of every live interior cell, then apply the rule table to each
// interior cell and set its usage flag.
void stepGenerationReference(int src, int dst);

// 1 when generations a and b agree in every cell, border included.
int sameGenerationReference(int a, int b);

// The least k in 1 ... 1200 for which generation k equals generation 0, or 0;
// steps into slots 1 and 2 alternately.
int findPeriodReference();

// Reserves generations 0 ... period - 1 and computes them from generation 0.
// Returns 0 when the planes could not be allocated.
int computeCycleReference(int period);

// Population, heat, cycle statistics and the cell period map set to P or 0.
// Returns 0 (the empty result) when generation 0 has no live cell.
int collectCycleStatsReference();

// Least period of every active cell, the histogram, maxCellPeriod and rotorCells.
void classifyCellPeriodsReference();

// collectCycleStatsReference, then classifyCellPeriodsReference.
int analyseCycleReference();

}  // namespace cyclomat_reference
