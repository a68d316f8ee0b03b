// Packed generations: bit-sliced neighbour sums over tiles of 64 cells by 16
// rows, skipping the tiles whose neighbourhood did not change.
#include "engine/packed_step.h"

#include <algorithm>

#include "engine/generation_store.h"
#include "engine/word_ops.h"
#include "pattern/rule_table.h"

namespace cyclomat {

namespace {

constexpr size_t kPieceAlign = 64;
constexpr uint64_t kAllCells = ~0ULL;

// The 9-cell sum n (the cell itself plus its eight neighbours) is 0 ... 9 and
// gives the next state: a dead cell with n live neighbours takes deadNext[n]
// (birth entry n), a live one takes deadNext[n] ^ flip[n], that is survival
// entry n - 1. Entries are all-0 or all-1 words.
struct RuleWords {
  uint64_t deadNext[10];
  uint64_t flip[10];
};

uint64_t allIf(bool condition) { return condition ? kAllCells : 0; }

RuleWords ruleWordsOfTable() {
  RuleWords rule;
  for (int n = 0; n <= 9; ++n) {
    bool birth = n <= 8 && gRuleTable.entries[n] != 0;
    bool survival = n >= 1 && gRuleTable.entries[kSurvivalOffset + n - 1] != 0;
    rule.deadNext[n] = allIf(birth);
    rule.flip[n] = allIf(birth != survival);
  }
  return rule;
}

// B3/S23, the default rule, has a short form of its own.
bool ruleIsLife() {
  for (int s = 0; s < kNeighbourSumCount; ++s) {
    bool expected = s == 3 || s == kSurvivalOffset + 2 || s == kSurvivalOffset + 3;
    if ((gRuleTable.entries[s] != 0) != expected) return false;
  }
  return true;
}

bool allSumsSeen() {
  for (int s = 0; s < kNeighbourSumCount; ++s) {
    if (gRuleUsage.flags[s] == 0) return false;
  }
  return true;
}

// One word column of a tile: its source columns, its target and its rows.
struct Strip {
  const uint64_t* left;
  const uint64_t* centre;
  const uint64_t* right;
  uint64_t* out;
  int firstRow;  // rows firstRow ... endRow - 1 are computed, all interior
  int endRow;
  uint64_t columnMask;
};

// Steps the rows of one strip and returns the OR of (new ^ old) over them.
// First every row from firstRow - 1 to endRow gets the 2-bit horizontal sum of
// its three cells (h1 h0); then each row adds the sums of the row above, its
// own and the row below into the 4-bit 9-cell sum s3 s2 s1 s0.
// With kUsage, used[s] gathers the cells that had neighbour sum s.
template <bool kLife, bool kUsage>
inline __attribute__((always_inline)) uint64_t stepStrip(const Strip& strip, const RuleWords& rule,
                                                         uint64_t* used) {
  uint64_t h0[kBandRows + 2];
  uint64_t h1[kBandRows + 2];
  const int first = strip.firstRow - 1;
  const int rows = strip.endRow - strip.firstRow;
  for (int r = 0; r < rows + 2; ++r) {
    const int y = first + r;
    uint64_t c = strip.centre[y];
    uint64_t l = (c << 1) | (strip.left[y] >> 63);
    uint64_t rr = (c >> 1) | (strip.right[y] << 63);
    uint64_t lc = l ^ c;
    h0[r] = lc ^ rr;
    h1[r] = (l & c) | (rr & lc);
  }

  uint64_t changed = 0;
  uint64_t acc[kNeighbourSumCount] = {};
  for (int r = 0; r < rows; ++r) {
    const int y = strip.firstRow + r;
    uint64_t a0 = h0[r], b0 = h0[r + 1], c0 = h0[r + 2];
    uint64_t a1 = h1[r], b1 = h1[r + 1], c1 = h1[r + 2];
    uint64_t ab = a0 ^ b0;
    uint64_t s0 = ab ^ c0;
    uint64_t k0 = (a0 & b0) | (c0 & ab);
    uint64_t p = a1 ^ b1, q = a1 & b1, x = c1 ^ k0, t = c1 & k0;
    uint64_t s1 = p ^ x;
    uint64_t s2 = q ^ t ^ (p & x);
    uint64_t s3 = q & t;
    uint64_t alive = strip.centre[y];

    uint64_t next;
    if (kLife) {
      // 9-cell sum 3: born or survives on 2; sum 4: survives on 3.
      next = (s1 & s0 & ~s2) | (alive & s2 & ~(s1 | s0));
    } else {
      uint64_t v[10];
      for (int n = 0; n < 10; ++n) v[n] = rule.deadNext[n] ^ (alive & rule.flip[n]);
      // A multiplexer tree over the sum bits picks v[n].
      uint64_t m0 = v[0] ^ (s0 & (v[0] ^ v[1]));
      uint64_t m1 = v[2] ^ (s0 & (v[2] ^ v[3]));
      uint64_t m2 = v[4] ^ (s0 & (v[4] ^ v[5]));
      uint64_t m3 = v[6] ^ (s0 & (v[6] ^ v[7]));
      uint64_t m4 = v[8] ^ (s0 & (v[8] ^ v[9]));
      uint64_t u0 = m0 ^ (s1 & (m0 ^ m1));
      uint64_t u1 = m2 ^ (s1 & (m2 ^ m3));
      uint64_t w = u0 ^ (s2 & (u0 ^ u1));
      next = w ^ (s3 & (w ^ m4));
    }
    next &= strip.columnMask;
    strip.out[y] = next;
    changed |= next ^ alive;

    if (kUsage) {
      uint64_t lo00 = ~(s1 | s0), lo01 = s0 & ~s1, lo10 = s1 & ~s0, lo11 = s1 & s0;
      uint64_t low = ~(s3 | s2);
      uint64_t eq[10] = {low & lo00, low & lo01, low & lo10, low & lo11, s2 & lo00,
                         s2 & lo01,  s2 & lo10,  s2 & lo11,  s3 & ~s0,  s3 & s0};
      uint64_t dead = strip.columnMask & ~alive;
      // A dead cell's sum is n, a live cell's 9 + (n - 1).
      for (int n = 0; n <= 8; ++n) acc[n] |= dead & eq[n];
      for (int n = 1; n <= 9; ++n) acc[kSurvivalOffset + n - 1] |= alive & eq[n];
    }
  }
  if (kUsage) {
    for (int s = 0; s < kNeighbourSumCount; ++s) used[s] |= acc[s];
  }
  return changed;
}

// After a tile changed, marks the tiles whose cells can see a changed cell:
// the tile itself, and a neighbour tile only when the change touches the
// shared edge or corner.
void markChanged(PackedSteps& steps, int k, int b, uint64_t any, uint64_t top, uint64_t bottom) {
  const PackedLayout& layout = steps.layout;
  const int bands = layout.bandCount;
  const int t = k * bands + b;
  const bool hasLeft = k > 0, hasRight = k + 1 < layout.rowWords;
  const bool hasUp = b > 0, hasDown = b + 1 < bands;
  uint8_t* next = steps.dirtyNext;
  next[t] = 1;
  if (hasLeft && (any & 1)) next[t - bands] = 1;
  if (hasRight && (any >> 63)) next[t + bands] = 1;
  if (hasUp && top != 0) {
    next[t - 1] = 1;
    if (hasLeft && (top & 1)) next[t - bands - 1] = 1;
    if (hasRight && (top >> 63)) next[t + bands - 1] = 1;
  }
  if (hasDown && bottom != 0) {
    next[t + 1] = 1;
    if (hasLeft && (bottom & 1)) next[t - bands + 1] = 1;
    if (hasRight && (bottom >> 63)) next[t + bands + 1] = 1;
  }
}

bool tileDiffers(const uint64_t* a, const uint64_t* b, int rowStart, int rowEnd) {
  uint64_t diff = 0;
  for (int y = rowStart; y < rowEnd; ++y) diff |= a[y] ^ b[y];
  return diff != 0;
}

template <bool kLife, bool kUsage>
inline __attribute__((always_inline)) void stepTiles(PackedSteps& steps, const uint64_t* src,
                                                     uint64_t* dst, uint64_t* used) {
  const PackedLayout& layout = steps.layout;
  const int height = layout.height;
  const RuleWords rule = ruleWordsOfTable();
  for (int k = 0; k < layout.rowWords; ++k) {
    const size_t column = static_cast<size_t>(k) * height;
    Strip strip;
    // The first and the last word column stand in for their missing
    // neighbours: what they bring in lands only on border or padding cells,
    // whose results are masked off.
    strip.centre = src + column;
    strip.left = k > 0 ? strip.centre - height : strip.centre;
    strip.right = k + 1 < layout.rowWords ? strip.centre + height : strip.centre;
    strip.out = dst + column;
    strip.columnMask = interiorColumnMask(layout, k);
    for (int b = 0; b < layout.bandCount; ++b) {
      const int t = k * layout.bandCount + b;
      const int rowStart = b * kBandRows;
      const int rowEnd = std::min(rowStart + kBandRows, height);
      if (!steps.dirty[t]) {
        if (steps.copyClean) {
          for (int y = rowStart; y < rowEnd; ++y) strip.out[y] = strip.centre[y];
        }
        continue;
      }
      strip.firstRow = std::max(rowStart, 1);
      strip.endRow = std::min(rowEnd, height - 1);
      if (strip.firstRow >= strip.endRow) continue;
      uint64_t any = stepStrip<kLife, kUsage>(strip, rule, used);
      if (any == 0) continue;
      // Rows 0 and height - 1 never change, so an edge row outside the
      // computed ones has no change to pass on.
      uint64_t top = strip.firstRow == rowStart ? strip.out[rowStart] ^ strip.centre[rowStart] : 0;
      uint64_t bottom = strip.endRow == rowEnd ? strip.out[rowEnd - 1] ^ strip.centre[rowEnd - 1] : 0;
      markChanged(steps, k, b, any, top, bottom);
      if (steps.start != nullptr) {
        uint8_t differs = tileDiffers(strip.out, steps.start + column, rowStart, rowEnd) ? 1 : 0;
        steps.startDiffCount += differs - steps.startDiffers[t];
        steps.startDiffers[t] = differs;
      }
    }
  }
}

CYCLOMAT_VECTOR_CLONES void stepLife(PackedSteps& steps, const uint64_t* src, uint64_t* dst,
                                     uint64_t* used) {
  stepTiles<true, false>(steps, src, dst, used);
}

CYCLOMAT_VECTOR_CLONES void stepLifeWithUsage(PackedSteps& steps, const uint64_t* src, uint64_t* dst,
                                              uint64_t* used) {
  stepTiles<true, true>(steps, src, dst, used);
}

CYCLOMAT_VECTOR_CLONES void stepAnyRule(PackedSteps& steps, const uint64_t* src, uint64_t* dst,
                                        uint64_t* used) {
  stepTiles<false, false>(steps, src, dst, used);
}

CYCLOMAT_VECTOR_CLONES void stepAnyRuleWithUsage(PackedSteps& steps, const uint64_t* src,
                                                 uint64_t* dst, uint64_t* used) {
  stepTiles<false, true>(steps, src, dst, used);
}

// Generations 8q ... 8q + 7 of 64 cells as bytes: word m of the result holds
// cells 8m ... 8m + 7, byte r of it cell 8m + r with generation j in bit j.
// First the 8 x 8 matrix of bytes (word j, byte m) is transposed, then each
// word as an 8 x 8 matrix of bits.
inline void swapBlocks(uint64_t& low, uint64_t& high, int shift, uint64_t mask) {
  uint64_t t = ((low >> shift) ^ high) & mask;
  high ^= t;
  low ^= t << shift;
}

inline void transposeGroup(uint64_t w[8]) {
  for (int j = 0; j < 4; ++j) swapBlocks(w[j], w[j + 4], 32, 0x00000000FFFFFFFFULL);
  for (int j = 0; j < 8; j += 4) {
    swapBlocks(w[j], w[j + 2], 16, 0x0000FFFF0000FFFFULL);
    swapBlocks(w[j + 1], w[j + 3], 16, 0x0000FFFF0000FFFFULL);
  }
  for (int j = 0; j < 8; j += 2) swapBlocks(w[j], w[j + 1], 8, 0x00FF00FF00FF00FFULL);
  for (int m = 0; m < 8; ++m) {
    uint64_t x = w[m];
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    x ^= t ^ (t << 28);
    w[m] = x;
  }
}

constexpr int kTransposeRows = 64;

// Transposes rows firstRow ... firstRow + count - 1 of word column k into
// out[m * kTransposeRows + r], vectorised over the rows.
CYCLOMAT_VECTOR_CLONES void transposeColumnRows(const uint64_t* const* gens, size_t column,
                                                int firstRow, int count, const uint64_t* genOn,
                                                uint64_t* out) {
  for (int r = 0; r < count; ++r) {
    const size_t at = column + static_cast<size_t>(firstRow + r);
    uint64_t w[8];
    for (int j = 0; j < 8; ++j) w[j] = gens[j][at] & genOn[j];
    transposeGroup(w);
    for (int m = 0; m < 8; ++m) out[m * kTransposeRows + r] = w[m];
  }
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
  layout.tileCount = layout.rowWords * layout.bandCount;
  layout.gridWords = static_cast<size_t>(layout.rowWords) * static_cast<size_t>(layout.height);
  return layout;
}

size_t packedGridBytes(const PackedLayout& layout) {
  size_t bytes = layout.gridWords * sizeof(uint64_t);
  return (bytes + kPieceAlign - 1) / kPieceAlign * kPieceAlign;
}

size_t tileFlagBytes(const PackedLayout& layout) {
  size_t bytes = static_cast<size_t>(layout.tileCount);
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
  for (int k = 0; k < layout.rowWords; ++k) {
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
  }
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
  for (int t = 0; t < layout.tileCount; ++t) {
    steps.dirty[t] = 1;
    steps.dirtyNext[t] = 0;
  }
  steps.startDiffCount = 0;
  if (steps.start == nullptr) return;
  for (int k = 0; k < layout.rowWords; ++k) {
    const size_t column = static_cast<size_t>(k) * layout.height;
    for (int b = 0; b < layout.bandCount; ++b) {
      const int rowStart = b * kBandRows;
      const int rowEnd = std::min(rowStart + kBandRows, layout.height);
      const bool differs = tileDiffers(latest + column, steps.start + column, rowStart, rowEnd);
      steps.startDiffers[k * layout.bandCount + b] = differs ? 1 : 0;
      steps.startDiffCount += differs ? 1 : 0;
    }
  }
}

void stepPacked(PackedSteps& steps, const uint64_t* src, uint64_t* dst) {
  const bool life = ruleIsLife();
  const bool usage = !allSumsSeen();
  uint64_t used[kNeighbourSumCount] = {};
  for (int t = 0; t < steps.layout.tileCount; ++t) steps.dirtyNext[t] = 0;
  if (life) {
    usage ? stepLifeWithUsage(steps, src, dst, used) : stepLife(steps, src, dst, used);
  } else {
    usage ? stepAnyRuleWithUsage(steps, src, dst, used) : stepAnyRule(steps, src, dst, used);
  }
  for (int s = 0; s < kNeighbourSumCount; ++s) {
    if (used[s] != 0) gRuleUsage.flags[s] = 1;
  }
  uint8_t* swap = steps.dirty;
  steps.dirty = steps.dirtyNext;
  steps.dirtyNext = swap;
}

void unpackIntoPlane(const PackedLayout& layout, const uint64_t* grid, uint8_t* plane, int bit) {
  const int width = layout.width;
  const int height = layout.height;
  const uint64_t mask = kByteLanes << bit;
  for (int y = 1; y < height - 1; ++y) {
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
}

void writePlaneGroup(const PackedLayout& layout, const uint64_t* const* gens, uint8_t* plane,
                     uint8_t writeMask, bool fresh) {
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
    for (int firstRow = 1; firstRow < height - 1; firstRow += kTransposeRows) {
      const int count = std::min(kTransposeRows, height - 1 - firstRow);
      transposeColumnRows(gens, column, firstRow, count, genOn, transposed);
      for (int r = 0; r < count; ++r) {
        uint8_t* row = plane + static_cast<size_t>(firstRow + r) * width;
        const uint8_t leftByte = row[0];
        const uint8_t rightByte = row[width - 1];
        for (int m = 0; m * 8 < cells; ++m) {
          const uint64_t value = transposed[m * kTransposeRows + r];
          // A fresh plane already holds 0 wherever nothing is alive.
          if (fresh && value == 0) continue;
          mergeBytes(row + x0 + 8 * m, std::min(8, cells - 8 * m), value, mask);
        }
        if (k == 0) row[0] = leftByte;
        if (x0 + cells == width) row[width - 1] = rightByte;
      }
    }
  }
}

}  // namespace cyclomat
