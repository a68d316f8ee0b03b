// Packed generations: bit-sliced neighbour sums over tiles of 64 cells by
// kBandRows rows, skipping the tiles whose neighbourhood did not change (and,
// in the AVX2 form, the quiet rows of tiles that have many).
#include "engine/packed_step.h"

#include <algorithm>
#include <cstring>

#include "engine/generation_store.h"
#include "engine/packed_kernels.h"
#include "engine/word_ops.h"
#include "engine/work_parts.h"
#include "pattern/rule_map.h"
#include "pattern/rule_table.h"

namespace cyclomat {

namespace {

// Entry `index` of FewSums: the code of RuleUsage flag s (a dead cell's
// 9-cell sum is s, a live one's s - 8), or alive with sum 0 for s < 0.
void setFewSum(FewSums& few, int index, int s) {
  const bool alive = s < 0 || s >= kSurvivalOffset;
  const int sum = s < 0 ? 0 : (alive ? s - kSurvivalOffset + 1 : s);
  few.flag[index] = s < 0 ? 0 : s;
  few.flip[index][0] = allIf(!alive);
  for (int i = 1; i <= 4; ++i) few.flip[index][i] = allIf(((sum >> (4 - i)) & 1) == 0);
}

// deadNext and flip of `rule` from the 18 entries of a rule table, or of a
// map's base rule.
template <typename Entry>
void setSumWords(const Entry* entries, RuleWords& rule) {
  for (int n = 0; n <= 9; ++n) {
    const bool birth = n <= 8 && entries[n] != 0;
    const bool survival = n >= 1 && entries[kSurvivalOffset + n - 1] != 0;
    rule.deadNext[n] = allIf(birth);
    rule.flip[n] = allIf(birth != survival);
  }
}

}  // namespace

RuleWords ruleWordsOfTable() {
  RuleWords rule;
  setSumWords(gRuleTable.entries, rule);
  int few = 0;
  for (int s = 0; s < kNeighbourSumCount && few < kMostFewSums; ++s) {
    if (gRuleUsage.flags[s] == 0) setFewSum(rule.few, few++, s);
  }
  while (few < kMostFewSums) setFewSum(rule.few, few++, -1);
  rule.map = nullptr;
  rule.keysGiven = false;
  return rule;
}

RuleWords ruleWordsOfMap(const PreparedRuleMap& map) {
  RuleWords rule = {};
  setSumWords(map.base, rule);
  rule.map = &map;
  const TermKeys keys = termKeysOf(map);
  rule.keysGiven = keys.all;
  for (int k = 0; k < 2; ++k) {
    rule.key[k] = keys.key[k];
    // The key's cells: its state, and 9-cell sums of its count plus the cell.
    const bool live = keys.key[k] >= 9;
    const int sum = keys.key[k] % 9 + (live ? 1 : 0);
    for (int i = 0; i < 4; ++i) rule.keyFlips[k][i] = allIf(((sum >> i) & 1) == 0);
    rule.keyFlips[k][4] = allIf(!live);
  }
  return rule;
}

namespace {

constexpr size_t kPieceAlign = 64;
constexpr int kFlagStrideAlign = 64;

// B3/S23, the default rule, has a short form of its own; so has the base
// rule of a map when it is B3/S23.
template <typename Entry>
bool entriesAreLife(const Entry* entries) {
  for (int s = 0; s < kNeighbourSumCount; ++s) {
    bool expected = s == 3 || s == kSurvivalOffset + 2 || s == kSurvivalOffset + 3;
    if ((entries[s] != 0) != expected) return false;
  }
  return true;
}

// How the coming step records the sums: by the number of flags not set yet.
Usage usageOfStep() {
  int unseen = 0;
  for (int s = 0; s < kNeighbourSumCount; ++s) unseen += gRuleUsage.flags[s] == 0 ? 1 : 0;
  if (unseen <= 1) return unseen == 0 ? Usage::kNone : Usage::kOne;
  return unseen <= kMostFewSums ? Usage::kFew : Usage::kAll;
}

// After a tile changed, marks the tiles whose cells can see a changed cell:
// the tile itself, and a neighbour tile only when the change touches the
// shared edge or corner. top and bottom are the changes of the tile's first
// and last row; `here` is the tile's flag in dirtyNext.
inline void markChanged(uint8_t* here, int stride, uint64_t any, uint64_t top, uint64_t bottom) {
  here[0] = 1;
  here[-1] |= top != 0;
  here[1] |= bottom != 0;
  here[-stride] |= any & 1;
  here[-stride - 1] |= top & 1;
  here[-stride + 1] |= bottom & 1;
  here[stride] |= static_cast<uint8_t>(any >> 63);
  here[stride - 1] |= static_cast<uint8_t>(top >> 63);
  here[stride + 1] |= static_cast<uint8_t>(bottom >> 63);
}

bool tileDiffers(const uint64_t* a, const uint64_t* b, int rowStart, int rowEnd) {
  uint64_t diff = 0;
  for (int y = rowStart; y < rowEnd; ++y) diff |= a[y] ^ b[y];
  return diff != 0;
}

}  // namespace

void noteRun(PackedSteps& steps, StepShare& share, int k, const Strip& strip, const BandChange* bandChange) {
  // The marks fall on the flags of word columns k - 1 ... k + 1.
  const int stride = steps.layout.flagStride;
  share.markedFrom = std::min(share.markedFrom, k * stride);
  share.markedTo = std::max(share.markedTo, (k + 3) * stride);
  const int firstBand = strip.firstRow / kBandRows;
  const int endBand = (strip.endRow - 1) / kBandRows + 1;
  for (int b = firstBand; b < endBand; ++b) {
    const BandChange& change = bandChange[b - firstBand];
    if (change.any == 0) continue;
    const int rowStart = b * kBandRows;
    const int rowEnd = rowStart + kBandRows;
    // Rows 0 and height - 1 never change, so an edge row outside the
    // computed ones has no change to pass on.
    const uint64_t top = rowStart >= strip.firstRow ? strip.out[rowStart] ^ strip.centre[rowStart] : 0;
    const uint64_t bottom = rowEnd <= strip.endRow ? strip.out[rowEnd - 1] ^ strip.centre[rowEnd - 1] : 0;
    const int t = flagIndex(steps.layout, k, b);
    markChanged(share.dirtyNext + t, steps.layout.flagStride, change.any, top, bottom);
    ++share.changedTiles;
    steps.sameSince[t] = steps.generation;
    if (steps.start != nullptr) {
      // Rows outside the computed ones are 0 in both generations.
      const uint8_t differs = change.fromStart != 0 ? 1 : 0;
      share.startDiffDelta += differs - steps.startDiffers[t];
      steps.startDiffers[t] = differs;
    }
  }
}

namespace {

CYCLOMAT_VECTOR_CLONES void stepLife(PackedSteps& steps, const uint64_t* src, uint64_t* dst, const RuleWords& rule,
                                     Usage usage, StepShare& share, int firstColumn, int endColumn) {
  stepTilesByUsage<true, PortableStrips>(steps, src, dst, rule, usage, share, firstColumn, endColumn);
}

CYCLOMAT_VECTOR_CLONES void stepAnyRule(PackedSteps& steps, const uint64_t* src, uint64_t* dst,
                                        const RuleWords& rule, Usage usage, StepShare& share, int firstColumn,
                                        int endColumn) {
  stepTilesByUsage<false, PortableStrips>(steps, src, dst, rule, usage, share, firstColumn, endColumn);
}

CYCLOMAT_WIDE_VECTOR_CLONES void stepMapRule(PackedSteps& steps, const uint64_t* src, uint64_t* dst,
                                             const RuleWords& rule, bool lifeBase, StepShare& share, int firstColumn,
                                             int endColumn) {
  if (lifeBase) {
    stepTiles<true, Usage::kNone, MapStrips>(steps, src, dst, rule, share, firstColumn, endColumn);
  } else {
    stepTiles<false, Usage::kNone, MapStrips>(steps, src, dst, rule, share, firstColumn, endColumn);
  }
}

constexpr int kTransposeRows = 64;

// Transposes rows firstRow ... firstRow + count - 1 of word column k into
// out[m * kTransposeRows + r]; returns false, leaving out alone, when they hold
// no live cell. The rows are first copied into a local block, which no other
// pointer can reach, so that the transposition vectorises over the rows.
CYCLOMAT_VECTOR_CLONES bool transposeColumnRows(const uint64_t* const* gens, size_t column,
                                                int firstRow, int count, const uint64_t* genOn,
                                                uint64_t* out) {
  uint64_t rows[8][kTransposeRows];
  uint64_t any = 0;
  for (int j = 0; j < 8; ++j) {
    const uint64_t* from = gens[j] + column + firstRow;
    const uint64_t on = genOn[j];
    for (int r = 0; r < count; ++r) {
      rows[j][r] = from[r] & on;
      any |= rows[j][r];
    }
  }
  if (any == 0) return false;
  for (int r = 0; r < count; ++r) {
    uint64_t w[8];
    for (int j = 0; j < 8; ++j) w[j] = rows[j][r];
    transposeGroup(w);
    for (int m = 0; m < 8; ++m) out[m * kTransposeRows + r] = w[m];
  }
  return true;
}

// Stores `count` bytes (at most 8) of `value` at `bytes`, only the bits of
// `mask` in each byte; the other bits keep what was there.
inline void mergeBytes(uint8_t* bytes, int count, uint64_t value, uint64_t mask) {
  if (count == 8) {
    store8(bytes, (load8(bytes) & ~mask) | (value & mask));
    return;
  }
  for (int i = 0; i < count; ++i) {
    unsigned m = static_cast<unsigned>(mask >> (8 * i)) & 0xFF;
    unsigned v = static_cast<unsigned>(value >> (8 * i)) & 0xFF;
    bytes[i] = static_cast<uint8_t>((bytes[i] & ~m) | (v & m));
  }
}

}  // namespace

PackedLayout packedLayoutOfGrid() {
  PackedLayout layout;
  layout.width = gGrid.width;
  layout.height = gGrid.height;
  layout.rowWords = (gGrid.width + kWordBits - 1) / kWordBits;
  layout.bandCount = (gGrid.height + kBandRows - 1) / kBandRows;
  // Each word column's flags and counters start a cache line of their own,
  // so that threads stepping neighbouring columns write no line in common.
  layout.flagStride = (layout.bandCount + 2 + kFlagStrideAlign - 1) / kFlagStrideAlign * kFlagStrideAlign;
  layout.flagCount = (layout.rowWords + 2) * layout.flagStride;
  layout.gridWords = static_cast<size_t>(layout.rowWords) * static_cast<size_t>(layout.height);
  return layout;
}

size_t packedGridBytes(const PackedLayout& layout) {
  size_t bytes = layout.gridWords * sizeof(uint64_t);
  return (bytes + kPieceAlign - 1) / kPieceAlign * kPieceAlign;
}

size_t tileFlagBytes(const PackedLayout& layout) {
  size_t bytes = static_cast<size_t>(layout.flagCount);
  return (bytes + kPieceAlign - 1) / kPieceAlign * kPieceAlign;
}

size_t tileCounterBytes(const PackedLayout& layout) {
  size_t bytes = static_cast<size_t>(layout.flagCount) * sizeof(int);
  return (bytes + kPieceAlign - 1) / kPieceAlign * kPieceAlign;
}

uint64_t interiorColumnMask(const PackedLayout& layout, int k) {
  uint64_t mask = 0;
  for (int j = 0; j < kWordBits; ++j) {
    int x = k * kWordBits + j;
    if (x >= 1 && x <= layout.width - 2) mask |= 1ULL << j;
  }
  return mask;
}

void packGeneration(const PackedLayout& layout, int generation, bool interiorOnly, uint64_t* grid) {
  const uint8_t* plane = gStore.planes[generation];
  const int bit = generation % kGenerationsPerPlane;
  const int width = layout.width;
  const int height = layout.height;
  // Each word column is written alone, by whichever loop thread takes it.
  auto packColumn = [&](int k, int) {
    const int x0 = k * kWordBits;
    const int cells = std::min(kWordBits, width - x0);
    const uint64_t columnMask = interiorOnly ? interiorColumnMask(layout, k) : kAllCells;
    uint64_t* column = grid + static_cast<size_t>(k) * height;
    for (int y = 0; y < height; ++y) {
      const uint8_t* bytes = plane + static_cast<size_t>(y) * width + x0;
      uint64_t word = 0;
      int x = 0;
      for (; x + 8 <= cells; x += 8) word |= gatherByteBits(load8(bytes + x) >> bit) << x;
      for (; x < cells; ++x) word |= static_cast<uint64_t>((bytes[x] >> bit) & 1) << x;
      const bool borderRow = y == 0 || y == height - 1;
      column[y] = interiorOnly && borderRow ? 0 : word & columnMask;
    }
  };
  forEachPart(layout.rowWords, packColumn);
}

void clearBorderRows(const PackedLayout& layout, uint64_t* grid) {
  for (int k = 0; k < layout.rowWords; ++k) {
    uint64_t* column = grid + static_cast<size_t>(k) * layout.height;
    column[0] = 0;
    column[layout.height - 1] = 0;
  }
}

void beginPackedSteps(PackedSteps& steps, const uint64_t* latest) {
  const PackedLayout& layout = steps.layout;
  memset(steps.dirty, 0, static_cast<size_t>(layout.flagCount));
  memset(steps.dirtyNext, 0, static_cast<size_t>(layout.flagCount));
  for (int k = 0; k < layout.rowWords; ++k) {
    for (int b = 0; b < layout.bandCount; ++b) steps.dirty[flagIndex(layout, k, b)] = 1;
  }
  for (int t = 0; t < layout.flagCount; ++t) steps.sameSince[t] = 0;
  steps.generation = 1;
  steps.startDiffCount = 0;
  steps.changedTiles = layout.rowWords * layout.bandCount;
  if (steps.sparse != nullptr) memset(steps.sparse, 1, static_cast<size_t>(layout.flagCount));
  if (steps.start == nullptr) return;
  for (int k = 0; k < layout.rowWords; ++k) {
    const size_t column = static_cast<size_t>(k) * layout.height;
    for (int b = 0; b < layout.bandCount; ++b) {
      const int rowStart = b * kBandRows;
      const int rowEnd = std::min(rowStart + kBandRows, layout.height);
      const bool differs = tileDiffers(latest + column, steps.start + column, rowStart, rowEnd);
      steps.startDiffers[flagIndex(layout, k, b)] = differs ? 1 : 0;
      steps.startDiffCount += differs ? 1 : 0;
    }
  }
}

namespace {

// The kernel of stepPacked; decided at the first step of the process unless
// selected before.
bool gKernelChosen = false;
StepKernel gKernel = StepKernel::kPortable;

}  // namespace

bool stepKernelAvailable(StepKernel kernel) {
  if (kernel == StepKernel::kAvx2Gfni) return gfniAvailable();
  return kernel == StepKernel::kPortable || avx2StepAvailable();
}

bool selectStepKernel(StepKernel kernel) {
  if (!stepKernelAvailable(kernel)) return false;
  gKernel = kernel;
  gKernelChosen = true;
  return true;
}

StepKernel selectedStepKernel() {
  if (!gKernelChosen) {
    const bool avx2 = avx2StepAvailable();
    selectStepKernel(gfniAvailable() ? StepKernel::kAvx2Gfni : (avx2 ? StepKernel::kAvx2 : StepKernel::kPortable));
  }
  return gKernel;
}

namespace {

// Word columns a thread steps at a time. A step is shared only when the step
// before it changed this many tiles, about the work that outweighs handing
// it out (a tile takes some 80 ns).
constexpr int kColumnsPerPart = 2;
constexpr int kSharedStepTiles = 256;

// The tile flags of the threads other than the caller, one array each, as
// large as the largest grid's.
constexpr int kMostGridSide = kMaxPatternSize + 2 * kGridMargin;
constexpr int kMostFlagColumns = (kMostGridSide + kWordBits - 1) / kWordBits + 2;
constexpr int kMostFlagBands = ((kMostGridSide + kBandRows - 1) / kBandRows + 2 + kFlagStrideAlign - 1) /
                               kFlagStrideAlign * kFlagStrideAlign;
uint8_t gShareFlags[kMostPartWorkers - 1][kMostFlagColumns * kMostFlagBands];

// Steps word columns firstColumn ... endColumn - 1 with the kernel given.
void stepColumns(PackedSteps& steps, const uint64_t* src, uint64_t* dst, const RuleWords& rule, StepKernel kernel,
                 bool life, Usage usage, StepShare& share, int firstColumn, int endColumn) {
  if (rule.map != nullptr) {
    stepMapRule(steps, src, dst, rule, life, share, firstColumn, endColumn);
  } else if (kernel != StepKernel::kPortable) {
    stepTilesAvx2(steps, src, dst, rule, life, usage, share, firstColumn, endColumn);
  } else if (life) {
    stepLife(steps, src, dst, rule, usage, share, firstColumn, endColumn);
  } else {
    stepAnyRule(steps, src, dst, rule, usage, share, firstColumn, endColumn);
  }
}

}  // namespace

void stepPacked(PackedSteps& steps, const uint64_t* src, uint64_t* dst) {
  // A map rule has a kernel of its own and no RuleUsage.
  const bool map = gRuleMapActive;
  const bool life = map ? entriesAreLife(gPreparedRuleMap.base) : entriesAreLife(gRuleTable.entries);
  const Usage usage = map || !steps.recordUsage ? Usage::kNone : usageOfStep();
  const RuleWords rule = map ? ruleWordsOfMap(gPreparedRuleMap) : ruleWordsOfTable();
  // Chosen here, once: the threads that share the step only read it.
  const StepKernel kernel = selectedStepKernel();
  const PackedLayout& layout = steps.layout;
  const size_t flagBytes = static_cast<size_t>(layout.flagCount);
  memset(steps.dirtyNext, 0, flagBytes);
  const int workers = steps.changedTiles >= kSharedStepTiles ? partWorkers() : 1;
  steps.changedTiles = 0;
  // The other threads' flags are all 0 between steps: each is cleared where
  // it was marked as it is ORed into the step's own.
  StepShare shares[kMostPartWorkers];
  for (int w = 0; w < workers; ++w) {
    shares[w] = StepShare{};
    shares[w].dirtyNext = w == 0 ? steps.dirtyNext : gShareFlags[w - 1];
    shares[w].markedFrom = layout.flagCount;
    shares[w].markedTo = 0;
  }
  if (workers == 1) {
    stepColumns(steps, src, dst, rule, kernel, life, usage, shares[0], 0, layout.rowWords);
  } else {
    // A column's step writes its own target column and its own tiles'
    // entries; the marks it leaves on neighbour tiles go to the thread's own
    // flags, ORed together afterwards.
    auto part = [&](int firstColumn, int endColumn, int worker) {
      stepColumns(steps, src, dst, rule, kernel, life, usage, shares[worker], firstColumn, endColumn);
    };
    forEachChunk(layout.rowWords, kColumnsPerPart, part);
  }
  for (int w = 0; w < workers; ++w) {
    StepShare& share = shares[w];
    for (int t = share.markedFrom; w > 0 && t < share.markedTo; ++t) {
      steps.dirtyNext[t] |= share.dirtyNext[t];
      share.dirtyNext[t] = 0;
    }
    for (int s = 0; s < kNeighbourSumCount; ++s) {
      if (share.used[s] != 0) gRuleUsage.flags[s] = 1;
    }
    steps.startDiffCount += share.startDiffDelta;
    steps.changedTiles += share.changedTiles;
  }
  uint8_t* swap = steps.dirty;
  steps.dirty = steps.dirtyNext;
  steps.dirtyNext = swap;
  ++steps.generation;
}

void unpackIntoPlane(const PackedLayout& layout, const uint64_t* grid, uint8_t* plane, int bit) {
  const int width = layout.width;
  const int height = layout.height;
  const uint64_t mask = kByteLanes << bit;
  // Each row of the plane is written alone, by whichever loop thread takes it.
  auto unpackRows = [&](int begin, int end, int) {
    for (int y = 1 + begin; y < 1 + end; ++y) {
      uint8_t* row = plane + static_cast<size_t>(y) * width;
      // The border columns keep their bytes.
      const uint8_t leftByte = row[0];
      const uint8_t rightByte = row[width - 1];
      for (int k = 0; k < layout.rowWords; ++k) {
        const uint64_t word = grid[static_cast<size_t>(k) * height + y];
        const int x0 = k * kWordBits;
        const int cells = std::min(kWordBits, width - x0);
        for (int x = 0; x < cells; x += 8) {
          uint64_t bytes = spreadByteBits((word >> x) & 0xFF) << bit;
          mergeBytes(row + x0 + x, std::min(8, cells - x), bytes, mask);
        }
      }
      row[0] = leftByte;
      row[width - 1] = rightByte;
    }
  };
  forEachChunk(height - 2, kTransposeRows, unpackRows);
}

namespace {

// writePlaneGroup for the interior rows firstRow ... firstRow + count - 1,
// count at most kTransposeRows.
void writePlaneRows(const PackedLayout& layout, const uint64_t* const* gens, uint8_t* plane, uint8_t writeMask,
                    bool fresh, int firstRow, int count) {
  const int width = layout.width;
  const int height = layout.height;
  const uint64_t mask = everyByte(writeMask);
  uint64_t genOn[8];
  for (int j = 0; j < 8; ++j) genOn[j] = allIf(((writeMask >> j) & 1) != 0);
  uint64_t transposed[8 * kTransposeRows];
  for (int k = 0; k < layout.rowWords; ++k) {
    const size_t column = static_cast<size_t>(k) * height;
    const int x0 = k * kWordBits;
    const int cells = std::min(kWordBits, width - x0);
    if (!transposeColumnRows(gens, column, firstRow, count, genOn, transposed)) {
      if (fresh) continue;
      for (int i = 0; i < 8 * kTransposeRows; ++i) transposed[i] = 0;
    }
    for (int r = 0; r < count; ++r) {
      uint8_t* bytes = plane + static_cast<size_t>(firstRow + r) * width + x0;
      if (fresh) {
        // All 0 so far, and the border of the generations is dead: only the
        // 64 cells with a live cell are stored, and nothing is read.
        uint64_t values[8];
        for (int m = 0; m < 8; ++m) values[m] = transposed[m * kTransposeRows + r];
        storeFreshRow(bytes, cells, values);
        continue;
      }
      // The border columns keep their bytes.
      const uint8_t leftByte = bytes[0];
      const uint8_t rightByte = bytes[cells - 1];
      for (int m = 0; m * 8 < cells; ++m) {
        mergeBytes(bytes + 8 * m, std::min(8, cells - 8 * m), transposed[m * kTransposeRows + r], mask);
      }
      if (k == 0) bytes[0] = leftByte;
      if (x0 + cells == width) bytes[cells - 1] = rightByte;
    }
  }
}

}  // namespace

void writePlaneGroup(const PackedLayout& layout, const uint64_t* const* gens, uint8_t* plane,
                     uint8_t writeMask, bool fresh) {
  // A part fills whole rows of the plane, which no other part touches.
  const StepKernel kernel = selectedStepKernel();
  const bool avx2 = fresh && kernel != StepKernel::kPortable;
  auto rows = [&](int begin, int end, int) {
    if (avx2) {
      writeFreshPlaneGroupAvx2(layout, gens, plane, writeMask, 1 + begin, 1 + end, kernel == StepKernel::kAvx2Gfni);
    } else {
      writePlaneRows(layout, gens, plane, writeMask, fresh, 1 + begin, end - begin);
    }
  };
  forEachChunk(layout.height - 2, kTransposeRows, rows);
}

}  // namespace cyclomat
