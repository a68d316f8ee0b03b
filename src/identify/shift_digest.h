// Shift digest: a digest of a set of live cells that moves with them, so that
// two generations equal up to a translation have the same digest once each
// is taken relative to its bounding box.
//
// A cell (x, y) counts as X^(x + K y) in GF(2^64) (X the generator of
// GF(2)[X] / (X^64 + X^4 + X^3 + X + 1), K = 2^32 + 1), and a set as the sum
// of its cells: moving the set by (dx, dy) multiplies its digest by
// X^(dx + K dy). Sums are exclusive ors.
#pragma once

#include <cstdint>

namespace cyclomat {

// The factor of a tile's corner (64 tx, 64 ty), for tileDigest.
uint64_t tilePlace(int32_t tx, int32_t ty);

// What one pass over a tile's 64 rows gives (bit j of row r the cell
// (64 tx + j, 64 ty + r)): its digest, `place` being its tilePlace, its
// population, the OR of its rows and its first and last live row.
struct TileSummary {
  uint64_t digest;
  uint64_t population;
  uint64_t columns;
  int firstRow;
  int lastRow;
};

void summariseTile(const uint64_t* rows, uint64_t place, TileSummary* summary);

// A digest moved so that (minX, minY) goes to the origin.
uint64_t movedToOrigin(uint64_t digest, int64_t minX, int64_t minY);

}  // namespace cyclomat
