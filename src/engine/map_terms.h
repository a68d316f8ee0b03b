// Map terms: the part of a map rule's step that a birth/survival step lacks,
// shared by the grid engine and the plane engine. Both step a map as its
// base rule, a next state for each cell state and neighbour count, and then
// toggle the cells whose configuration is one of the map's terms (see
// PreparedRuleMap). Engine-internal.
#pragma once

#include <cstdint>

#include "pattern/rule_map.h"

namespace cyclomat {

// The most rows a call below takes: a strip of the grid, of up to four bands.
constexpr int kMostTermRows = 256;

// Toggles in next[0 ... rows - 1] the cells of every term of `map`. Row r of
// the output has its neighbours in rows r (north), r + 1 (its own) and r + 2
// (south) of west, centre and east, which hold each row as it is and shifted
// (bit j of west is the cell west of column j). The cells of a key come from
// `alive` (the output rows' cells) and the bit slices bits[0 ... 3] of a
// 4-bit value per cell: with sumHasCentre the 9-cell sum (the cell and its
// neighbours), otherwise the neighbour count; or, where keyRows is given and
// its entry for the key is not null, from that entry. The configurations of a
// key are gathered, and with its last one toggled where the key's cells are.
void applyMapTerms(const PreparedRuleMap& map, const uint64_t* const* keyRows, bool sumHasCentre,
                   const uint64_t* alive, const uint64_t* const* bits, const uint64_t* west, const uint64_t* centre,
                   const uint64_t* east, int rows, uint64_t* next);

// The two least keys that terms of `map` name, -1 where there are fewer, and
// whether they are all of them.
struct TermKeys {
  int key[2];
  bool all;
};

TermKeys termKeysOf(const PreparedRuleMap& map);

}  // namespace cyclomat
