// Run clusters: the runs of cells of a generation grouped by distance: by
// the split's distance rule, two cells at Chebyshev distance 2 or less
// (sharing a neighbour) in one group, or by touch (distance 1).
#pragma once

#include <cstdint>
#include <vector>

#include "plane/cell_runs.h"

namespace cyclomat {

// Cells at most this far apart may meet: the split's distance rule.
constexpr int64_t kClusterReach = 2;

// Labels 0, 1, ... for the groups of the runs (sorted by (y, x0), not
// touching within a row) whose cells lie within distance `reach` (1 or 2) of
// each other, numbered in run order; `count` is their number.
std::vector<int> labelRuns(const std::vector<CellRun>& runs, int64_t reach, int* count);

// Union-find over `parent` (parent[i] == i at a root): the root of i's set,
// halving the path on the way; and the sets of a and b joined under the
// lower root, so that roots stay the least member of their set.
int findRoot(std::vector<int>* parent, int i);
void joinSets(std::vector<int>* parent, int a, int b);

}  // namespace cyclomat
