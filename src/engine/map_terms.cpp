// Map terms: the passes over rows of words that toggle the cells of a map's
// terms, compiled once for every caller.
#include "engine/map_terms.h"

#include "engine/word_ops.h"

namespace cyclomat {

namespace {

// The cells of 64 whose 4-bit value b3 b2 b1 b0 is `value`.
inline __attribute__((always_inline)) uint64_t cellsWithValue(int value, uint64_t b0, uint64_t b1, uint64_t b2,
                                                              uint64_t b3) {
  const uint64_t m0 = (value & 1) != 0 ? b0 : ~b0;
  const uint64_t m1 = (value & 2) != 0 ? b1 : ~b1;
  const uint64_t m2 = (value & 4) != 0 ? b2 : ~b2;
  const uint64_t m3 = (value & 8) != 0 ? b3 : ~b3;
  return m0 & m1 & m2 & m3;
}

// The cells of one key, as applyMapTerms below takes them.
struct KeyCells {
  const uint64_t* given;    // the cells themselves, or null: from the following
  const uint64_t* bits[4];  // bit slices of a 4-bit value per cell
  const uint64_t* alive;    // the cells' states
  int value;                // the key's value of the 4 bits
  uint64_t flip;            // all-1 for a dead key, 0 for a live one
};

// What a term's pass does with its cells: start the key's gathered cells,
// add to them, or toggle next where the key's cells are, with those gathered
// so far (kToggleMore) or alone (kToggleAlone).
enum class TermPass { kStart, kAdd, kToggleAlone, kToggleMore };

// One term's pass over the rows: the cells whose kCount neighbours in n[]
// are all live, or all dead with kDead, go as kPass says.
template <int kCount, bool kDead, TermPass kPass, bool kGiven>
inline __attribute__((always_inline)) void passTerm(const uint64_t* const* n, int rows, const KeyCells& key,
                                                    uint64_t* acc, uint64_t* next) {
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
    if (kPass == TermPass::kStart) acc[r] = all;
    if (kPass == TermPass::kAdd) acc[r] |= all;
    if (kPass == TermPass::kToggleAlone || kPass == TermPass::kToggleMore) {
      const uint64_t gathered = kPass == TermPass::kToggleMore ? acc[r] | all : all;
      const uint64_t cells = kGiven ? key.given[r]
                                    : cellsWithValue(key.value, key.bits[0][r], key.bits[1][r], key.bits[2][r],
                                                     key.bits[3][r]) &
                                          (key.alive[r] ^ key.flip);
      next[r] ^= cells & gathered;
    }
  }
}

template <TermPass kPass, bool kGiven>
inline __attribute__((always_inline)) void passTermOf(const uint64_t* const* n, int count, bool dead, int rows,
                                                      const KeyCells& key, uint64_t* acc, uint64_t* next) {
  // A count above 4 names its dead neighbours, at most three; a count of 0
  // or 8 names none.
  if (dead) {
    switch (count) {
      case 0: passTerm<0, true, kPass, kGiven>(n, rows, key, acc, next); break;
      case 1: passTerm<1, true, kPass, kGiven>(n, rows, key, acc, next); break;
      case 2: passTerm<2, true, kPass, kGiven>(n, rows, key, acc, next); break;
      default: passTerm<3, true, kPass, kGiven>(n, rows, key, acc, next); break;
    }
  } else {
    switch (count) {
      case 0: passTerm<0, false, kPass, kGiven>(n, rows, key, acc, next); break;
      case 1: passTerm<1, false, kPass, kGiven>(n, rows, key, acc, next); break;
      case 2: passTerm<2, false, kPass, kGiven>(n, rows, key, acc, next); break;
      case 3: passTerm<3, false, kPass, kGiven>(n, rows, key, acc, next); break;
      default: passTerm<4, false, kPass, kGiven>(n, rows, key, acc, next); break;
    }
  }
}

// applyMapTerms, below.
inline __attribute__((always_inline)) void applyTermsTo(const PreparedRuleMap& map, const uint64_t* const* keyRows,
                                                         bool sumHasCentre, const uint64_t* alive,
                                                         const uint64_t* const* bits,
                                                         const uint64_t* west, const uint64_t* centre,
                                                         const uint64_t* east, int rows, uint64_t* next) {
  const uint64_t* sources[8] = {west, centre, east, west + 1, east + 1, west + 2, centre + 2, east + 2};
  alignas(32) uint64_t acc[kMostTermRows];
  for (int t = 0; t < map.termCount;) {
    const int keyIndex = map.terms[t].key;
    const bool live = keyIndex >= 9;
    const KeyCells key = {keyRows != nullptr ? keyRows[keyIndex] : nullptr,
                          {bits[0], bits[1], bits[2], bits[3]},
                          alive,
                          keyIndex % 9 + (sumHasCentre && live ? 1 : 0),
                          live ? 0 : ~0ULL};
    const bool dead = keyIndex % 9 > 4;
    int end = t;
    while (end < map.termCount && map.terms[end].key == keyIndex) ++end;
    for (const int first = t; t < end; ++t) {
      const uint64_t* named[4];
      int count = 0;
      for (int i = 0; i < 8; ++i) {
        if (((map.terms[t].neighbours >> i) & 1) != 0) named[count++] = sources[i];
      }
      if (t + 1 < end) {
        if (t == first) {
          passTermOf<TermPass::kStart, false>(named, count, dead, rows, key, acc, next);
        } else {
          passTermOf<TermPass::kAdd, false>(named, count, dead, rows, key, acc, next);
        }
      } else if (key.given != nullptr) {
        if (t == first) {
          passTermOf<TermPass::kToggleAlone, true>(named, count, dead, rows, key, acc, next);
        } else {
          passTermOf<TermPass::kToggleMore, true>(named, count, dead, rows, key, acc, next);
        }
      } else if (t == first) {
        passTermOf<TermPass::kToggleAlone, false>(named, count, dead, rows, key, acc, next);
      } else {
        passTermOf<TermPass::kToggleMore, false>(named, count, dead, rows, key, acc, next);
      }
    }
  }
}

}  // namespace

TermKeys termKeysOf(const PreparedRuleMap& map) {
  TermKeys keys = {{-1, -1}, true};
  int found = 0;
  for (int t = 0; t < map.termCount; ++t) {
    const int key = map.terms[t].key;
    if (found > 0 && keys.key[found - 1] == key) continue;
    if (found == 2) {
      keys.all = false;
      break;
    }
    keys.key[found++] = key;
  }
  return keys;
}

CYCLOMAT_WIDE_VECTOR_CLONES void applyMapTerms(const PreparedRuleMap& map, const uint64_t* const* keyRows,
                                               bool sumHasCentre, const uint64_t* alive, const uint64_t* const* bits,
                                               const uint64_t* west, const uint64_t* centre, const uint64_t* east,
                                               int rows, uint64_t* next) {
  applyTermsTo(map, keyRows, sumHasCentre, alive, bits, west, centre, east, rows, next);
}

}  // namespace cyclomat
