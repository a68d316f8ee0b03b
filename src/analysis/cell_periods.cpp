// Cell periods: tries each divisor of P up to P / 2, smallest first, on many
// cells at a time. For P <= 8 a cell's whole history is one byte of the first
// plane and a table gives its period; for larger P the cells of a block are
// compared across all planes at once, eight cells a word. The work goes by
// ranges of cells, so that the cycle statistics can classify each of their
// blocks while its planes are in cache.
#include "analysis/cell_periods.h"

#include <algorithm>
#include <cstdlib>

#include "analysis/cycle_stats.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"
#include "engine/word_ops.h"
#include "engine/work_parts.h"

namespace cyclomat {

uint16_t* gCellPeriodMap = nullptr;
int* gPeriodHistogram = nullptr;

namespace {

constexpr int kBlockWords = 512;  // 4096 cells a block
// Blocks of threads that share the work are smaller, so that the room each
// has for its gathered words (below) takes fewer fresh pages.
constexpr int kSharedBlockWords = 32;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;
constexpr uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7FULL;

// The candidates in the order they are tried: divisors of P up to P / 2.
int candidatesOf(int period, int* candidates) {
  int count = 0;
  for (int d = 1; d <= period / 2; ++d) {
    if (period % d == 0) candidates[count++] = d;
  }
  return count;
}

// 1 when the cell's states repeat after d generations throughout the cycle.
bool repeatsAfter(int index, int d, int period) {
  for (int s = 0; s + d < period; ++s) {
    if (cellAlive(s, index) != cellAlive(s + d, index)) return false;
  }
  return true;
}

// One cell, candidate by candidate; for the cells after the last whole word.
void classifyCell(int index, int period, const int* candidates, int candidateCount) {
  for (int c = 0; c < candidateCount && gCellPeriodMap[index] == period; ++c) {
    if (repeatsAfter(index, candidates[c], period)) gCellPeriodMap[index] = static_cast<uint16_t>(candidates[c]);
  }
}

// The states of generations s + d for the generations s of plane q, where
// d = 8a + r: the bits from r up of plane q + a, then the low bits of plane
// q + a + 1 (`upper`, or none past the last plane).
inline uint64_t shiftedBy(uint64_t lower, uint64_t upper, int r) {
  const uint64_t fromLower = (lower >> r) & everyByte(0xFFu >> r);
  const uint64_t fromUpper = (upper << (8 - r)) & everyByte((0xFFu << (8 - r)) & 0xFF);
  return fromLower | fromUpper;
}

// The high bit of each byte of the result: set where the byte of m is 0.
inline uint64_t zeroBytes(uint64_t m) { return ~(((m & kLowSeven) + kLowSeven) | m) & kHighBits; }

// mismatch[w] gets the bits where plane q and the planes d generations later
// differ, for the generations compared in plane q. Returns non-zero while
// some open cell of the block has matched so far.
CYCLOMAT_VECTOR_CLONES uint64_t compareShifted(const uint8_t* here, const uint8_t* lower, const uint8_t* upper,
                                               int r, uint64_t compared, int words, const uint64_t* open,
                                               uint64_t* mismatch) {
  uint64_t matching = 0;
  for (int w = 0; w < words; ++w) {
    const uint64_t later = shiftedBy(load8(lower + 8 * w), upper != nullptr ? load8(upper + 8 * w) : 0, r);
    const uint64_t m = mismatch[w] | ((load8(here + 8 * w) ^ later) & compared);
    mismatch[w] = m;
    matching |= zeroBytes(m) & open[w];
  }
  return matching;
}

// Gives period d to the open cells that matched it and closes them; returns
// how many cells stay open.
// Word w of open and mismatch is word at[w] of the block.
int settleMatched(uint64_t* open, const uint64_t* mismatch, const int* at, int words, int stillOpen, uint16_t d,
                  uint16_t* map) {
  for (int w = 0; w < words; ++w) {
    uint64_t matched = zeroBytes(mismatch[w]) & open[w];
    if (matched == 0) continue;
    open[w] &= ~((matched >> 7) * 0xFF);
    for (; matched != 0; matched &= matched - 1) {
      map[8 * at[w] + __builtin_ctzll(matched) / 8] = d;
      --stillOpen;
    }
  }
  return stillOpen;
}

// The cells of the block whose entry is P: 0xFF bytes; returns their number.
CYCLOMAT_VECTOR_CLONES int findOpen(const uint16_t* map, int cells, uint16_t period, uint8_t* open) {
  int count = 0;
  for (int k = 0; k < cells; ++k) {
    open[k] = map[k] == period ? 0xFF : 0;
    count += map[k] == period ? 1 : 0;
  }
  return count;
}

// The words of a block that hold an open cell, gathered from every plane
// into `gathered` (`used` words a plane) when they are at most this
// share of the block: on a field of small objects with space between them,
// each candidate then goes over a few words in cache instead of every word.
constexpr int kGatherNumerator = 3;
constexpr int kGatherDenominator = 4;

// P > 8: each candidate over the cells first ... first + 8 * words - 1,
// words at most kWords (whose room on the stack is all the pages it takes).
template <int kWords>
void classifyBlock(int first, int words, int period, const int* candidates, int candidateCount,
                   uint64_t* gathered) {
  uint64_t open[kWords];
  uint64_t mismatch[kWords];
  int at[kWords];
  const uint8_t* planes[kMaxGenerations / kGenerationsPerPlane];
  uint16_t* map = gCellPeriodMap + first;
  int stillOpen = findOpen(map, 8 * words, static_cast<uint16_t>(period), reinterpret_cast<uint8_t*>(open));
  if (stillOpen == 0) return;
  const int planeCount = (period + kGenerationsPerPlane - 1) / kGenerationsPerPlane;
  int used = 0;
  for (int w = 0; w < words; ++w) {
    at[used] = w;
    used += open[w] != 0 ? 1 : 0;
  }
  if (gathered != nullptr && used * kGatherDenominator <= words * kGatherNumerator) {
    // at[i] >= i, so open compacts in place.
    for (int i = 0; i < used; ++i) open[i] = open[at[i]];
    for (int q = 0; q < planeCount; ++q) {
      const uint8_t* plane = gStore.planes[q * kGenerationsPerPlane] + first;
      uint64_t* into = gathered + static_cast<size_t>(q) * used;
      for (int i = 0; i < used; ++i) into[i] = load8(plane + 8 * at[i]);
      planes[q] = reinterpret_cast<const uint8_t*>(into);
    }
  } else {
    used = words;
    for (int w = 0; w < words; ++w) at[w] = w;
    for (int q = 0; q < planeCount; ++q) planes[q] = gStore.planes[q * kGenerationsPerPlane] + first;
  }
  for (int c = 0; c < candidateCount && stillOpen > 0; ++c) {
    const int d = candidates[c];
    const int a = d / kGenerationsPerPlane;
    const int r = d % kGenerationsPerPlane;
    const int comparisons = period - d;  // generations s = 0 ... P - d - 1
    for (int w = 0; w < used; ++w) mismatch[w] = 0;
    bool someMatch = true;
    for (int q = 0; q * kGenerationsPerPlane < comparisons && someMatch; ++q) {
      const int inPlane = comparisons - q * kGenerationsPerPlane;
      const uint64_t compared = everyByte(inPlane >= 8 ? 0xFF : (1u << inPlane) - 1);
      const uint8_t* upper = q + a + 1 < planeCount ? planes[q + a + 1] : nullptr;
      someMatch = compareShifted(planes[q], planes[q + a], upper, r, compared, used, open, mismatch) != 0;
    }
    if (someMatch) stillOpen = settleMatched(open, mismatch, at, used, stillOpen, static_cast<uint16_t>(d), map);
  }
}

// Counts the entries of the map, four at a time past the runs of zeros.
void countPeriods(int period) {
  for (int p = 0; p <= period; ++p) gPeriodHistogram[p] = 0;
  const int cellCount = gGrid.cellCount;
  int i = 0;
  for (; i + 4 <= cellCount; i += 4) {
    uint64_t four;
    memcpy(&four, gCellPeriodMap + i, sizeof four);
    if (four == 0) continue;
    for (int k = i; k < i + 4; ++k) {
      if (gCellPeriodMap[k] != 0) ++gPeriodHistogram[gCellPeriodMap[k]];
    }
  }
  for (; i < cellCount; ++i) {
    if (gCellPeriodMap[i] != 0) ++gPeriodHistogram[gCellPeriodMap[i]];
  }
}

// The classification's state from beginCellPeriods to endCellPeriods: the
// candidates, for P <= 8 the period of each history byte (bit s =
// generation s), for larger P the block size and each worker's room for the
// gathered words (null when it could not be had: blocks are then compared in
// place).
struct CellPeriodWork {
  int period;
  int candidates[kMaxGenerations];
  int candidateCount;
  uint16_t periodOf[256];
  int blockWords;
  size_t gatheredWords;
  uint64_t* gathered;
};

CellPeriodWork gWork;

// P <= 8: the period of each history byte, by the same candidates in the same order.
void fillPeriodTable(int period) {
  const unsigned inCycle = (1u << period) - 1;
  for (unsigned history = 0; history < 256; ++history) {
    gWork.periodOf[history] = static_cast<uint16_t>(period);
    for (int c = 0; c < gWork.candidateCount; ++c) {
      const int d = gWork.candidates[c];
      const unsigned compared = inCycle >> d;  // generations s with s + d < P
      if ((((history >> d) ^ history) & compared) == 0) {
        gWork.periodOf[history] = static_cast<uint16_t>(d);
        break;
      }
    }
  }
}

}  // namespace

void beginCellPeriods() {
  // Every entry is 0 or P on entry; a cell still at P has no smaller period yet.
  const int period = gPeriod;
  gWork.period = period;
  gWork.candidateCount = candidatesOf(period, gWork.candidates);
  gWork.gathered = nullptr;
  if (period <= kGenerationsPerPlane) {
    fillPeriodTable(period);
    return;
  }
  // Blocks are independent: they may be shared among threads, each with its
  // own room for the gathered words.
  const int workers = partWorkers();
  const int planeCount = (period + kGenerationsPerPlane - 1) / kGenerationsPerPlane;
  gWork.blockWords = workers > 1 ? kSharedBlockWords : kBlockWords;
  gWork.gatheredWords = static_cast<size_t>(planeCount) * gWork.blockWords;
  gWork.gathered = static_cast<uint64_t*>(malloc(workers * gWork.gatheredWords * sizeof(uint64_t)));
}

void classifyCellWords(int firstWord, int endWord, int worker) {
  const int period = gWork.period;
  if (period <= kGenerationsPerPlane) {
    const uint8_t* plane = gStore.planes[0];
    const unsigned inCycle = (1u << period) - 1;
    for (int i = 8 * firstWord; i < 8 * endWord; ++i) {
      if (gCellPeriodMap[i] == period) gCellPeriodMap[i] = gWork.periodOf[plane[i] & inCycle];
    }
    return;
  }
  uint64_t* room = gWork.gathered != nullptr ? gWork.gathered + worker * gWork.gatheredWords : nullptr;
  for (int w = firstWord; w < endWord; w += gWork.blockWords) {
    const int words = std::min(gWork.blockWords, endWord - w);
    if (gWork.blockWords == kSharedBlockWords) {
      classifyBlock<kSharedBlockWords>(8 * w, words, period, gWork.candidates, gWork.candidateCount, room);
    } else {
      classifyBlock<kBlockWords>(8 * w, words, period, gWork.candidates, gWork.candidateCount, room);
    }
  }
}

void endCellPeriods() {
  const int period = gWork.period;
  free(gWork.gathered);
  gWork.gathered = nullptr;
  for (int i = gGrid.cellCount / 8 * 8; i < gGrid.cellCount; ++i) {
    classifyCell(i, period, gWork.candidates, gWork.candidateCount);
  }
  countPeriods(period);
  gCycleStats.maxCellPeriod = 0;
  for (int p = 1; p <= period; ++p) {
    if (gPeriodHistogram[p] != 0) gCycleStats.maxCellPeriod = p;
  }
  gCycleStats.rotorCells = gCycleStats.activeCells - gPeriodHistogram[1];
}

void classifyCellPeriods() {
  beginCellPeriods();
  auto words = [](int begin, int end, int worker) { classifyCellWords(begin, end, worker); };
  forEachChunk(gGrid.cellCount / 8, gWork.period <= kGenerationsPerPlane ? kBlockWords : gWork.blockWords, words);
  endCellPeriods();
}

}  // namespace cyclomat
