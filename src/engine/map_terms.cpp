// Map terms: the passes over rows of words that toggle the cells of a map's
// terms, compiled once for every caller.
#include "engine/map_terms.h"

#include <algorithm>
#include <cstring>

#include "engine/word_ops.h"

namespace cyclomat {

namespace {

// Eight rows of words as one value: each operation on it is a vector
// operation (GCC and Clang vector extensions), which the passes below rely
// on rather than on the compiler vectorising loops over a dozen streams.
typedef uint64_t RowBlock __attribute__((vector_size(64)));

// Rows r ... r + kRows - 1 of `words`, kRows 8 or 1 (lane 0).
template <int kRows>
inline __attribute__((always_inline)) void loadRows(RowBlock* block, const uint64_t* words) {
  if (kRows == 8) {
    memcpy(block, words, sizeof *block);
  } else {
    *block = RowBlock{};
    (*block)[0] = words[0];
  }
}

template <int kRows>
inline __attribute__((always_inline)) void storeRows(uint64_t* words, const RowBlock& block) {
  if (kRows == 8) {
    memcpy(words, &block, sizeof block);
  } else {
    words[0] = block[0];
  }
}

// The cells of one key, as applyMapTerms below takes them.
struct KeyCells {
  const uint64_t* given;    // the cells themselves, or null: from the following
  const uint64_t* bits[4];  // bit slices of a 4-bit value per cell
  const uint64_t* alive;    // the cells' states
  int value;                // the key's value of the 4 bits
  uint64_t flip;            // all-1 for a dead key, 0 for a live one
};

// What a pass over some of a key's terms does with their cells: start the
// key's gathered cells, add to them, or toggle next where the key's cells
// are, with those gathered so far (kToggleMore) or alone (kToggleAlone).
enum class TermPass { kStart, kAdd, kToggleAlone, kToggleMore };

// Rows r ... r + kRows - 1 of one pass over kTerms terms of a key, each of
// whose kCount neighbours in named[t] are all live (all dead with kDead):
// the terms are gathered in registers, then go as kPass says.
template <int kCount, bool kDead, int kTerms, TermPass kPass, bool kGiven, int kRows>
inline __attribute__((always_inline)) void passTermsAt(const uint64_t* const (*named)[4], int r,
                                                       const KeyCells& key, uint64_t* acc, uint64_t* next) {
  RowBlock gathered = {};
  for (int t = 0; t < kTerms; ++t) {
    RowBlock all = ~RowBlock{};
    if (kDead) {
      RowBlock any = {};
      for (int i = 0; i < kCount; ++i) {
        RowBlock words;
        loadRows<kRows>(&words, named[t][i] + r);
        any |= words;
      }
      all = ~any;
    } else {
      for (int i = 0; i < kCount; ++i) {
        RowBlock words;
        loadRows<kRows>(&words, named[t][i] + r);
        all &= words;
      }
    }
    gathered |= all;
  }
  if (kPass == TermPass::kStart || kPass == TermPass::kAdd) {
    if (kPass == TermPass::kAdd) {
      RowBlock before;
      loadRows<kRows>(&before, acc + r);
      gathered |= before;
    }
    storeRows<kRows>(acc + r, gathered);
    return;
  }
  if (kPass == TermPass::kToggleMore) {
    RowBlock before;
    loadRows<kRows>(&before, acc + r);
    gathered |= before;
  }
  RowBlock cells;
  if (kGiven) {
    loadRows<kRows>(&cells, key.given + r);
  } else {
    loadRows<kRows>(&cells, key.alive + r);
    cells ^= key.flip;
    for (int i = 0; i < 4; ++i) {
      RowBlock bits;
      loadRows<kRows>(&bits, key.bits[i] + r);
      cells &= ((key.value >> i) & 1) != 0 ? bits : ~bits;
    }
  }
  RowBlock out;
  loadRows<kRows>(&out, next + r);
  storeRows<kRows>(next + r, out ^ (cells & gathered));
}

template <int kCount, bool kDead, int kTerms, TermPass kPass, bool kGiven>
inline __attribute__((always_inline)) void passTerms(const uint64_t* const (*named)[4], int rows,
                                                     const KeyCells& key, uint64_t* acc, uint64_t* next) {
  int r = 0;
  for (; r + 8 <= rows; r += 8) passTermsAt<kCount, kDead, kTerms, kPass, kGiven, 8>(named, r, key, acc, next);
  for (; r < rows; ++r) passTermsAt<kCount, kDead, kTerms, kPass, kGiven, 1>(named, r, key, acc, next);
}

// The most terms of a key that one pass gathers.
constexpr int kTermsPerPass = 4;

template <int kCount, bool kDead, TermPass kPass, bool kGiven>
inline __attribute__((always_inline)) void passTermsOfSize(const uint64_t* const (*named)[4], int terms, int rows,
                                                           const KeyCells& key, uint64_t* acc, uint64_t* next) {
  switch (terms) {
    case 1: passTerms<kCount, kDead, 1, kPass, kGiven>(named, rows, key, acc, next); break;
    case 2: passTerms<kCount, kDead, 2, kPass, kGiven>(named, rows, key, acc, next); break;
    case 3: passTerms<kCount, kDead, 3, kPass, kGiven>(named, rows, key, acc, next); break;
    default: passTerms<kCount, kDead, kTermsPerPass, kPass, kGiven>(named, rows, key, acc, next); break;
  }
}

template <TermPass kPass, bool kGiven>
inline __attribute__((always_inline)) void passTermsOf(const uint64_t* const (*named)[4], int count, bool dead,
                                                       int terms, int rows, const KeyCells& key, uint64_t* acc,
                                                       uint64_t* next) {
  // A count above 4 names its dead neighbours, at most three; a count of 0
  // or 8 names none.
  if (dead) {
    switch (count) {
      case 0: passTermsOfSize<0, true, kPass, kGiven>(named, terms, rows, key, acc, next); break;
      case 1: passTermsOfSize<1, true, kPass, kGiven>(named, terms, rows, key, acc, next); break;
      case 2: passTermsOfSize<2, true, kPass, kGiven>(named, terms, rows, key, acc, next); break;
      default: passTermsOfSize<3, true, kPass, kGiven>(named, terms, rows, key, acc, next); break;
    }
  } else {
    switch (count) {
      case 0: passTermsOfSize<0, false, kPass, kGiven>(named, terms, rows, key, acc, next); break;
      case 1: passTermsOfSize<1, false, kPass, kGiven>(named, terms, rows, key, acc, next); break;
      case 2: passTermsOfSize<2, false, kPass, kGiven>(named, terms, rows, key, acc, next); break;
      case 3: passTermsOfSize<3, false, kPass, kGiven>(named, terms, rows, key, acc, next); break;
      default: passTermsOfSize<4, false, kPass, kGiven>(named, terms, rows, key, acc, next); break;
    }
  }
}

// applyMapTerms, below: the terms of each key (all of one count) in passes
// of up to kTermsPerPass terms.
inline __attribute__((always_inline)) void applyTermsTo(const PreparedRuleMap& map, const uint64_t* const* keyRows,
                                                         bool sumHasCentre, const uint64_t* alive,
                                                         const uint64_t* const* bits,
                                                         const uint64_t* west, const uint64_t* centre,
                                                         const uint64_t* east, int rows, uint64_t* next) {
  const uint64_t* sources[8] = {west, centre, east, west + 1, east + 1, west + 2, centre + 2, east + 2};
  alignas(64) uint64_t acc[kMostTermRows];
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
    for (const int first = t; t < end;) {
      const int terms = std::min(kTermsPerPass, end - t);
      const uint64_t* named[kTermsPerPass][4] = {};
      int count = 0;
      for (int j = 0; j < terms; ++j) {
        count = 0;
        for (int i = 0; i < 8; ++i) {
          if (((map.terms[t + j].neighbours >> i) & 1) != 0) named[j][count++] = sources[i];
        }
      }
      const bool starts = t == first;
      t += terms;
      if (t < end) {
        if (starts) {
          passTermsOf<TermPass::kStart, false>(named, count, dead, terms, rows, key, acc, next);
        } else {
          passTermsOf<TermPass::kAdd, false>(named, count, dead, terms, rows, key, acc, next);
        }
      } else if (key.given != nullptr) {
        if (starts) {
          passTermsOf<TermPass::kToggleAlone, true>(named, count, dead, terms, rows, key, acc, next);
        } else {
          passTermsOf<TermPass::kToggleMore, true>(named, count, dead, terms, rows, key, acc, next);
        }
      } else if (starts) {
        passTermsOf<TermPass::kToggleAlone, false>(named, count, dead, terms, rows, key, acc, next);
      } else {
        passTermsOf<TermPass::kToggleMore, false>(named, count, dead, terms, rows, key, acc, next);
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
