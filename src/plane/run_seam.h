// Run seam: where the lone runs of two groups meet, whether running them
// together would make a generation other than the two laid over each other.
#pragma once

#include <cstdint>
#include <vector>

#include "plane/lone_run.h"
#include "plane/sparse_life.h"

namespace cyclomat {

// Bits of a small rectangle of the plane, row by row, `words` words a row.
struct SeamGrid {
  int64_t left;
  int64_t top;
  int64_t width;
  int64_t height;
  int words;
  std::vector<uint64_t> bits;
};

struct SeamScratch {
  SeamGrid a;     // generation g - 1 of each
  SeamGrid b;
  SeamGrid next;  // generation g of both
};

// When generation g - 1 of a and b run together is the two laid over each
// other, so is generation g except at cells whose neighbourhood (the cell
// and its 8 neighbours) holds cells of both: true when such a cell, stepped
// from the overlay, is not the overlay's in generation g. Both runs must
// know generation g.
bool seamDiffers(const LoneRun& a, const LoneRun& b, int64_t g, const SparseRule& rule, SeamScratch* scratch);

}  // namespace cyclomat
