// Cycle figures: each phase's population and box from its rows, its heat
// from the rows that change, and its neighbour sums from a picture of it with
// a margin of one cell.
#include "identify/cycle_figures.h"

#include <algorithm>

#include "identify/plane_cycle.h"

namespace cyclomat {

namespace {

// Cells alive in one of the two generations and not in the other; both
// lists sorted by row, then column.
int changedCells(const std::vector<SparseRow>& a, const std::vector<SparseRow>& b) {
  int changed = 0;
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    bool takeA = j == b.size() || (i < a.size() && (a[i].y != b[j].y ? a[i].y < b[j].y : a[i].x < b[j].x));
    bool takeB = i == a.size() || (j < b.size() && (a[i].y != b[j].y ? b[j].y < a[i].y : b[j].x < a[i].x));
    if (takeA) {
      changed += __builtin_popcountll(a[i++].bits);
    } else if (takeB) {
      changed += __builtin_popcountll(b[j++].bits);
    } else {
      changed += __builtin_popcountll(a[i++].bits ^ b[j++].bits);
    }
  }
  return changed;
}

// Marks the neighbour sum of every cell of the phase's box and the ring
// around it (the cells further out have the sum 0, never reported).
void markSums(const std::vector<SparseRow>& rows, const RowsBox& box, RuleUsage* usage) {
  const int64_t width = box.maxX - box.minX + 3;
  const int64_t height = box.maxY - box.minY + 3;
  std::vector<unsigned char> cells(static_cast<size_t>(width * height), 0);
  for (const SparseRow& row : rows) {
    for (uint64_t bits = row.bits; bits != 0; bits &= bits - 1) {
      int64_t x = row.x + __builtin_ctzll(bits) - box.minX + 1;
      cells[static_cast<size_t>((row.y - box.minY + 1) * width + x)] = 1;
    }
  }
  auto at = [&](int64_t x, int64_t y) {
    return x < 0 || y < 0 || x >= width || y >= height ? 0 : cells[static_cast<size_t>(y * width + x)];
  };
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      int n = at(x - 1, y - 1) + at(x, y - 1) + at(x + 1, y - 1) + at(x - 1, y) + at(x + 1, y) + at(x - 1, y + 1) +
              at(x, y + 1) + at(x + 1, y + 1);
      usage->flags[at(x, y) != 0 ? kSurvivalOffset + n : n] = 1;
    }
  }
}

}  // namespace

void startCycleFigures(int period, CycleFigureSums* sums) {
  *sums = CycleFigureSums();
  sums->period = period;
}

void addCyclePhase(int k, const std::vector<SparseRow>& rows, CycleFigureSums* sums) {
  CycleFigures& f = sums->figures;
  if (k > 0) {
    int heat = changedCells(sums->previous, rows);
    f.heatMin = k == 1 ? heat : std::min(f.heatMin, heat);
    f.heatMax = k == 1 ? heat : std::max(f.heatMax, heat);
    sums->heatSum += heat;
  }
  if (k == sums->period) return;
  sums->previous = rows;
  int population = static_cast<int>(populationOfRows(rows));
  f.populationMin = k == 0 ? population : std::min(f.populationMin, population);
  f.populationMax = k == 0 ? population : std::max(f.populationMax, population);
  sums->populationSum += population;
  RowsBox box = boxOfRows(rows);
  int64_t width = box.maxX - box.minX + 1;
  int64_t height = box.maxY - box.minY + 1;
  if (k == 0 || width * height > f.largestWidth * f.largestHeight) {
    f.largestWidth = width;
    f.largestHeight = height;
  }
  sums->minX = k == 0 ? box.minX : std::min(sums->minX, box.minX);
  sums->maxX = k == 0 ? box.maxX : std::max(sums->maxX, box.maxX);
  sums->minY = k == 0 ? box.minY : std::min(sums->minY, box.minY);
  sums->maxY = k == 0 ? box.maxY : std::max(sums->maxY, box.maxY);
  markSums(rows, box, &f.usage);
}

CycleFigures finishCycleFigures(const CycleFigureSums& sums) {
  CycleFigures f = sums.figures;
  f.populationAverage = static_cast<double>(sums.populationSum) / sums.period;
  f.heatAverage = static_cast<double>(sums.heatSum) / sums.period;
  f.unionWidth = sums.maxX - sums.minX + 1;
  f.unionHeight = sums.maxY - sums.minY + 1;
  return f;
}

}  // namespace cyclomat
