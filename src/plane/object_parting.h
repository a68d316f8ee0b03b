// Object parting: the finest grouping of one object's generation-0 clusters
// whose groups, each run alone, laid over each other, give the object's run.
#pragma once

#include <cstdint>
#include <vector>

#include "plane/collection_file.h"
#include "plane/sparse_life.h"

namespace cyclomat {

// Parts an object given as its generation-0 components (each in reading
// order: cells that touch, diagonally included) under `rule`:
// - components whose joint generation 1 differs from the overlay of theirs
//   start as one group; two groups whose lone runs come within distance 2
//   in the same generation are run together over their horizon (`horizon`
//   generations, or the lcm of their periods when both are still lifes or
//   oscillators), and where that run first differs from the overlay of
//   their lone runs is noted;
// - in each round the pairs that differ earliest, all of them, merge, and
//   the merged groups are run again, until no two groups differ; a group
//   without a cycle and the dying groups it makes again, moved, merge too;
// - the object's own run must then equal the overlay of its groups' runs
//   (over the horizon, and for ever where every group oscillates), and the
//   parting must take no cycle apart: every group has a cycle from
//   generation 0, or the object has none within the horizon;
// - dying groups within distance 2 of each other (a label's letters) stay
//   one part.
// So pieces that never interact are parts of their own whatever their
// distance and whatever each does alone. The parting is given up, and the
// object stays one record, only when the whole object grows without end
// (seen once a piece's lone run grows), or when the runs its pieces keep
// outgrow `keptMost` runs (what the worker's memory allows it).
enum class PartingEnd {
  kParted,           // two or more groups, in `groups`
  kOneGroup,         // its pieces need each other (or it is one piece)
  kGrowsWithoutEnd,  // given up: it grows without end
  kTooLarge,         // given up: its pieces' runs outgrew the memory allowed
};

// The groups' cells come each in reading order.
PartingEnd partObject(const std::vector<std::vector<CellPosition>>& components, const SparseRule& rule, int horizon,
                      int64_t keptMost, std::vector<std::vector<CellPosition>>* groups);

}  // namespace cyclomat
