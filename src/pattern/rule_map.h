// Rule map: the next state of a cell for each of the 512 neighbourhoods of
// the Moore neighbourhood, for rules that a birth/survival sum cannot spell
// (isotropic non-totalistic and MAP rules).
#pragma once

#include <cstdint>

namespace cyclomat {

// A configuration is the cell and its eight neighbours as nine bits, the
// index of its entry:
//
//   NW N  NE      256 128  64
//   W  .  E        32  16   8     (16 is the cell itself)
//   SW S  SE        4   2   1
//
// so B3/S23's entry for a dead cell with live N, W and E is 128 + 32 + 8.
constexpr int kConfigurationCount = 512;
constexpr int kCentreBit = 16;

struct RuleMap {
  uint8_t next[kConfigurationCount];  // 1: alive in the next generation
};

// The map as the engines step it. A key is a cell's state and its count of
// live neighbours, key = 9 * alive + count (0 ... 17, as the entries of a
// rule table). Each key has a base next state, the one most of its
// configurations take, which a step computes from the count as for a
// birth/survival rule; a term names one configuration that takes the other
// state. Its neighbours are bits of kTermNeighbours order (NW N NE W E SW S
// SE, bit 0 first): the live ones when the count is at most 4, otherwise the
// dead ones, so that with the key known at most four neighbours decide it.
constexpr int kMapKeyCount = 18;
// At most half of each key's configurations are terms: 2 * 127 in all.
constexpr int kMostMapTerms = 254;

struct RuleMapTerm {
  uint8_t key;
  uint8_t neighbours;  // the live neighbours, or the dead ones for a count above 4
};

struct PreparedRuleMap {
  uint8_t base[kMapKeyCount];  // 1: the key's configurations are mostly alive next
  int termCount;
  RuleMapTerm terms[kMostMapTerms];  // sorted by key
};

// The configuration bit of neighbour i (NW N NE W E SW S SE) of a term.
constexpr int kTermNeighbours[8] = {256, 128, 64, 32, 8, 4, 2, 1};

PreparedRuleMap prepareRuleMap(const RuleMap& map);

// When gRuleMapActive is set, the grid engine and the plane engine step by
// gRuleMap rather than by gRuleTable; resetRules() leaves both as they are,
// so whoever sets the map clears it (clearRuleMap) when its run is over.
extern bool gRuleMapActive;
extern RuleMap gRuleMap;
extern PreparedRuleMap gPreparedRuleMap;  // gRuleMap's, made by setRuleMap

// Makes `map` the rule of the engines.
void setRuleMap(const RuleMap& map);

// Back to gRuleTable's birth/survival sums.
void clearRuleMap();

}  // namespace cyclomat
