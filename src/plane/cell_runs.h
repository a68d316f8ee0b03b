// Cell runs: the live cells of a generation on the plane as runs of a row,
// sorted, with their boxes and their overlay. The split compares and stores
// generations in this form, since it shifts by any distance.
#pragma once

#include <cstdint>
#include <vector>

#include "plane/sparse_life.h"

namespace cyclomat {

// Cells x0 ... x1 of row y.
struct CellRun {
  int64_t y;
  int64_t x0;
  int64_t x1;
};

inline bool operator==(const CellRun& a, const CellRun& b) { return a.y == b.y && a.x0 == b.x0 && a.x1 == b.x1; }

inline bool runBefore(const CellRun& a, const CellRun& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; }

// A rectangle of cells, inclusive; kNoBox holds none.
struct CellBox {
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
};

constexpr CellBox kNoBox = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};

inline void addToBox(CellBox* box, const CellRun& run) {
  if (run.x0 < box->left) box->left = run.x0;
  if (run.x1 > box->right) box->right = run.x1;
  if (run.y < box->top) box->top = run.y;
  if (run.y > box->bottom) box->bottom = run.y;
}

inline void addToBox(CellBox* box, const CellBox& other) {
  if (other.left < box->left) box->left = other.left;
  if (other.right > box->right) box->right = other.right;
  if (other.top < box->top) box->top = other.top;
  if (other.bottom > box->bottom) box->bottom = other.bottom;
}

// True when a cell of one box lies within Chebyshev distance 2 of a cell of
// the other; never for an empty box.
inline bool boxesNear(const CellBox& a, const CellBox& b) {
  return a.left <= b.right + 2 && b.left <= a.right + 2 && a.top <= b.bottom + 2 && b.top <= a.bottom + 2;
}

// Runs sorted by (y, x0) that neither overlap nor touch within a row, the
// form every list of runs here has.

// The runs of rows sorted by (y, x), each (y, x) once.
std::vector<CellRun> runsOfRows(const std::vector<SparseRow>& rows);

// The runs of the world's current generation.
void worldRuns(const SparseWorld& world, std::vector<TileImage>* tileScratch, std::vector<CellRun>* runs);

// Appends `runs` moved by (dx, dy) to `out`.
void appendShifted(const std::vector<CellRun>& runs, size_t begin, size_t end, int64_t dx, int64_t dy,
                   std::vector<CellRun>* out);

// True when runs a (box boxA) are runs b (box boxB) moved by some shift.
bool sameUpToShift(const CellRun* a, size_t countA, const CellBox& boxA, const CellRun* b, size_t countB,
                   const CellBox& boxB);

// Sorts runs of any order, overlapping or touching, into the form above.
void normaliseRuns(std::vector<CellRun>* runs);

// The same for runs already in order: those that overlap or touch joined.
void joinSortedRuns(std::vector<CellRun>* runs);

}  // namespace cyclomat
