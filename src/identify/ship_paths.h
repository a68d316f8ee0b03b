// Ship paths: where a ship, a stream or a resting remainder can be for all
// future generations, as a box moving at a constant velocity, and whether
// two such paths ever come within reach of each other.
#pragma once

#include <cstdint>

#include "plane/cell_runs.h"

namespace cyclomat {

// Every cell of the thing, s >= 0 generations from now, lies in `box`
// moved by s (dx, dy) / period (period 1 and no move for a thing that
// stays).
struct BoxPath {
  CellBox box;
  int64_t dx;
  int64_t dy;
  int64_t period;
};

// The path of a ship whose phases of one period, from now on, lie in
// `periodBox` and which moves by (dx, dy) each period: generation k period
// + j lies in periodBox moved by k (dx, dy), so the box grows by one
// period's move behind the ship.
BoxPath shipPath(const CellBox& periodBox, int64_t dx, int64_t dy, int64_t period);

// The path of something that stays within `box`.
BoxPath restingPath(const CellBox& box);

// True when the two paths, taken at the same moment s, are at Chebyshev
// distance 3 or more for every real s >= 0, so that nothing on one can
// ever act on anything on the other. Decided exactly, in integers.
bool pathsStayApart(const BoxPath& a, const BoxPath& b);

// True when the ship on `path` never comes within distance 2 of anything
// that lies, at any moment, in `trail`'s box moved by u (dx, dy) / period
// for some u >= 0: a trail laid along a line, whenever it is laid.
bool pathClearsTrail(const BoxPath& path, const BoxPath& trail);

}  // namespace cyclomat
