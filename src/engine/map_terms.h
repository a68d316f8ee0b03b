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

// The rows of the cells of one key, from the cell states and the bit slices
// of a 4-bit value per cell: with sumHasCentre the 9-cell sum (the cell and
// its neighbours), otherwise the neighbour count.
inline __attribute__((always_inline)) void fillKeyRows(int key, bool sumHasCentre, const uint64_t* alive, const uint64_t* const* bits, int rows,
                        uint64_t* out) {
  const bool live = key >= 9;
  const int value = key % 9 + (sumHasCentre && live ? 1 : 0);
  const uint64_t* b0 = bits[0];
  const uint64_t* b1 = bits[1];
  const uint64_t* b2 = bits[2];
  const uint64_t* b3 = bits[3];
  const uint64_t dead = live ? 0 : ~0ULL;
  for (int r = 0; r < rows; ++r) out[r] = cellsWithValue(value, b0[r], b1[r], b2[r], b3[r]) & (alive[r] ^ dead);
}

// One term's pass over the rows: next ^= key & (each named neighbour live,
// or each dead when kDead), for kCount named neighbours in n[].
template <int kCount, bool kDead>
inline __attribute__((always_inline)) void toggleTerm(const uint64_t* const* n, const uint64_t* key, int rows, uint64_t* next) {
  for (int r = 0; r < rows; ++r) {
    uint64_t all = key[r];
    if (kDead) {
      uint64_t any = 0;
      for (int i = 0; i < kCount; ++i) any |= n[i][r];
      all &= ~any;
    } else {
      for (int i = 0; i < kCount; ++i) all &= n[i][r];
    }
    next[r] ^= all;
  }
}

// Toggles in next[0 ... rows - 1] the cells of every term of `map`. Row r of
// the output has its neighbours in rows r (north), r + 1 (its own) and r + 2
// (south) of west, centre and east, which hold each row as it is and shifted
// (bit j of west is the cell west of column j); keyRows[k] holds the cells of
// key k for each key that a term names.
inline __attribute__((always_inline)) void applyMapTerms(const PreparedRuleMap& map, const uint64_t* const* keyRows, const uint64_t* west,
                          const uint64_t* centre, const uint64_t* east, int rows, uint64_t* next) {
  const uint64_t* sources[8] = {west, centre, east, west + 1, east + 1, west + 2, centre + 2, east + 2};
  for (int t = 0; t < map.termCount; ++t) {
    const RuleMapTerm& term = map.terms[t];
    const uint64_t* named[4];
    int count = 0;
    for (int i = 0; i < 8; ++i) {
      if (((term.neighbours >> i) & 1) != 0) named[count++] = sources[i];
    }
    const uint64_t* key = keyRows[term.key];
    // A count above 4 names its dead neighbours, at most three.
    if (term.key % 9 > 4) {
      switch (count) {
        case 0: toggleTerm<0, true>(named, key, rows, next); break;
        case 1: toggleTerm<1, true>(named, key, rows, next); break;
        case 2: toggleTerm<2, true>(named, key, rows, next); break;
        default: toggleTerm<3, true>(named, key, rows, next); break;
      }
    } else {
      switch (count) {
        case 0: toggleTerm<0, false>(named, key, rows, next); break;
        case 1: toggleTerm<1, false>(named, key, rows, next); break;
        case 2: toggleTerm<2, false>(named, key, rows, next); break;
        case 3: toggleTerm<3, false>(named, key, rows, next); break;
        default: toggleTerm<4, false>(named, key, rows, next); break;
      }
    }
  }
}

// The keys that some term of `map` names, in increasing order; returns how many.
inline int keysOfTerms(const PreparedRuleMap& map, int* keys) {
  int count = 0;
  for (int t = 0; t < map.termCount; ++t) {
    const int key = map.terms[t].key;
    if (count == 0 || keys[count - 1] != key) keys[count++] = key;
  }
  return count;
}

}  // namespace cyclomat
