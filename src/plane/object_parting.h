// Object parting: the finest grouping of one object's generation-0 clusters
// whose groups, each run alone, laid over each other, give the object's run.
#pragma once

#include <vector>

#include "plane/collection_file.h"
#include "plane/sparse_life.h"

namespace cyclomat {

// Parts an object given as its generation-0 components (each in reading
// order: cells that touch, diagonally included, each component at Chebyshev
// distance 2 or more from the others) under `rule`:
// - the clusters within distance 2 of each other start as one group, as
//   they nearly always meet; two groups whose lone runs come within
//   distance 2 in the same generation are run together over their horizon
//   (`horizon` generations, or the lcm of their periods when both are still
//   lifes or oscillators), and where that run first differs from the overlay
//   of their lone runs is noted;
// - in each round the pairs that differ earliest, all of them, merge, and
//   the merged groups are run again, until no two groups differ; a group
//   without a cycle and the dying groups it makes again, moved, merge too;
// - the object's own run must then equal the overlay of its groups' runs
//   (over the horizon, and for ever where every group oscillates), and the
//   parting must take no cycle apart: every group has a cycle from
//   generation 0, or the object has none within the horizon;
// - a group with a cycle (or the whole object, when its clusters stay one
//   group) whose clusters each have a cycle alone is parted again in the
//   same way from its clusters, so that pieces drawn 2 apart that never
//   interact are parts of their own;
// - dying groups within distance 2 of each other (a label's letters) stay
//   one part.
// The parting is given up, and the object stays one record, when a piece of
// it grows without end, when the runs of its pieces outgrow what it may keep
// (a multiple of the object's cells times the horizon), or when it takes
// more work than a share of the object's cells times the horizon (ten
// shares when its box does not keep growing and few groups are left).
enum class PartingEnd {
  kParted,           // two or more groups, in `groups`
  kOneGroup,         // its pieces need each other (or it is one piece)
  kTooMuchWork,      // given up: its pieces kept merging past the work allowed
  kGrowsWithoutEnd,  // given up: it or a piece of it grows without end
  kTooLarge,         // given up: its pieces' runs outgrew what it may keep
};

// The groups' cells come each in reading order.
PartingEnd partObject(const std::vector<std::vector<CellPosition>>& components, const SparseRule& rule, int horizon,
                      std::vector<std::vector<CellPosition>>* groups);

}  // namespace cyclomat
