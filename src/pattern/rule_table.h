// Rule table and rule usage: what the automaton does for each neighbour sum,
// and which sums the evolution actually met.
#pragma once

namespace cyclomat {

// A neighbour sum is 9 for a live cell plus 1 per live neighbour, 0 ... 17:
//
//   sum:    0 1 2 3 4 5 6 7 8 | 9 10 11 12 13 14 15 16 17
//   means:  birth on 0 ... 8  | survival on 0 ... 8
//
// So birth digit d is entry d, survival digit d is entry 9 + d; B3/S23 sets
// entries 3, 11 and 12.
constexpr int kNeighbourSumCount = 18;
constexpr int kSurvivalOffset = 9;

struct RuleTable {
  int entries[kNeighbourSumCount];  // 1: alive in the next generation
};

struct RuleUsage {
  int flags[kNeighbourSumCount];  // 1: some interior cell had this sum in a step
};

extern RuleTable gRuleTable;
extern RuleUsage gRuleUsage;

// Clears the usage flags and sets the table to B3/S23.
void resetRules();

// Replaces the whole table by the rule that the zero-terminated text spells:
// b/B and s/S switch mode (survival at the start), digits 0 ... 8 set entries,
// everything else is ignored.
void parseRuleText(const char* text);

// A picture comment line "#R..." or "#r...": the rule from its third character.
void parseRuleLine(const char* line);

// A run-length header line: the rule after the first "rule", if any.
void parseRuleHeader(const char* line);

}  // namespace cyclomat
