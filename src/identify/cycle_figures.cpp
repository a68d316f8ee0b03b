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

// Adds a one-bit input to the bit-sliced counters (s0 + 2 s1 + 4 s2 + 8 s3).
inline void addBit(uint64_t bit, uint64_t* s0, uint64_t* s1, uint64_t* s2, uint64_t* s3) {
  uint64_t c0 = *s0 & bit;
  *s0 ^= bit;
  uint64_t c1 = *s1 & c0;
  *s1 ^= c0;
  uint64_t c2 = *s2 & c1;
  *s2 ^= c1;
  *s3 ^= c2;
}

// Marks the neighbour sum of every cell of the phase's box and the ring
// around it (the cells further out have the sum 0, never reported), 64
// cells at a time: the eight neighbours summed in bit slices.
void markSums(const std::vector<SparseRow>& rows, const RowsBox& box, RuleUsage* usage) {
  const int64_t width = box.maxX - box.minX + 3;
  const int64_t height = box.maxY - box.minY + 3;
  const int64_t words = (width + 63) / 64;
  // Rows -1 and height stay blank, so that every row has both neighbours.
  std::vector<uint64_t> bits(static_cast<size_t>((height + 2) * words), 0);
  auto rowOf = [&](int64_t y) { return bits.data() + (y + 1) * words; };
  for (const SparseRow& row : rows) {
    for (uint64_t live = row.bits; live != 0; live &= live - 1) {
      int64_t x = row.x + __builtin_ctzll(live) - box.minX + 1;
      rowOf(row.y - box.minY + 1)[x / 64] |= uint64_t{1} << (x % 64);
    }
  }
  const uint64_t lastMask = width % 64 == 0 ? ~uint64_t{0} : (uint64_t{1} << (width % 64)) - 1;
  for (int64_t y = 0; y < height; ++y) {
    const uint64_t* lines[3] = {rowOf(y - 1), rowOf(y), rowOf(y + 1)};
    for (int64_t k = 0; k < words; ++k) {
      uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (int i = 0; i < 3; ++i) {
        const uint64_t w = lines[i][k];
        const uint64_t before = k > 0 ? lines[i][k - 1] : 0;
        const uint64_t after = k + 1 < words ? lines[i][k + 1] : 0;
        addBit((w << 1) | (before >> 63), &s0, &s1, &s2, &s3);
        addBit((w >> 1) | (after << 63), &s0, &s1, &s2, &s3);
        if (i != 1) addBit(w, &s0, &s1, &s2, &s3);
      }
      const uint64_t inside = k + 1 == words ? lastMask : ~uint64_t{0};
      const uint64_t alive = lines[1][k];
      for (int n = 0; n <= 8; ++n) {
        uint64_t is = inside & ((n & 1) ? s0 : ~s0) & ((n & 2) ? s1 : ~s1) & ((n & 4) ? s2 : ~s2) &
                      ((n & 8) ? s3 : ~s3);
        if ((is & alive) != 0) usage->flags[kSurvivalOffset + n] = 1;
        if ((is & ~alive) != 0) usage->flags[n] = 1;
      }
    }
  }
}

// Marks the configuration of every cell of the phase's box and the ring
// around it, from a picture of a byte per cell with a margin of two.
void markPhaseConfigurations(const std::vector<SparseRow>& rows, const RowsBox& box, ConfigurationUsage* usage) {
  const int64_t width = box.maxX - box.minX + 5;
  const int64_t height = box.maxY - box.minY + 5;
  std::vector<uint8_t> cells(static_cast<size_t>(width * height), 0);
  for (const SparseRow& row : rows) {
    for (uint64_t live = row.bits; live != 0; live &= live - 1) {
      const int64_t x = row.x + __builtin_ctzll(live) - box.minX + 2;
      cells[static_cast<size_t>((row.y - box.minY + 2) * width + x)] = 1;
    }
  }
  markConfigurations(cells.data(), width, 1, 1, static_cast<int>(height - 2), 1, static_cast<int>(width - 2), usage);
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
  markPhaseConfigurations(rows, box, &f.configurations);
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
