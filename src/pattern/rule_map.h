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

// When gRuleMapActive is set, the grid engine and the plane engine step by
// gRuleMap rather than by gRuleTable; resetRules() leaves both as they are,
// so whoever sets the map clears it (clearRuleMap) when its run is over.
extern bool gRuleMapActive;
extern RuleMap gRuleMap;

// Makes `map` the rule of the engines.
void setRuleMap(const RuleMap& map);

// Back to gRuleTable's birth/survival sums.
void clearRuleMap();

}  // namespace cyclomat
