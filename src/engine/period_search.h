// Period search: finds the period of the pattern and computes its whole cycle.
#pragma once

namespace cyclomat {

// The period of the current run: 1 ... 1200, or 0 when none was found.
extern int gPeriod;

// Returns the least k in 1 ... 1200 for which generation k equals generation 0,
// or 0 when none does. Works in slots 0, 1 and 2 of the store only.
int findPeriod();

// Reserves generations 0 ... period - 1 and computes 1 ... period - 1 from
// generation 0. Returns 1, or 0 when the planes could not be allocated.
int computeCycle(int period);

}  // namespace cyclomat
