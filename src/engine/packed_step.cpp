// Packed generations: bit-sliced neighbour sums over tiles of 64 cells by
// kBandRows rows, skipping the tiles whose neighbourhood did not change.
#include "engine/packed_step.h"

#include <algorithm>
#include <cstring>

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

// Consecutive dirty tiles of a word column are stepped together, up to this
// many bands at a time.
constexpr int kRunBands = 4;
constexpr int kRunRows = kRunBands * kBandRows;

// A run of rows of one word column: its source columns, its target and the
// rows computed, all interior.
struct Strip {
  const uint64_t* left;
  const uint64_t* centre;
  const uint64_t* right;
  uint64_t* out;
  int firstRow;
  int endRow;
  uint64_t columnMask;
};

// What a step did to one band of a strip: the OR of (new ^ old) over its
// computed rows, and over the rows that differ from the start generation.
struct BandChange {
  uint64_t any;
  uint64_t fromStart;
};

// Row r of h0/h1 gets the 2-bit horizontal sum of the three cells around each
// cell of row r of the strip's centre column. The pointers do not overlap.
inline __attribute__((always_inline)) void sumRows(const uint64_t* __restrict left,
                                                   const uint64_t* __restrict centre,
                                                   const uint64_t* __restrict right, int rows,
                                                   uint64_t* __restrict h0, uint64_t* __restrict h1) {
  for (int r = 0; r < rows; ++r) {
    uint64_t c = centre[r];
    uint64_t l = (c << 1) | (left[r] >> 63);
    uint64_t rr = (c >> 1) | (right[r] << 63);
    uint64_t lc = l ^ c;
    h0[r] = lc ^ rr;
    h1[r] = (l & c) | (rr & lc);
  }
}

// Steps `rows` rows of one band: row r adds the horizontal sums of rows r,
// r + 1 and r + 2 of h0/h1 (the row above, its own, the row below) into the
// 4-bit 9-cell sum s3 s2 s1 s0, from which the rule gives the next state.
// With kUsage, used[s] gathers the cells that had neighbour sum s; with
// kStart the rows are compared with the start generation. The pointers do not
// overlap.
template <bool kLife, bool kUsage, bool kStart>
inline __attribute__((always_inline)) BandChange stepBand(const uint64_t* __restrict h0,
                                                          const uint64_t* __restrict h1,
                                                          const uint64_t* __restrict old,
                                                          const uint64_t* __restrict start,
                                                          uint64_t* __restrict out, int rows,
                                                          uint64_t columnMask, const RuleWords& rule,
                                                          uint64_t* __restrict used) {
  uint64_t any = 0;
  uint64_t fromStart = 0;
  uint64_t acc[kNeighbourSumCount] = {};
  for (int r = 0; r < rows; ++r) {
    uint64_t a0 = h0[r], b0 = h0[r + 1], c0 = h0[r + 2];
    uint64_t a1 = h1[r], b1 = h1[r + 1], c1 = h1[r + 2];
    uint64_t ab = a0 ^ b0;
    uint64_t s0 = ab ^ c0;
    uint64_t k0 = (a0 & b0) | (c0 & ab);
    uint64_t p = a1 ^ b1, q = a1 & b1, x = c1 ^ k0, t = c1 & k0;
    uint64_t s1 = p ^ x;
    uint64_t s2 = q ^ t ^ (p & x);
    uint64_t s3 = q & t;
    uint64_t alive = old[r];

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
    next &= columnMask;
    out[r] = next;
    any |= next ^ alive;
    if (kStart) fromStart |= next ^ start[r];

    if (kUsage) {
      uint64_t lo00 = ~(s1 | s0), lo01 = s0 & ~s1, lo10 = s1 & ~s0, lo11 = s1 & s0;
      uint64_t low = ~(s3 | s2);
      uint64_t eq[10] = {low & lo00, low & lo01, low & lo10, low & lo11, s2 & lo00,
                         s2 & lo01,  s2 & lo10,  s2 & lo11,  s3 & ~s0,  s3 & s0};
      uint64_t dead = columnMask & ~alive;
      // A dead cell's sum is n, a live cell's 9 + (n - 1).
      for (int n = 0; n <= 8; ++n) acc[n] |= dead & eq[n];
      for (int n = 1; n <= 9; ++n) acc[kSurvivalOffset + n - 1] |= alive & eq[n];
    }
  }
  if (kUsage) {
    for (int s = 0; s < kNeighbourSumCount; ++s) used[s] |= acc[s];
  }
  return {any, fromStart};
}

