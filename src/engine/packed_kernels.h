// Packed step kernels, shared by the portable form (packed_step.cpp) and the
// AVX2 form (packed_step_avx2.cpp): the rule as words, the strips of rows a
// step computes, the portable 64-bit kernel and the walk over the dirty tiles,
// which takes the strip kernel as a parameter. Engine-internal.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/map_terms.h"
#include "engine/packed_step.h"
#include "engine/word_ops.h"
#include "pattern/rule_map.h"
#include "pattern/rule_table.h"

namespace cyclomat {

constexpr uint64_t kAllCells = ~0ULL;

inline uint64_t allIf(bool condition) { return condition ? kAllCells : 0; }

// How a step records the neighbour sums that it meets in RuleUsage: not at
// all (every flag is set already), by looking only for the one sum or the few
// sums not seen so far, or by sorting every cell into its sum.
enum class Usage { kNone, kOne, kFew, kAll };

// Looking for one sum costs about a quarter of sorting every cell, so a step
// looks for at most this many sums one by one.
constexpr int kMostFewSums = 3;

// The sums a step with this Usage looks for one by one (kOne, kFew), or 0.
constexpr int fewSumsLookedFor(Usage usage) {
  return usage == Usage::kOne ? 1 : (usage == Usage::kFew ? kMostFewSums : 0);
}

// The sums a step with Usage::kFew looks for, as codes of five bits: the
// cell's state and its 9-cell sum s3 s2 s1 s0. flip[c][i] is all-1 where bit i
// (alive, s3, s2, s1, s0) of code c is 0, so that bit ^ flip is all-1 where the
// cell's bit matches. Unused entries hold a code no cell has: alive with sum 0.
struct FewSums {
  int flag[kMostFewSums];  // the RuleUsage entry of each code
  uint64_t flip[kMostFewSums][5];
};

// The 9-cell sum n (the cell itself plus its eight neighbours) is 0 ... 9 and
// gives the next state: a dead cell with n live neighbours takes deadNext[n]
// (birth entry n), a live one takes deadNext[n] ^ flip[n], that is survival
// entry n - 1. Entries are all-0 or all-1 words. `few` is what a step with
// Usage::kFew looks for. Under a map rule, deadNext and flip are its base
// rule and `map` the map; otherwise `map` is null.
struct RuleWords {
  uint64_t deadNext[10];
  uint64_t flip[10];
  FewSums few;
  const PreparedRuleMap* map;
  // With a map whose terms name at most two keys (keysGiven): those keys,
  // and for each the words that pick its cells, all-1 where the cell's
  // bit (s0, s1, s2, s3, alive) must be 0.
  bool keysGiven;
  int key[2];
  uint64_t keyFlips[2][5];
};

// The rule table as words, and the sums whose RuleUsage flag is not set yet
// in `few` when there are at most kMostFewSums of them.
RuleWords ruleWordsOfTable();

// A prepared map as words (`few` unused: a map rule records no sums).
RuleWords ruleWordsOfMap(const PreparedRuleMap& map);

// The 9-cell sums found by a step that looked for the first `count` codes
// of FewSums, code c in found[c], go to their RuleUsage entries in used[].
inline void noteFewSums(const FewSums& few, const uint64_t* found, int count, uint64_t* used) {
  for (int c = 0; c < count; ++c) used[few.flag[c]] |= found[c];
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

// The 4-bit 9-cell sum s3 s2 s1 s0 of a row: the horizontal sums of the row
// above (h[0]), its own (h[1]) and the row below (h[2]) added.
inline __attribute__((always_inline)) void sumOfThreeRows(const uint64_t* h0, const uint64_t* h1, uint64_t& s0,
                                                          uint64_t& s1, uint64_t& s2, uint64_t& s3) {
  const uint64_t a0 = h0[0], b0 = h0[1], c0 = h0[2];
  const uint64_t a1 = h1[0], b1 = h1[1], c1 = h1[2];
  const uint64_t ab = a0 ^ b0;
  s0 = ab ^ c0;
  const uint64_t k0 = (a0 & b0) | (c0 & ab);
  const uint64_t p = a1 ^ b1, q = a1 & b1, x = c1 ^ k0, t = c1 & k0;
  s1 = p ^ x;
  s2 = q ^ t ^ (p & x);
  s3 = q & t;
}

// A row whose horizontal sums, and those of the rows above and below, are
// all 0 is quiet: its cells are dead, with no live neighbour, and stay dead
// unless the rule has birth on 0. A tile is stepped by the kernel that
// skips quiet rows when at least this many of its rows were quiet the last
// time it was measured; a tile stepped by the other kernel is measured again
// every kSparseProbeGenerations generations.
constexpr int kSparseQuietRows = 16;
constexpr int kSparseProbeGenerations = 16;

// The cells of quiet rows in the RuleUsage sums: dead with sum 0.
template <Usage kUsage>
inline void noteQuietCells(const RuleWords& rule, uint64_t columnMask, uint64_t* used) {
  if (kUsage == Usage::kAll) used[0] |= columnMask;
  for (int c = 0; c < fewSumsLookedFor(kUsage); ++c) {
    const uint64_t* f = rule.few.flip[c];
    used[rule.few.flag[c]] |= columnMask & f[0] & f[1] & f[2] & f[3] & f[4];
  }
}

// Steps `rows` rows of one band: row r adds the horizontal sums of rows r,
// r + 1 and r + 2 of h0/h1 (the row above, its own, the row below) into the
// 4-bit 9-cell sum s3 s2 s1 s0, from which the rule gives the next state.
// With Usage::kAll, used[s] gathers the cells that had neighbour sum s, with
// Usage::kOne and kFew only for the sums of rule.few; with kStart the rows are compared
// with the start generation. With kSkip quiet rows are set to 0 without
// their sums and counted in quietRows. The pointers do not overlap.
template <bool kLife, Usage kUsage, bool kStart, bool kSkip>
inline __attribute__((always_inline)) BandChange stepBand(const uint64_t* __restrict h0,
                                                          const uint64_t* __restrict h1,
                                                          const uint64_t* __restrict old,
                                                          const uint64_t* __restrict start,
                                                          uint64_t* __restrict out, int rows,
                                                          uint64_t columnMask, const RuleWords& rule,
                                                          uint64_t* __restrict used, int* quietRows) {
  uint64_t any = 0;
  uint64_t fromStart = 0;
  uint64_t acc[kNeighbourSumCount] = {};
  int quiet = 0;
  for (int r = 0; r < rows; ++r) {
    if (kSkip && (h0[r] | h0[r + 1] | h0[r + 2] | h1[r] | h1[r + 1] | h1[r + 2]) == 0) {
      out[r] = 0;
      if (kStart) fromStart |= start[r];
      ++quiet;
      continue;
    }
    uint64_t s0, s1, s2, s3;
    sumOfThreeRows(h0 + r, h1 + r, s0, s1, s2, s3);
    uint64_t alive = old[r];

    uint64_t next;
    if (kLife) {
      // 9-cell sum 3: born or survives on 2; sum 4: survives on 3.
      next = (s1 & s0 & ~s2) | (alive & s2 & ~(s1 | s0));
    } else {
      uint64_t v[10];
      for (int n = 0; n < 10; ++n) v[n] = rule.deadNext[n] ^ (alive & rule.flip[n]);
      next = pickBySum(v, s0, s1, s2, s3);
    }
    next &= columnMask;
    out[r] = next;
    any |= next ^ alive;
    if (kStart) fromStart |= next ^ start[r];

    if (fewSumsLookedFor(kUsage) > 0) {
      for (int c = 0; c < fewSumsLookedFor(kUsage); ++c) {
        const uint64_t* f = rule.few.flip[c];
        acc[c] |= ((alive ^ f[0]) & columnMask) & (s3 ^ f[1]) & (s2 ^ f[2]) & (s1 ^ f[3]) & (s0 ^ f[4]);
      }
    }
    if (kUsage == Usage::kAll) {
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
  if (fewSumsLookedFor(kUsage) > 0) noteFewSums(rule.few, acc, fewSumsLookedFor(kUsage), used);
  if (kUsage == Usage::kAll) {
    for (int s = 0; s < kNeighbourSumCount; ++s) used[s] |= acc[s];
  }
  if (kSkip && quiet > 0) {
    noteQuietCells<kUsage>(rule, columnMask, used);
    *quietRows += quiet;
  }
  return {any, fromStart};
}

// Steps the rows of a strip, band by band, into bandChange[0 ...]: first the
// horizontal sums of every row from firstRow - 1 to endRow, then the bands.
// Kernel gives the two passes: sumRows and stepBand, as above. With kSkip
// each band's quiet rows are counted into quietRows[0 ...].
template <typename Kernel, bool kLife, Usage kUsage, bool kStart, bool kSkip>
inline __attribute__((always_inline)) void stepStrip(const Strip& strip, const uint64_t* start,
                                                     const RuleWords& rule, uint64_t* used,
                                                     BandChange* bandChange, int* quietRows) {
  alignas(32) uint64_t h0[kRunRows + 2];
  alignas(32) uint64_t h1[kRunRows + 2];
  const int first = strip.firstRow - 1;
  const int rows = strip.endRow - strip.firstRow;
  Kernel::sumRows(strip.left + first, strip.centre + first, strip.right + first, rows + 2, h0, h1);
  // The first band may start below the top of its band (row 0 is never
  // computed); every other band starts on a band edge.
  for (int band = 0, from = 0; from < rows; ++band) {
    const int y = strip.firstRow + from;
    const int to = std::min(rows, (y / kBandRows + 1) * kBandRows - strip.firstRow);
    bandChange[band] = Kernel::template stepBand<kLife, kUsage, kStart, kSkip>(
        h0 + from, h1 + from, strip.centre + y, kStart ? start + y : nullptr, strip.out + y, to - from,
        strip.columnMask, rule, used, kSkip ? quietRows + band : nullptr);
    from = to;
  }
}

// The portable strip kernel, as the walk over the tiles takes it.
struct PortableStrips {
  static inline __attribute__((always_inline)) void sumRows(const uint64_t* left, const uint64_t* centre,
                                                            const uint64_t* right, int rows, uint64_t* h0,
                                                            uint64_t* h1) {
    cyclomat::sumRows(left, centre, right, rows, h0, h1);
  }

  template <bool kLife, Usage kUsage, bool kStart, bool kSkip>
  static inline __attribute__((always_inline)) BandChange stepBand(const uint64_t* h0, const uint64_t* h1,
                                                                   const uint64_t* old, const uint64_t* start,
                                                                   uint64_t* out, int rows, uint64_t columnMask,
                                                                   const RuleWords& rule, uint64_t* used,
                                                                   int* quietRows) {
    return cyclomat::stepBand<kLife, kUsage, kStart, kSkip>(h0, h1, old, start, out, rows, columnMask, rule, used,
                                                            quietRows);
  }

  // Testing each row for quiet costs the portable form more than it saves
  // (it adds some 10% to a dense field's step), so it steps every row; its
  // stepBand skips them only for the AVX2 form's last rows.
  static constexpr bool kSkipsQuietRows = false;

  template <bool kLife, Usage kUsage, bool kStart>
  static inline __attribute__((always_inline)) void step(const Strip& strip, const uint64_t* start,
                                                         const RuleWords& rule, uint64_t* used,
                                                         BandChange* bandChange) {
    stepStrip<PortableStrips, kLife, kUsage, kStart, false>(strip, start, rule, used, bandChange, nullptr);
  }
};

// The strip kernel of a map rule: the sums as above give the base rule's next
// state (kLife: the base rule is B3/S23) of every row of the strip, then the
// map's terms toggle the cells whose configuration differs from it, and the
// rows go out band by band. Row k of west, centre and east is row
// firstRow - 1 + k of the strip, shifted as sumRows shifts it. With
// kKeysGiven the cells of the map's keys are picked in the same pass as the
// sums (rule.keysGiven). RuleUsage does not apply.
template <bool kLife, bool kStart, bool kKeysGiven>
inline __attribute__((always_inline)) void stepMapStripWith(const Strip& strip, const uint64_t* start,
                                                            const RuleWords& rule, BandChange* bandChange) {
  alignas(64) uint64_t west[kRunRows + 2];
  alignas(64) uint64_t east[kRunRows + 2];
  alignas(64) uint64_t h0[kRunRows + 2];
  alignas(64) uint64_t h1[kRunRows + 2];
  alignas(64) uint64_t s[4][kRunRows];        // without kKeysGiven
  alignas(64) uint64_t keyRows[2][kRunRows];  // with it
  alignas(64) uint64_t next[kRunRows];
  const int first = strip.firstRow - 1;
  const int rows = strip.endRow - strip.firstRow;
  const uint64_t* centre = strip.centre + first;
  const uint64_t* old = centre + 1;
  for (int r = 0; r < rows + 2; ++r) {
    const uint64_t c = centre[r];
    const uint64_t l = (c << 1) | (strip.left[first + r] >> 63);
    const uint64_t rr = (c >> 1) | (strip.right[first + r] << 63);
    west[r] = l;
    east[r] = rr;
    const uint64_t lc = l ^ c;
    h0[r] = lc ^ rr;
    h1[r] = (l & c) | (rr & lc);
  }
  for (int r = 0; r < rows; ++r) {
    uint64_t s0, s1, s2, s3;
    sumOfThreeRows(h0 + r, h1 + r, s0, s1, s2, s3);
    if (kLife) {
      next[r] = (s1 & s0 & ~s2) | (old[r] & s2 & ~(s1 | s0));
    } else {
      uint64_t v[10];
      for (int n = 0; n < 10; ++n) v[n] = rule.deadNext[n] ^ (old[r] & rule.flip[n]);
      next[r] = pickBySum(v, s0, s1, s2, s3);
    }
    if (kKeysGiven) {
      for (int k = 0; k < 2; ++k) {
        const uint64_t* f = rule.keyFlips[k];
        keyRows[k][r] = (s0 ^ f[0]) & (s1 ^ f[1]) & (s2 ^ f[2]) & (s3 ^ f[3]) & (old[r] ^ f[4]);
      }
    } else {
      s[0][r] = s0;
      s[1][r] = s1;
      s[2][r] = s2;
      s[3][r] = s3;
    }
  }
  const uint64_t* bits[4] = {s[0], s[1], s[2], s[3]};
  const uint64_t* keyRow[kMapKeyCount] = {};
  for (int k = 0; k < 2; ++k) {
    if (kKeysGiven && rule.key[k] >= 0) keyRow[rule.key[k]] = keyRows[k];
  }
  static_assert(kRunRows <= kMostTermRows, "a strip is stepped in one pass of the terms");
  applyMapTerms(*rule.map, kKeysGiven ? keyRow : nullptr, true, old, bits, west, centre, east, rows, next);
  for (int band = 0, from = 0; from < rows; ++band) {
    const int y = strip.firstRow + from;
    const int to = std::min(rows, (y / kBandRows + 1) * kBandRows - strip.firstRow);
    uint64_t any = 0;
    uint64_t fromStart = 0;
    for (int r = from; r < to; ++r) {
      const uint64_t n = next[r] & strip.columnMask;
      strip.out[first + 1 + r] = n;
      any |= n ^ old[r];
      if (kStart) fromStart |= n ^ start[first + 1 + r];
    }
    bandChange[band] = {any, fromStart};
    from = to;
  }
}

template <bool kLife, bool kStart>
inline __attribute__((always_inline)) void stepMapStrip(const Strip& strip, const uint64_t* start,
                                                        const RuleWords& rule, BandChange* bandChange) {
  // With few keys, their cells are picked as the sums are made.
  if (rule.keysGiven) {
    stepMapStripWith<kLife, kStart, true>(strip, start, rule, bandChange);
  } else {
    stepMapStripWith<kLife, kStart, false>(strip, start, rule, bandChange);
  }
}

// The map's strip kernel as the walk over the tiles takes it; Usage does not
// apply to it.
struct MapStrips {
  static constexpr bool kSkipsQuietRows = false;

  template <bool kLife, Usage kUsage, bool kStart>
  static inline __attribute__((always_inline)) void step(const Strip& strip, const uint64_t* start,
                                                         const RuleWords& rule, uint64_t*, BandChange* bandChange) {
    stepMapStrip<kLife, kStart>(strip, start, rule, bandChange);
  }
};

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

// The swaps above on any word type: Swap::blocks(low, high, shift, mask)
// swaps as swapBlocks does, in every 64-bit lane of its words.
// The three swaps that trade the word index for the byte index: byte m of
// word j becomes byte j of word m.
template <typename Word, typename Swap>
inline __attribute__((always_inline)) void transposeBytesWith(Word w[8]) {
  for (int j = 0; j < 4; ++j) Swap::blocks(w[j], w[j + 4], 32, 0x00000000FFFFFFFFULL);
  for (int j = 0; j < 8; j += 4) {
    Swap::blocks(w[j], w[j + 2], 16, 0x0000FFFF0000FFFFULL);
    Swap::blocks(w[j + 1], w[j + 3], 16, 0x0000FFFF0000FFFFULL);
  }
  for (int j = 0; j < 8; j += 2) Swap::blocks(w[j], w[j + 1], 8, 0x00FF00FF00FF00FFULL);
}

template <typename Word, typename Swap>
inline __attribute__((always_inline)) void transposeGroupWith(Word w[8]) {
  for (int j = 0; j < 8; j += 2) Swap::blocks(w[j], w[j + 1], 1, 0x5555555555555555ULL);
  for (int j = 0; j < 8; j += 4) {
    Swap::blocks(w[j], w[j + 2], 2, 0x3333333333333333ULL);
    Swap::blocks(w[j + 1], w[j + 3], 2, 0x3333333333333333ULL);
  }
  for (int j = 0; j < 4; ++j) Swap::blocks(w[j], w[j + 4], 4, 0x0F0F0F0F0F0F0F0FULL);
  transposeBytesWith<Word, Swap>(w);
}

struct WordSwaps {
  static inline __attribute__((always_inline)) void blocks(uint64_t& low, uint64_t& high, int shift,
                                                           uint64_t mask) {
    swapBlocks(low, high, shift, mask);
  }
};

inline void transposeGroup(uint64_t w[8]) { transposeGroupWith<uint64_t, WordSwaps>(w); }

// Stores one row of a transposed group, words[m] holding the bytes of cells
// 8m ... 8m + 7, into the first `cells` bytes of a fresh plane's row; a row
// without live cells is left as it is (0), untouched.
inline void storeFreshRow(uint8_t* bytes, int cells, const uint64_t* words) {
  uint64_t any = 0;
  for (int m = 0; m < 8; ++m) any |= words[m];
  if (any == 0) return;
  if (cells == kWordBits) {
    memcpy(bytes, words, 8 * sizeof(uint64_t));
    return;
  }
  for (int x = 0; x < cells; ++x) bytes[x] = static_cast<uint8_t>(words[x / 8] >> (8 * (x % 8)));
}

// What the steps of some word columns gather for the whole step: the tiles
// to recompute in the step after it (ORed into the step's own array), the
// RuleUsage sums met, the change of startDiffCount and the tiles changed. Each thread that
// shares a step has one, so that the columns it steps write nothing that
// another thread's columns write.
struct alignas(64) StepShare {
  uint8_t* dirtyNext;
  uint64_t used[kNeighbourSumCount];
  int startDiffDelta;
  int changedTiles;
  int markedFrom;  // the entries of dirtyNext that may have been set:
  int markedTo;    // markedFrom ... markedTo - 1
};

// The bands of a strip of word column k have just been stepped: passes their
// changes on and keeps the tiles' comparison with the start up to date.
void noteRun(PackedSteps& steps, StepShare& share, int k, const Strip& strip, const BandChange* bandChange);

// Steps word columns firstColumn ... endColumn - 1.
template <bool kLife, Usage kUsage, typename Strips>
inline __attribute__((always_inline)) void stepTiles(PackedSteps& steps, const uint64_t* src, uint64_t* dst,
                                                     const RuleWords& rule, StepShare& share, int firstColumn,
                                                     int endColumn) {
  const PackedLayout& layout = steps.layout;
  const int height = layout.height;
  const int bands = layout.bandCount;
  BandChange bandChange[kRunBands];
  // Every tile is measured for the kernel that skips quiet rows now and then.
  const bool probe = steps.generation % kSparseProbeGenerations == 0;
  for (int k = firstColumn; k < endColumn; ++k) {
    const size_t column = static_cast<size_t>(k) * height;
    const uint8_t* dirty = steps.dirty + flagIndex(layout, k, 0);
    const int* sameSince = steps.sameSince + flagIndex(layout, k, 0);
    // Quiet rows stay dead only without birth on 0.
    const bool maySkip = Strips::kSkipsQuietRows && steps.sparse != nullptr && rule.deadNext[0] == 0;
    uint8_t* sparse = maySkip ? steps.sparse + flagIndex(layout, k, 0) : nullptr;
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
      // A run is of tiles stepped by the same kernel.
      const bool skip = sparse != nullptr && (probe || sparse[b] != 0);
      int b1 = b + 1;
      while (b1 < bands && b1 < b + kRunBands && dirty[b1] && (sparse == nullptr || probe || sparse[b1] == sparse[b]))
        ++b1;
      strip.firstRow = std::max(b * kBandRows, 1);
      strip.endRow = std::min(b1 * kBandRows, height - 1);
      if (strip.firstRow < strip.endRow) {
        const uint64_t* start = steps.start != nullptr ? steps.start + column : nullptr;
        if constexpr (Strips::kSkipsQuietRows) {
          if (skip) {
            int quietRows[kRunBands] = {};
            if (start != nullptr) {
              Strips::template step<kLife, kUsage, true, true>(strip, start, rule, share.used, bandChange, quietRows);
            } else {
              Strips::template step<kLife, kUsage, false, true>(strip, start, rule, share.used, bandChange, quietRows);
            }
            for (int i = 0; i < b1 - b; ++i) sparse[b + i] = quietRows[i] >= kSparseQuietRows ? 1 : 0;
          }
        }
        if (!skip) {
          if (start != nullptr) {
            Strips::template step<kLife, kUsage, true>(strip, start, rule, share.used, bandChange);
          } else {
            Strips::template step<kLife, kUsage, false>(strip, nullptr, rule, share.used, bandChange);
          }
        }
        noteRun(steps, share, k, strip, bandChange);
      }
      b = b1;
    }
  }
}

// stepTiles with the Usage of the coming step, chosen at run time.
template <bool kLife, typename Strips>
inline __attribute__((always_inline)) void stepTilesByUsage(PackedSteps& steps, const uint64_t* src, uint64_t* dst,
                                                            const RuleWords& rule, Usage usage, StepShare& share,
                                                            int firstColumn, int endColumn) {
  switch (usage) {
    case Usage::kNone:
      return stepTiles<kLife, Usage::kNone, Strips>(steps, src, dst, rule, share, firstColumn, endColumn);
    case Usage::kOne:
      return stepTiles<kLife, Usage::kOne, Strips>(steps, src, dst, rule, share, firstColumn, endColumn);
    case Usage::kFew:
      return stepTiles<kLife, Usage::kFew, Strips>(steps, src, dst, rule, share, firstColumn, endColumn);
    case Usage::kAll:
      return stepTiles<kLife, Usage::kAll, Strips>(steps, src, dst, rule, share, firstColumn, endColumn);
  }
}

// The AVX2 form of the walk (packed_step_avx2.cpp), for processors that
// have the instructions; the same contract as the portable walk.
void stepTilesAvx2(PackedSteps& steps, const uint64_t* src, uint64_t* dst, const RuleWords& rule, bool life,
                   Usage usage, StepShare& share, int firstColumn, int endColumn);

// 1 when this processor runs the AVX2 form.
bool avx2StepAvailable();

// writePlaneGroup into a fresh plane for the interior rows firstRow ...
// endRow - 1, AVX2 form: the same contract. With gfni (where gfniAvailable)
// the bits of each byte are transposed by GFNI's affine step.
void writeFreshPlaneGroupAvx2(const PackedLayout& layout, const uint64_t* const* gens, uint8_t* plane,
                              uint8_t writeMask, int firstRow, int endRow, bool gfni);

// 1 when this processor has GFNI besides AVX2.
bool gfniAvailable();

}  // namespace cyclomat
