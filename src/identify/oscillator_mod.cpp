// Mod of an oscillator: each divisor of the period compared with the eight
// images of generation 0, as lists of live cells moved to the origin.
#include "identify/oscillator_mod.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "analysis/cycle_stats.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"

namespace cyclomat {

namespace {

using Cells = std::vector<std::pair<int, int>>;  // (row, column), sorted

// The eight symmetries of the square as matrices acting on (row, column).
struct Symmetry {
  int rr, rc, cr, cc;
};

constexpr Symmetry kSymmetries[8] = {
    {1, 0, 0, 1},  {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0},
    {-1, 0, 0, 1}, {1, 0, 0, -1}, {0, 1, 1, 0},   {0, -1, -1, 0},
};

// Moves the cells so that their smallest row and column are 0, then sorts them.
void normalise(Cells* cells) {
  int minRow = cells->front().first;
  int minColumn = cells->front().second;
  for (const auto& cell : *cells) {
    minRow = std::min(minRow, cell.first);
    minColumn = std::min(minColumn, cell.second);
  }
  for (auto& cell : *cells) cell = {cell.first - minRow, cell.second - minColumn};
  std::sort(cells->begin(), cells->end());
}

// The live cells of one generation within the cycle's box, row by row.
Cells liveCells(int generation) {
  const CycleStats& stats = gCycleStats;
  Cells cells;
  for (int row = stats.minRow; row <= stats.maxRow; ++row) {
    for (int column = stats.minColumn; column <= stats.maxColumn; ++column) {
      if (cellAlive(generation, row * gGrid.width + column)) cells.push_back({row, column});
    }
  }
  if (!cells.empty()) normalise(&cells);
  return cells;
}

Cells transformed(const Cells& cells, const Symmetry& s) {
  Cells image;
  image.reserve(cells.size());
  for (const auto& cell : cells) {
    image.push_back({s.rr * cell.first + s.rc * cell.second, s.cr * cell.first + s.cc * cell.second});
  }
  normalise(&image);
  return image;
}

}  // namespace

int computeMod() {
  const int period = gPeriod;
  if (period < 1) return 0;
  std::vector<Cells> images;  // generation 0 under each symmetry, made when first needed
  for (int m = 1; m < period; ++m) {
    if (period % m != 0 || gPopulation[m] != gPopulation[0]) continue;
    if (images.empty()) {
      Cells start = liveCells(0);
      for (const Symmetry& s : kSymmetries) images.push_back(transformed(start, s));
    }
    Cells cells = liveCells(m);
    for (const Cells& image : images) {
      if (image == cells) return m;
    }
  }
  return period;
}

}  // namespace cyclomat
