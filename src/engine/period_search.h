// Period search: finds the period of the pattern and computes its whole cycle.
#pragma once

namespace cyclomat {

// The period of the current run: 1 ... 1200, or 0 when none was found.
extern int gPeriod;

// Returns the least k in 1 ... 1200 for which generation k equals generation 0,
// or 0 when none does. Works in slots 0, 1 and 2 of the store only, and leaves
// there, in NeighbourSums and in RuleUsage what stepping generation by
// generation into slots 1 and 2 in turn leaves (it steps packed generations
// in the NeighbourSums buffer meanwhile). With stepState false it leaves only
// RuleUsage so: a run reads neither slots 1 and 2 past its cycle nor the sums,
// and the cycle computation overwrites what it does read.
int findPeriod(bool stepState = true);

// Reserves generations 0 ... period - 1 and computes 1 ... period - 1 from
// generation 0, each plane written once per eight generations. Returns 1, or 0
// when the planes could not be allocated. Leaves NeighbourSums as the step
// from generation period - 2 leaves them (with stepState false, as the packed
// steps' scratch), and RuleUsage as it finds it: the search's steps to
// generation `period` met every sum these steps meet.
int computeCycle(int period, bool stepState = true);

}  // namespace cyclomat
