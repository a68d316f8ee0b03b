// Cycle statistics: population, heat, active cells and bounding box, read
// straight from the byte planes eight cells a word, in blocks of cells that
// go through every plane of the cycle while they are in cache; the whole
// analysis classifies the cells' periods block by block in the same pass.
#include "analysis/cycle_stats.h"

#include "analysis/cell_periods.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"
#include "engine/word_ops.h"
#include "engine/work_parts.h"

#include <algorithm>

namespace cyclomat {

CycleStats gCycleStats;
int* gPopulation = nullptr;
int* gHeat = nullptr;

namespace {

constexpr int kMaxPlanes = kMaxGenerations / kGenerationsPerPlane;
// A block is at most 255 words of 8 cells, so that a byte counts each
// generation of one byte position of the block without overflowing.
constexpr int kBlockWords = 255;

// The planes of the cycle and, for each, the bits that are generations of
// the cycle (all but in the last plane) as a mask on every byte.
struct CyclePlanes {
  const uint8_t* plane[kMaxPlanes];
  uint64_t inCycle[kMaxPlanes];
  int count;
  int lastBit;  // the bit of generation P - 1 in the last plane
};

CyclePlanes cyclePlanes(int period) {
  CyclePlanes planes;
  planes.count = (period + kGenerationsPerPlane - 1) / kGenerationsPerPlane;
  planes.lastBit = (period - 1) % kGenerationsPerPlane;
  for (int q = 0; q < planes.count; ++q) {
    planes.plane[q] = gStore.planes[q * kGenerationsPerPlane];
    const int inPlane = period - q * kGenerationsPerPlane;
    planes.inCycle[q] = everyByte(inPlane >= kGenerationsPerPlane ? 0xFF : (1u << inPlane) - 1);
  }
  return planes;
}

// ever[w] = the OR over the cycle of word w of the block: a byte is non-zero
// where the cell is alive in some generation.
CYCLOMAT_VECTOR_CLONES void everAlive(const CyclePlanes& planes, int first, int words, uint64_t* ever) {
  for (int w = 0; w < words; ++w) ever[w] = 0;
  for (int q = 0; q < planes.count; ++q) {
    const uint8_t* bytes = planes.plane[q] + first;
    const uint64_t inCycle = planes.inCycle[q];
    for (int w = 0; w < words; ++w) ever[w] |= load8(bytes + 8 * w) & inCycle;
  }
}

// counts[j] += the number of bytes of values[0 ... kBlockWords - 1] with bit j
// set. The counters widen as they fill, each step in bytes of the words held
// apart for the vector units: 2-bit fields add three words, 4-bit fields five
// of those, bytes seventeen of those (255 words, 255 at most in a byte).
CYCLOMAT_VECTOR_CLONES void countBitPositions(const uint64_t* values, int* counts) {
  constexpr uint64_t kPairs = 0x5555555555555555ULL;
  constexpr uint64_t kQuads = 0x3333333333333333ULL;
  constexpr uint64_t kOctets = 0x0F0F0F0F0F0F0F0FULL;
  constexpr int kThirds = kBlockWords / 3;
  constexpr int kFifteenths = kThirds / 5;
  static_assert(kFifteenths * 15 == kBlockWords, "the block parts into 3 x 5 x 17 words");
  // even[t]: bits 0, 2, 4, 6 of each byte, odd[t]: bits 1, 3, 5, 7, as 2-bit counts.
  uint64_t even[kThirds];
  uint64_t odd[kThirds];
  for (int t = 0; t < kThirds; ++t) {
    const uint64_t a = values[t];
    const uint64_t b = values[t + kThirds];
    const uint64_t c = values[t + 2 * kThirds];
    even[t] = (a & kPairs) + (b & kPairs) + (c & kPairs);
    odd[t] = ((a >> 1) & kPairs) + ((b >> 1) & kPairs) + ((c >> 1) & kPairs);
  }
  // bytes[j]: in each byte, the count of bit j.
  uint64_t bytes[8] = {};
  for (int u = 0; u < kFifteenths; ++u) {
    // 4-bit counts of bits 0 and 4, 2 and 6, 1 and 5, 3 and 7.
    uint64_t quad[4] = {};
    for (int i = 0; i < 5; ++i) {
      const uint64_t e = even[u + kFifteenths * i];
      const uint64_t o = odd[u + kFifteenths * i];
      quad[0] += e & kQuads;
      quad[1] += (e >> 2) & kQuads;
      quad[2] += o & kQuads;
      quad[3] += (o >> 2) & kQuads;
    }
    const int lowBit[4] = {0, 2, 1, 3};
    for (int h = 0; h < 4; ++h) {
      bytes[lowBit[h]] += quad[h] & kOctets;
      bytes[lowBit[h] + 4] += (quad[h] >> 4) & kOctets;
    }
  }
  for (int j = 0; j < 8; ++j) counts[j] += static_cast<int>(sumOfBytes(bytes[j]));
}

// The words of one plane that its counts come from, for `words` words of the
// block, 0 past them: live[w] the plane's own word, changed[w] where the
// state changes from the generation of bit j to the next one. Bit j + 1 holds
// the next generation, except at topBit, where it is bit 0 of `next` (the next
// plane, or the first one for generation P - 1). Bits past topBit are not used.
CYCLOMAT_VECTOR_CLONES void planeWords(const uint8_t* bytes, const uint8_t* next, int topBit, int words,
                                       uint64_t* live, uint64_t* changed) {
  const uint64_t below = everyByte((1u << topBit) - 1);
  for (int w = 0; w < words; ++w) {
    const uint64_t x = load8(bytes + 8 * w);
    const uint64_t after = ((x >> 1) & below) | ((load8(next + 8 * w) & kByteLanes) << topBit);
    live[w] = x;
    changed[w] = x ^ after;
  }
  for (int w = words; w < kBlockWords; ++w) {
    live[w] = 0;
    changed[w] = 0;
  }
}

// Writes P or 0 to the period map for each cell of the block and returns the
// number of active cells.
CYCLOMAT_VECTOR_CLONES int markActive(const uint8_t* ever, int cells, uint16_t period, uint16_t* map) {
  int active = 0;
  for (int k = 0; k < cells; ++k) {
    const bool on = ever[k] != 0;
    map[k] = on ? period : 0;
    active += on ? 1 : 0;
  }
  return active;
}

// The first and last non-zero byte of bytes[from ... to - 1]; false if none.
bool nonZeroRange(const uint8_t* bytes, int from, int to, int* firstAt, int* lastAt) {
  int lo = from;
  while (lo < to && bytes[lo] == 0) ++lo;
  if (lo == to) return false;
  int hi = to - 1;
  while (bytes[hi] == 0) --hi;
  *firstAt = lo;
  *lastAt = hi;
  return true;
}

// Widens the bounding box by the active cells of the block, row by row.
void boxBlock(const uint8_t* ever, int first, int cells, CycleStats& stats) {
  const int width = gGrid.width;
  int y = first / width;
  int x = first % width;
  for (int k = 0; k < cells; ++y, x = 0) {
    const int n = width - x < cells - k ? width - x : cells - k;
    int lo = 0;
    int hi = 0;
    if (nonZeroRange(ever, k, k + n, &lo, &hi)) {
      if (x + lo - k < stats.minColumn) stats.minColumn = x + lo - k;
      if (x + hi - k > stats.maxColumn) stats.maxColumn = x + hi - k;
      if (y < stats.minRow) stats.minRow = y;
      if (y > stats.maxRow) stats.maxRow = y;
    }
    k += n;
  }
}

// What the blocks that one thread collects add up to: the live and changing
// cells of each generation (P entries each), the active cells and the box.
struct StatsShare {
  int* population;
  int* heat;
  CycleStats stats;
};

// Cells first ... first + 8 * words - 1, all generations of the cycle.
void collectBlock(const CyclePlanes& planes, int first, int words, int period, StatsShare& share) {
  CycleStats& stats = share.stats;
  uint64_t ever[kBlockWords];
  everAlive(planes, first, words, ever);
  const uint8_t* everBytes = reinterpret_cast<const uint8_t*>(ever);
  const int cells = 8 * words;
  const int active = markActive(everBytes, cells, static_cast<uint16_t>(period), gCellPeriodMap + first);
  if (active == 0) return;
  stats.activeCells += active;
  boxBlock(everBytes, first, cells, stats);
  for (int q = 0; q < planes.count; ++q) {
    const bool last = q == planes.count - 1;
    const uint8_t* next = last ? planes.plane[0] : planes.plane[q + 1];
    int* population = share.population + q * kGenerationsPerPlane;
    int* heat = share.heat + q * kGenerationsPerPlane;
    uint64_t liveWords[kBlockWords];
    uint64_t changedWords[kBlockWords];
    planeWords(planes.plane[q] + first, next + first, last ? planes.lastBit : 7, words, liveWords, changedWords);
    int live[8] = {};
    int changes[8] = {};
    countBitPositions(liveWords, live);
    countBitPositions(changedWords, changes);
    const int inPlane = last ? planes.lastBit + 1 : kGenerationsPerPlane;
    for (int j = 0; j < inPlane; ++j) {
      population[j] += live[j];
      heat[j] += changes[j];
    }
  }
}

// One cell through the whole cycle, for the few cells after the last whole word.
void collectCell(int i, int period, CycleStats& stats) {
  const int x = i % gGrid.width;
  const int y = i / gGrid.width;
  bool everAliveHere = false;
  for (int k = 0; k < period; ++k) {
    const int a = cellAlive(k, i);
    const int b = cellAlive(k + 1 < period ? k + 1 : 0, i);
    if (a) {
      ++gPopulation[k];
      everAliveHere = true;
      if (x < stats.minColumn) stats.minColumn = x;
      if (x > stats.maxColumn) stats.maxColumn = x;
      if (y < stats.minRow) stats.minRow = y;
      if (y > stats.maxRow) stats.maxRow = y;
    }
    if (a != b) ++gHeat[k];
  }
  gCellPeriodMap[i] = static_cast<uint16_t>(everAliveHere ? period : 0);
  if (everAliveHere) ++stats.activeCells;
}

}  // namespace

void summariseCycle() {
  const int period = gPeriod;
  CycleStats& stats = gCycleStats;
  stats.populationMin = stats.populationMax = gPopulation[0];
  stats.heatMin = stats.heatMax = gHeat[0];
  // 64-bit sums: a full grid over 1200 generations passes 2^31 cells.
  int64_t populationSum = 0;
  int64_t heatSum = 0;
  for (int k = 0; k < period; ++k) {
    populationSum += gPopulation[k];
    heatSum += gHeat[k];
    if (gPopulation[k] < stats.populationMin) stats.populationMin = gPopulation[k];
    if (gPopulation[k] > stats.populationMax) stats.populationMax = gPopulation[k];
    if (gHeat[k] < stats.heatMin) stats.heatMin = gHeat[k];
    if (gHeat[k] > stats.heatMax) stats.heatMax = gHeat[k];
  }
  stats.populationAverage = static_cast<double>(populationSum) / period;
  stats.heatAverage = static_cast<double>(heatSum) / period;
}

namespace {

// Blocks a thread collects at a time, and each thread's own counts, P of
// population and P of heat, one thread's after another's.
constexpr int kBlocksPerPart = 16;
int gShareCounts[kMostPartWorkers * 2 * kMaxGenerations];

// With classify, each block's cells are classified by classifyCellWords as
// soon as their statistics are in, while the block's planes are in cache.
int collectStats(bool classify) {
  const int period = gPeriod;
  const int cellCount = gGrid.cellCount;
  CycleStats& stats = gCycleStats;
  stats.minColumn = gGrid.width - 1;
  stats.maxColumn = 0;
  stats.minRow = gGrid.height - 1;
  stats.maxRow = 0;
  stats.activeCells = 0;

  // Every cell, in blocks: a block's counts, box and map entries depend on
  // nothing outside it, so the order of the reference scan does not matter,
  // and the blocks may be shared among threads, each adding into its own
  // counts, which are added up at the end.
  const CyclePlanes planes = cyclePlanes(period);
  const int workers = partWorkers();
  StatsShare shares[kMostPartWorkers];
  for (int w = 0; w < workers; ++w) {
    shares[w].population = gShareCounts + 2 * w * period;
    shares[w].heat = shares[w].population + period;
    for (int k = 0; k < period; ++k) shares[w].population[k] = shares[w].heat[k] = 0;
    shares[w].stats = stats;
  }
  const int wholeWords = cellCount / 8;
  const int blocks = (wholeWords + kBlockWords - 1) / kBlockWords;
  auto part = [&](int firstBlock, int endBlock, int worker) {
    for (int block = firstBlock; block < endBlock; ++block) {
      const int w = block * kBlockWords;
      const int words = std::min(kBlockWords, wholeWords - w);
      collectBlock(planes, 8 * w, words, period, shares[worker]);
      if (classify) classifyCellWords(w, w + words, worker);
    }
  };
  forEachChunk(blocks, kBlocksPerPart, part);
  for (int k = 0; k < period; ++k) {
    gPopulation[k] = 0;
    gHeat[k] = 0;
  }
  for (int w = 0; w < workers; ++w) {
    const StatsShare& share = shares[w];
    for (int k = 0; k < period; ++k) {
      gPopulation[k] += share.population[k];
      gHeat[k] += share.heat[k];
    }
    stats.minColumn = std::min(stats.minColumn, share.stats.minColumn);
    stats.maxColumn = std::max(stats.maxColumn, share.stats.maxColumn);
    stats.minRow = std::min(stats.minRow, share.stats.minRow);
    stats.maxRow = std::max(stats.maxRow, share.stats.maxRow);
    stats.activeCells += share.stats.activeCells;
  }
  for (int i = 8 * wholeWords; i < cellCount; ++i) collectCell(i, period, stats);
  if (gPopulation[0] < 1) return 0;

  summariseCycle();
  return 1;
}

// 1 when generation g has a live cell; stops at the first.
bool anyAlive(int g) {
  const uint8_t* plane = gStore.planes[g];
  const int cellCount = gGrid.cellCount;
  const uint64_t mask = kByteLanes << (g % kGenerationsPerPlane);
  int i = 0;
  for (; i + 8 <= cellCount; i += 8) {
    if ((load8(plane + i) & mask) != 0) return true;
  }
  for (; i < cellCount; ++i) {
    if (cellAlive(g, i)) return true;
  }
  return false;
}

}  // namespace

int collectCycleStats() { return collectStats(false); }

int analyseCycle() {
  // The empty result leaves the map as the statistics leave it.
  if (!anyAlive(0)) return collectCycleStats();
  beginCellPeriods();
  collectStats(true);
  endCellPeriods();
  return 1;
}

}  // namespace cyclomat