// Steps the rows of a strip, band by band, into bandChange[0 ...]: first the
// horizontal sums of every row from firstRow - 1 to endRow, then the bands.
template <bool kLife, bool kUsage, bool kStart>
inline __attribute__((always_inline)) void stepStrip(const Strip& strip, const uint64_t* start,
                                                     const RuleWords& rule, uint64_t* used,
                                                     BandChange* bandChange) {
  uint64_t h0[kRunRows + 2];
  uint64_t h1[kRunRows + 2];
  const int first = strip.firstRow - 1;
  const int rows = strip.endRow - strip.firstRow;
  sumRows(strip.left + first, strip.centre + first, strip.right + first, rows + 2, h0, h1);
  // The first band may start below the top of its band (row 0 is never
  // computed); every other band starts on a band edge.
  for (int band = 0, from = 0; from < rows; ++band) {
    const int y = strip.firstRow + from;
    const int to = std::min(rows, (y / kBandRows + 1) * kBandRows - strip.firstRow);
    bandChange[band] = stepBand<kLife, kUsage, kStart>(h0 + from, h1 + from, strip.centre + y,
                                                       kStart ? start + y : nullptr, strip.out + y, to - from,
                                                       strip.columnMask, rule, used);
    from = to;
  }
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

// The bands of a strip of word column k have just been stepped: passes their
// changes on and keeps the tiles' comparison with the start up to date.
void noteRun(PackedSteps& steps, int k, const Strip& strip, const BandChange* bandChange) {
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
    markChanged(steps.dirtyNext + t, steps.layout.flagStride, change.any, top, bottom);
    steps.sameSince[t] = steps.generation;
    if (steps.start != nullptr) {
      // Rows outside the computed ones are 0 in both generations.
      const uint8_t differs = change.fromStart != 0 ? 1 : 0;
      steps.startDiffCount += differs - steps.startDiffers[t];
      steps.startDiffers[t] = differs;
    }
  }
}

