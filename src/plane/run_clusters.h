// Run clusters: the runs of cells of a generation grouped by the split's
// distance rule, two cells at Chebyshev distance 2 or less (sharing a
// neighbour) in one group.
#pragma once

#include <vector>

#include "plane/cell_runs.h"

namespace cyclomat {

// Labels 0, 1, ... for the groups of the runs (sorted by (y, x0), not
// touching within a row), numbered in run order; `count` is their number.
std::vector<int> labelRuns(const std::vector<CellRun>& runs, int* count);

}  // namespace cyclomat
