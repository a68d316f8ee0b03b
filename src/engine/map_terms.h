// Map terms: the part of a map rule's step that a birth/survival step lacks,
// shared by the grid engine and the plane engine. Both step a map as its
// base rule, a next state for each cell state and neighbour count, and then
// toggle the cells whose configuration is one of the map's terms (see
// PreparedRuleMap). Engine-internal.
#pragma once

#include <cstdint>

#include "pattern/rule_map.h"

namespace cyclomat {

// The most rows a call below takes: one band of the grid, one tile of the plane.
constexpr int kMostTermRows = 64;

// The cells of 64 whose 4-bit value b3 b2 b1 b0 is `value`.
inline __attribute__((always_inline)) uint64_t cellsWithValue(int value, uint64_t b0, uint64_t b1, uint64_t b2, uint64_t b3) {
  const uint64_t m0 = (value & 1) != 0 ? b0 : ~b0;
  const uint64_t m1 = (value & 2) != 0 ? b1 : ~b1;
  const uint64_t m2 = (value & 4) != 0 ? b2 : ~b2;
  const uint64_t m3 = (value & 8) != 0 ? b3 : ~b3;
  return m0 & m1 & m2 & m3;
}

// One term's pass over the rows: acc gets (with kFirst) or gathers the cells
// whose kCount neighbours in n[] are all live, or all dead with kDead.
template <int kCount, bool kDead, bool kFirst>
inline __attribute__((always_inline)) void gatherTerm(const uint64_t* const* n, int rows, uint64_t* acc) {
  for (int r = 0; r < rows; ++r) {
    uint64_t all;
    if (kDead) {
      uint64_t any = 0;
      for (int i = 0; i < kCount; ++i) any |= n[i][r];
      all = ~any;
    } else {
      all = ~0ULL;
      for (int i = 0; i < kCount; ++i) all &= n[i][r];
    }
    acc[r] = kFirst ? all : acc[r] | all;
  }
}

template <bool kFirst>
inline __attribute__((always_inline)) void gatherTermOf(const uint64_t* const* n, int count, bool dead, int rows,
                                                        uint64_t* acc) {
  // A count above 4 names its dead neighbours, at most three; a count of 0
  // or 8 names none.
  if (dead) {
    switch (count) {
      case 0: gatherTerm<0, true, kFirst>(n, rows, acc); break;
      case 1: gatherTerm<1, true, kFirst>(n, rows, acc); break;
      case 2: gatherTerm<2, true, kFirst>(n, rows, acc); break;
      default: gatherTerm<3, true, kFirst>(n, rows, acc); break;
    }
  } else {
    switch (count) {
      case 0: gatherTerm<0, false, kFirst>(n, rows, acc); break;
      case 1: gatherTerm<1, false, kFirst>(n, rows, acc); break;
      case 2: gatherTerm<2, false, kFirst>(n, rows, acc); break;
      case 3: gatherTerm<3, false, kFirst>(n, rows, acc); break;
      default: gatherTerm<4, false, kFirst>(n, rows, acc); break;
    }
  }
}

// Toggles in next[0 ... rows - 1] the cells of every term of `map`. Row r of
// the output has its neighbours in rows r (north), r + 1 (its own) and r + 2
// (south) of west, centre and east, which hold each row as it is and shifted
// (bit j of west is the cell west of column j). The cells of a key come from
// `alive` (the output rows' cells) and the bit slices bits[0 ... 3] of a
// 4-bit value per cell: with sumHasCentre the 9-cell sum (the cell and its
// neighbours), otherwise the neighbour count. The configurations of a key
// are gathered first, then toggled where the key's cells are.
inline __attribute__((always_inline)) void applyMapTerms(const PreparedRuleMap& map, bool sumHasCentre,
                                                         const uint64_t* alive, const uint64_t* const* bits,
                                                         const uint64_t* west, const uint64_t* centre,
                                                         const uint64_t* east, int rows, uint64_t* next) {
  const uint64_t* sources[8] = {west, centre, east, west + 1, east + 1, west + 2, centre + 2, east + 2};
  alignas(32) uint64_t acc[kMostTermRows];
  for (int t = 0; t < map.termCount;) {
    const int key = map.terms[t].key;
    const bool dead = key % 9 > 4;
    for (int first = t; t < map.termCount && map.terms[t].key == key; ++t) {
      const uint64_t* named[4];
      int count = 0;
      for (int i = 0; i < 8; ++i) {
        if (((map.terms[t].neighbours >> i) & 1) != 0) named[count++] = sources[i];
      }
      if (t == first) {
        gatherTermOf<true>(named, count, dead, rows, acc);
      } else {
        gatherTermOf<false>(named, count, dead, rows, acc);
      }
    }
    const bool live = key >= 9;
    const int value = key % 9 + (sumHasCentre && live ? 1 : 0);
    const uint64_t flip = live ? 0 : ~0ULL;
    const uint64_t* b0 = bits[0];
    const uint64_t* b1 = bits[1];
    const uint64_t* b2 = bits[2];
    const uint64_t* b3 = bits[3];
    for (int r = 0; r < rows; ++r) {
      next[r] ^= cellsWithValue(value, b0[r], b1[r], b2[r], b3[r]) & (alive[r] ^ flip) & acc[r];
    }
  }
}

}  // namespace cyclomat
