// Run seam: the two lone generations painted into small bit grids over the
// cells that see both, and the rule applied there to their overlay.
#include "plane/run_seam.h"

#include <algorithm>

namespace cyclomat {

namespace {

// Box edges are inclusive on all four sides, so growing by 1 adds a full ring: columns 3 to 5
// become 2 to 6.
CellBox grown(const CellBox& box, int64_t by) {
  return {box.left - by, box.top - by, box.right + by, box.bottom + by};
}

void resetGrid(SeamGrid* grid, const CellBox& area) {
  grid->left = area.left;
  grid->top = area.top;
  grid->width = area.right - area.left + 1;
  grid->height = area.bottom - area.top + 1;
  // Rounded up to whole words: 64 columns take one word, 65 take two, and the bits past the width
  // are padding.
  grid->words = static_cast<int>((grid->width + 63) / 64);
  grid->bits.assign(static_cast<size_t>(grid->words * grid->height), 0);
}

// Sets columns from..to, both inclusive, with 0 <= from <= to: 60 to 66 sets bits 60-63 of word 0
// and bits 0-2 of word 1.
void setBits(uint64_t* row, int64_t from, int64_t to) {
  for (int64_t w = from >> 6; w <= to >> 6; ++w) {
    int low = w == from >> 6 ? static_cast<int>(from & 63) : 0;
    int high = w == to >> 6 ? static_cast<int>(to & 63) : 63;
    // A shift by 64 is undefined, so a mask reaching bit 63 is made without one.
    uint64_t mask = (high == 63 ? ~0ULL : (1ULL << (high + 1)) - 1) & ~((1ULL << low) - 1);
    row[w] |= mask;
  }
}

// Paints the cells of a generation that fall inside the grid.
void paint(SeamGrid* grid, const LoneGeneration& generation) {
  const int64_t right = grid->left + grid->width - 1;
  const int64_t bottom = grid->top + grid->height - 1;
  // Runs keep their own coordinates and the generation's offset is added on reading, so the search
  // subtracts dy from the grid's top. It relies on the runs being sorted by y.
  const CellRun* run = std::lower_bound(generation.begin, generation.end, grid->top - generation.dy,
                                        [](const CellRun& r, int64_t y) { return r.y < y; });
  for (; run != generation.end && run->y + generation.dy <= bottom; ++run) {
    int64_t x0 = std::max(run->x0 + generation.dx, grid->left);
    int64_t x1 = std::min(run->x1 + generation.dx, right);
    if (x0 > x1) continue;
    setBits(&grid->bits[static_cast<size_t>((run->y + generation.dy - grid->top) * grid->words)], x0 - grid->left,
            x1 - grid->left);
  }
}

bool bitAt(const SeamGrid& grid, int64_t column, int64_t row) {
  return (grid.bits[static_cast<size_t>(row * grid.words + (column >> 6))] >> (column & 63) & 1) != 0;
}

// The cells of word w of a row that have a live cell of the row beside or on them.
uint64_t spread(const SeamGrid& grid, int64_t row, int w) {
  const uint64_t* bits = &grid.bits[static_cast<size_t>(row * grid.words)];
  uint64_t c = bits[w];
  // Bit 0 is the leftmost column, so a left shift moves cells east; a live cell in column 63
  // reaches column 64 through the carry from word w - 1.
  uint64_t west = (c << 1) | (w > 0 ? bits[w - 1] >> 63 : 0);
  uint64_t east = (c >> 1) | (w + 1 < grid.words ? bits[w + 1] << 63 : 0);
  return c | west | east;
}

// The box of the cells that see cells of both generations, within `seam`:
// each such cell lies within distance 1 of a run of each, so it is where two
// runs, each grown by 1, overlap. kNoBox when no run of one comes within
// distance 2 of a run of the other, which for most generations of a ship
// passing through the other's box is found from the runs alone, without the
// painting of the box. One sweep: for each of the five rows around a run of
// the one, a cursor into the other's runs that only moves on.
CellBox bothSeen(const LoneGeneration& a, const LoneGeneration& b, const CellBox& seam) {
  const bool aFewer = a.end - a.begin <= b.end - b.begin;
  const LoneGeneration& few = aFewer ? a : b;
  const LoneGeneration& many = aFewer ? b : a;
  CellBox box = kNoBox;
  const CellRun* run = std::lower_bound(few.begin, few.end, seam.top - 1 - few.dy,
                                        [](const CellRun& r, int64_t y) { return r.y < y; });
  const CellRun* manyFrom = std::lower_bound(many.begin, many.end, seam.top - 3 - many.dy,
                                             [](const CellRun& r, int64_t y) { return r.y < y; });
  const CellRun* cursor[5] = {manyFrom, manyFrom, manyFrom, manyFrom, manyFrom};
  for (; run != few.end && run->y + few.dy <= seam.bottom + 1; ++run) {
    const int64_t y = run->y + few.dy;
    const int64_t x0 = run->x0 + few.dx;
    const int64_t x1 = run->x1 + few.dx;
    if (x1 < seam.left - 1 || x0 > seam.right + 1) continue;
    for (int d = 0; d < 5; ++d) {
      // The first run of row `other` that reaches column x0 - 2, or later.
      const int64_t other = y - 2 + d;
      const CellRun*& near = cursor[d];
      while (near != many.end && (near->y + many.dy < other ||
                                  (near->y + many.dy == other && near->x1 + many.dx < x0 - 2))) {
        ++near;
      }
      for (const CellRun* at = near; at != many.end && at->y + many.dy == other && at->x0 + many.dx <= x1 + 2;
           ++at) {
        // The overlap of the two runs grown by 1, within the seam.
        addToBox(&box, CellBox{std::max({x0, at->x0 + many.dx, seam.left + 1}) - 1,
                               std::max({y, other, seam.top + 1}) - 1,
                               std::min({x1, at->x1 + many.dx, seam.right - 1}) + 1,
                               std::min({y, other, seam.bottom - 1}) + 1});
      }
    }
  }
  return box;
}

}  // namespace

bool seamDiffers(const LoneRun& a, const LoneRun& b, int64_t g, const SparseRule& rule, SeamScratch* scratch) {
  const CellBox boxA = grown(loneRunBox(a, g - 1), 1);
  const CellBox boxB = grown(loneRunBox(b, g - 1), 1);
  // The cells that may see both, and the ring of their neighbours.
  const CellBox seam = {std::max(boxA.left, boxB.left), std::max(boxA.top, boxB.top),
                        std::min(boxA.right, boxB.right), std::min(boxA.bottom, boxB.bottom)};
  if (seam.left > seam.right || seam.top > seam.bottom) return false;
  const CellBox seen = bothSeen(loneRunGeneration(a, g - 1), loneRunGeneration(b, g - 1), seam);
  if (seen.left > seen.right || seen.top > seen.bottom) return false;
  const CellBox area = grown(seen, 1);
  resetGrid(&scratch->a, area);
  resetGrid(&scratch->b, area);
  resetGrid(&scratch->next, area);
  paint(&scratch->a, loneRunGeneration(a, g - 1));
  paint(&scratch->b, loneRunGeneration(b, g - 1));
  paint(&scratch->next, loneRunGeneration(a, g));
  paint(&scratch->next, loneRunGeneration(b, g));
  const SeamGrid& gridA = scratch->a;
  const SeamGrid& gridB = scratch->b;
  for (int64_t r = 1; r + 1 < gridA.height; ++r) {
    for (int w = 0; w < gridA.words; ++w) {
      uint64_t both = (spread(gridA, r - 1, w) | spread(gridA, r, w) | spread(gridA, r + 1, w)) &
                      (spread(gridB, r - 1, w) | spread(gridB, r, w) | spread(gridB, r + 1, w));
      while (both != 0) {
        const int64_t column = static_cast<int64_t>(w) * 64 + __builtin_ctzll(both);
        both &= both - 1;
        if (column < 1 || column + 1 >= gridA.width) continue;
        int configuration = 0;
        for (int64_t y = r - 1; y <= r + 1; ++y) {
          for (int64_t x = column - 1; x <= column + 1; ++x) {
            configuration = configuration * 2 + (bitAt(gridA, x, y) || bitAt(gridB, x, y) ? 1 : 0);
          }
        }
        const bool joint = nextStateOf(rule, configuration);
        if (joint != bitAt(scratch->next, column, r)) return true;
      }
    }
  }
  return false;
}

}  // namespace cyclomat
