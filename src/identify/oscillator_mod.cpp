// Mod: each divisor of the period compared with the eight images of
// generation 0, as lists of live cells moved to the origin.
#include "identify/oscillator_mod.h"

#include <algorithm>

#include "analysis/cycle_stats.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"

namespace cyclomat {

namespace {

// Each symmetry as a matrix acting on (x, y): x' = xx x + xy y, y' = yx x + yy y.
struct Symmetry {
  int xx, xy, yx, yy;
};

constexpr Symmetry kSymmetries[kTransformCount] = {
    {1, 0, 0, 1},  {-1, 0, 0, -1}, {0, -1, 1, 0}, {0, 1, -1, 0},
    {-1, 0, 0, 1}, {1, 0, 0, -1},  {0, 1, 1, 0},  {0, -1, -1, 0},
};

constexpr const char* kTransformNames[kTransformCount] = {
    "identity", "rot180", "rot90", "rot270", "flip_x", "flip_y", "flip_diagonal", "flip_antidiagonal",
};

// The live cells of one generation of the store within the cycle's box.
ModCells liveCells(int generation) {
  const CycleStats& stats = gCycleStats;
  ModCells cells;
  for (int row = stats.minRow; row <= stats.maxRow; ++row) {
    for (int column = stats.minColumn; column <= stats.maxColumn; ++column) {
      if (cellAlive(generation, row * gGrid.width + column)) cells.push_back({row, column});
    }
  }
  normaliseModCells(&cells);
  return cells;
}

}  // namespace

const char* modTransformName(int transform) { return kTransformNames[transform]; }

void normaliseModCells(ModCells* cells) {
  if (cells->empty()) return;
  int64_t minY = cells->front().first;
  int64_t minX = cells->front().second;
  for (const auto& cell : *cells) {
    minY = std::min(minY, cell.first);
    minX = std::min(minX, cell.second);
  }
  for (auto& cell : *cells) cell = {cell.first - minY, cell.second - minX};
  if (!std::is_sorted(cells->begin(), cells->end())) std::sort(cells->begin(), cells->end());
}

void prepareModImages(const ModCells& start, ModImages* images) {
  images->images.clear();
  for (const Symmetry& s : kSymmetries) {
    ModCells image;
    image.reserve(start.size());
    for (const auto& cell : start) {
      const int64_t x = cell.second;
      const int64_t y = cell.first;
      image.push_back({s.yx * x + s.yy * y, s.xx * x + s.xy * y});
    }
    normaliseModCells(&image);
    images->images.push_back(std::move(image));
  }
}

int matchingTransform(const ModImages& images, const ModCells& cells) {
  for (int t = 0; t < kTransformCount; ++t) {
    if (images.images[t] == cells) return t;
  }
  return -1;
}

ModResult computeMod() {
  const int period = gPeriod;
  if (period < 1) return {0, kIdentity};
  ModImages images;  // made when first needed
  for (int m = 1; m < period; ++m) {
    if (period % m != 0 || gPopulation[m] != gPopulation[0]) continue;
    if (images.images.empty()) prepareModImages(liveCells(0), &images);
    int transform = matchingTransform(images, liveCells(m));
    if (transform >= 0) return {m, transform};
  }
  return {period, kIdentity};
}

}  // namespace cyclomat