template <bool kLife, bool kUsage>
inline __attribute__((always_inline)) void stepTiles(PackedSteps& steps, const uint64_t* src,
                                                     uint64_t* dst, uint64_t* used) {
  const PackedLayout& layout = steps.layout;
  const int height = layout.height;
  const int bands = layout.bandCount;
  const RuleWords rule = ruleWordsOfTable();
  BandChange bandChange[kRunBands];
  for (int k = 0; k < layout.rowWords; ++k) {
    const size_t column = static_cast<size_t>(k) * height;
    const uint8_t* dirty = steps.dirty + flagIndex(layout, k, 0);
    const int* sameSince = steps.sameSince + flagIndex(layout, k, 0);
    Strip strip;
    // The first and the last word column stand in for their missing
    // neighbours: what they bring in lands only on border or padding cells,
    // whose results are masked off.
    strip.centre = src + column;
    strip.left = k > 0 ? strip.centre - height : strip.centre;
    strip.right = k + 1 < layout.rowWords ? strip.centre + height : strip.centre;
    strip.out = dst + column;
    strip.columnMask = interiorColumnMask(layout, k);
    for (int b = 0; b < bands;) {
      if (!dirty[b]) {
        if (steps.generation - steps.ring < sameSince[b]) {
          const int rowStart = b * kBandRows;
          const int rowEnd = std::min(rowStart + kBandRows, height);
          for (int y = rowStart; y < rowEnd; ++y) strip.out[y] = strip.centre[y];
        }
        ++b;
        continue;
      }
      int b1 = b + 1;
      while (b1 < bands && b1 < b + kRunBands && dirty[b1]) ++b1;
      strip.firstRow = std::max(b * kBandRows, 1);
      strip.endRow = std::min(b1 * kBandRows, height - 1);
      if (strip.firstRow < strip.endRow) {
        if (steps.start != nullptr) {
          stepStrip<kLife, kUsage, true>(strip, steps.start + column, rule, used, bandChange);
        } else {
          stepStrip<kLife, kUsage, false>(strip, nullptr, rule, used, bandChange);
        }
        noteRun(steps, k, strip, bandChange);
      }
      b = b1;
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
// Bit 8m + r of word j goes to bit j of byte r of word m: three swaps trade
// the bits of j for the bits of r (word j, bit 8m + r becomes word r, bit
// 8m + j), then three more trade r for m (word r, byte m becomes word m, byte r).
inline void swapBlocks(uint64_t& low, uint64_t& high, int shift, uint64_t mask) {
  uint64_t t = ((low >> shift) ^ high) & mask;
  high ^= t;
  low ^= t << shift;
}

inline void transposeGroup(uint64_t w[8]) {
  for (int j = 0; j < 8; j += 2) swapBlocks(w[j], w[j + 1], 1, 0x5555555555555555ULL);
  for (int j = 0; j < 8; j += 4) {
    swapBlocks(w[j], w[j + 2], 2, 0x3333333333333333ULL);
    swapBlocks(w[j + 1], w[j + 3], 2, 0x3333333333333333ULL);
  }
  for (int j = 0; j < 4; ++j) swapBlocks(w[j], w[j + 4], 4, 0x0F0F0F0F0F0F0F0FULL);
  for (int j = 0; j < 4; ++j) swapBlocks(w[j], w[j + 4], 32, 0x00000000FFFFFFFFULL);
  for (int j = 0; j < 8; j += 4) {
    swapBlocks(w[j], w[j + 2], 16, 0x0000FFFF0000FFFFULL);
    swapBlocks(w[j + 1], w[j + 3], 16, 0x0000FFFF0000FFFFULL);
  }
  for (int j = 0; j < 8; j += 2) swapBlocks(w[j], w[j + 1], 8, 0x00FF00FF00FF00FFULL);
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
  layout.flagStride = layout.bandCount + 2;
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
  memset(steps.dirty, 0, static_cast<size_t>(layout.flagCount));
  memset(steps.dirtyNext, 0, static_cast<size_t>(layout.flagCount));
  for (int k = 0; k < layout.rowWords; ++k) {
    for (int b = 0; b < layout.bandCount; ++b) steps.dirty[flagIndex(layout, k, b)] = 1;
  }
  for (int t = 0; t < layout.flagCount; ++t) steps.sameSince[t] = 0;
  steps.generation = 1;
  steps.startDiffCount = 0;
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

void stepPacked(PackedSteps& steps, const uint64_t* src, uint64_t* dst) {
  const bool life = ruleIsLife();
  const bool usage = !allSumsSeen();
  uint64_t used[kNeighbourSumCount] = {};
  memset(steps.dirtyNext, 0, static_cast<size_t>(steps.layout.flagCount));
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
  ++steps.generation;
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
          uint64_t any = 0;
          for (int m = 0; m < 8; ++m) {
            values[m] = transposed[m * kTransposeRows + r];
            any |= values[m];
          }
          if (any == 0) continue;
          if (cells == kWordBits) {
            memcpy(bytes, values, sizeof values);
            continue;
          }
          for (int x = 0; x < cells; ++x) bytes[x] = static_cast<uint8_t>(values[x / 8] >> (8 * (x % 8)));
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
}

}  // namespace cyclomat
