// Map terms: the passes over rows of words that toggle the cells of a map's
// terms, compiled once for every caller.
#include "engine/map_terms.h"

#include <algorithm>
#include <cstring>

#include "engine/word_ops.h"

namespace cyclomat {

namespace {

// Every pass below is inlined into applyMapTerms, so that each takes the
// vector width of the clone it is in; a build without optimisation keeps
// them apart, or the one frame of all of them would outgrow the stack of a
// thread that shares the steps.
#ifdef __OPTIMIZE__
#define CYCLOMAT_TERM_PASS inline __attribute__((always_inline))
#else
#define CYCLOMAT_TERM_PASS inline
#endif

// Eight rows of words as one value: each operation on it is a vector
// operation (GCC and Clang vector extensions), which the passes below rely
// on rather than on the compiler vectorising loops over a dozen streams.
typedef uint64_t RowBlock __attribute__((vector_size(64)));

// Rows r ... r + kRows - 1 of `words`, kRows 8 or 1 (lane 0).
template <int kRows>
CYCLOMAT_TERM_PASS void loadRows(RowBlock* block, const uint64_t* words) {
  if (kRows == 8) {
    memcpy(block, words, sizeof *block);
  } else {
    *block = RowBlock{};
    (*block)[0] = words[0];
  }
}

template <int kRows>
CYCLOMAT_TERM_PASS void storeRows(uint64_t* words, const RowBlock& block) {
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
// are (key.given, or from the count bits), with those gathered so far
// (kToggleMore) or alone (kToggleAlone).
enum class TermPass { kStart, kAdd, kToggleAlone, kToggleMore };

// Rows r ... r + kRows - 1 of one pass over kTerms terms of a key, each of
// whose kCount neighbours in named[t] are all live (all dead with kDead):
// the terms are gathered in registers, then go as `pass` says.
template <int kCount, bool kDead, int kTerms, int kRows>
CYCLOMAT_TERM_PASS void passTermsAt(const uint64_t* const (*named)[4], int r, TermPass pass,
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
  if (pass == TermPass::kAdd || pass == TermPass::kToggleMore) {
    RowBlock before;
    loadRows<kRows>(&before, acc + r);
    gathered |= before;
  }
  if (pass == TermPass::kStart || pass == TermPass::kAdd) {
    storeRows<kRows>(acc + r, gathered);
    return;
  }
  RowBlock cells;
  if (key.given != nullptr) {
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

template <int kCount, bool kDead, int kTerms>
CYCLOMAT_TERM_PASS void passTerms(const uint64_t* const (*named)[4], int rows, TermPass pass,
                                  const KeyCells& key, uint64_t* acc, uint64_t* next) {
  int r = 0;
  for (; r + 8 <= rows; r += 8) passTermsAt<kCount, kDead, kTerms, 8>(named, r, pass, key, acc, next);
  for (; r < rows; ++r) passTermsAt<kCount, kDead, kTerms, 1>(named, r, pass, key, acc, next);
}

// The most terms of a key that one pass gathers.
constexpr int kTermsPerPass = 4;

template <int kCount, bool kDead>
CYCLOMAT_TERM_PASS void passTermsOfSize(const uint64_t* const (*named)[4], int terms, int rows,
                                        TermPass pass, const KeyCells& key, uint64_t* acc,
                                        uint64_t* next) {
  switch (terms) {
    case 1: passTerms<kCount, kDead, 1>(named, rows, pass, key, acc, next); break;
    case 2: passTerms<kCount, kDead, 2>(named, rows, pass, key, acc, next); break;
    case 3: passTerms<kCount, kDead, 3>(named, rows, pass, key, acc, next); break;
    default: passTerms<kCount, kDead, kTermsPerPass>(named, rows, pass, key, acc, next); break;
  }
}

CYCLOMAT_TERM_PASS void passTermsOf(const uint64_t* const (*named)[4], int count, bool dead,
                                    int terms, int rows, TermPass pass, const KeyCells& key,
                                    uint64_t* acc, uint64_t* next) {
  // A count above 4 names its dead neighbours, at most three; a count of 0
  // or 8 names none.
  if (dead) {
    switch (count) {
      case 0: passTermsOfSize<0, true>(named, terms, rows, pass, key, acc, next); break;
      case 1: passTermsOfSize<1, true>(named, terms, rows, pass, key, acc, next); break;
      case 2: passTermsOfSize<2, true>(named, terms, rows, pass, key, acc, next); break;
      default: passTermsOfSize<3, true>(named, terms, rows, pass, key, acc, next); break;
    }
  } else {
    switch (count) {
      case 0: passTermsOfSize<0, false>(named, terms, rows, pass, key, acc, next); break;
      case 1: passTermsOfSize<1, false>(named, terms, rows, pass, key, acc, next); break;
      case 2: passTermsOfSize<2, false>(named, terms, rows, pass, key, acc, next); break;
      case 3: passTermsOfSize<3, false>(named, terms, rows, pass, key, acc, next); break;
      default: passTermsOfSize<4, false>(named, terms, rows, pass, key, acc, next); break;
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
      const TermPass pass = t < end ? (starts ? TermPass::kStart : TermPass::kAdd)
                                    : (starts ? TermPass::kToggleAlone : TermPass::kToggleMore);
      passTermsOf(named, count, dead, terms, rows, pass, key, acc, next);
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
