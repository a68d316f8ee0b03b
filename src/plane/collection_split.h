// Collection split: cuts the live cells of a collection file into the
// objects that never meet while the collection runs, one record each.
#pragma once

#include <vector>

#include "engine/generation_store.h"
#include "plane/collection_file.h"
#include "plane/object_parting.h"

namespace cyclomat {

struct CollectionObject {
  std::vector<CellPosition> cells;  // generation-0 cells, file coordinates, in reading order
  int x;                            // their bounding box
  int y;
  int width;
  int height;
  PartingEnd parting;  // for an object of several clusters kept whole, why; else kParted or kOneGroup
};

// What the split found: `objects` components of the envelope, of which
// `multiClusterObjects` hold more than one generation-0 cluster, and of those
// `refinedObjects` were parted into `refinedRecords` groups in all; then
// bodies took in `joinedRecords` of the records. The split hands back
// objects - refinedObjects + refinedRecords - joinedRecords objects.
struct SplitSummary {
  int objects;
  int multiClusterObjects;
  int refinedObjects;
  int refinedRecords;
  int joinedRecords;
};

// Splits the generation-0 cells of a collection (each once, in reading order,
// as readCollectionFile gives them), under the rule in gRuleTable, into its
// objects:
// - the collection runs as one pattern on the unbounded plane for `horizon`
//   generations; its envelope is every cell alive in some generation 0 ...
//   horizon;
// - two envelope cells at Chebyshev distance 2 or less (sharing a neighbour)
//   belong to one component, and each component's generation-0 cells form an
//   object;
// - an object whose generation-0 cells form several clusters (cells that
//   touch, diagonally included) is parted into the finest groups of
//   clusters that run alone as they run together, whatever their distance
//   (partObject), when there are two or more;
// - a record without a cycle that makes dying records again, moved by its
//   displacement, takes them in (body_sparks.h), so that a ship or an
//   oscillator drawn with sparks it leaves behind is one record.
// The objects come ordered by the top row of their bounding box, then its
// left column. The rule must have no birth on 0 neighbours (the caller refuses
// such rules). `summary` may be null. The work is shared among `threads`
// threads, 0 meaning one per core.
std::vector<CollectionObject> splitCollection(const std::vector<CellPosition>& cells, SplitSummary* summary,
                                              int threads = 0, int horizon = kMaxGenerations);

}  // namespace cyclomat
