// Rule notation tests: the birth/survival texts and the rule table they give,
// and where a pattern file's rule is read from in each notation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern/rule_table.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using cyclomat::gRuleTable;
using cyclomat::kNeighbourSumCount;

// The indices of the rule table's non-zero entries, ascending.
const std::vector<int> kLife = {3, 11, 12};           // B3/S23
const std::vector<int> kHighLife = {3, 6, 11, 12};    // B36/S23

struct RuleCase {
  const char* what;
  std::string text;
  std::vector<int> entries;  // non-zero rule table entries afterwards
};

// Entry d is birth on d neighbours, entry 9 + d survival on d.
const RuleCase kTextCases[] = {
    {"B3/S23", "B3/S23", kLife},
    {"lower-case letters", "b36/s23", kHighLife},
    {"survival first", "S23/B3", kLife},
    {"no separator", "B3S23", kLife},
    {"no letters: every digit is survival", "23/3", {11, 12}},
    {"'9' is ignored", "B39/S", {3}},
    {"empty text: nothing is ever born or survives", "", {}},
    {"a digit named twice", "B33/S2 2", {3, 11}},
    {"back to birth after survival", "B3/S23B6", kHighLife},
    {"every count", "B012345678/S012345678",
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    {"other characters are passed over", " = B-3, x:/S2a3 \t", kLife},
};

TEST(ParseRuleText, ReplacesTheWholeTable) {
  for (const RuleCase& c : kTextCases) {
    SCOPED_TRACE(c.what);
    // Start from a full table, so that an entry left over would show.
    for (int i = 0; i < kNeighbourSumCount; ++i) gRuleTable.entries[i] = 1;
    cyclomat::parseRuleText(c.text.c_str());
    EXPECT_EQ(ruleEntries(), c.entries);
  }
  cyclomat::resetRules();
}

// Whole pattern texts: the rule table after the decoding pass.
const RuleCase kPatternCases[] = {
    {"picture without a rule line", "***\n", kLife},
    {"header without \"rule\"", "x = 3, y = 1\n3o!\n", kLife},
    {"header rule, no birth", "x = 3, y = 1, rule = 23/3\n3o!\n", {11, 12}},
    // The digits before the key would add survival on 3 and 1.
    {"header rule after the size", "x = 3, y = 1, rule = B36/S23\n3o!\n", kHighLife},
    // 'age' holds no b or s, so its 4 and 0 are survival digits.
    {"every digit after the key counts", "x = 3, y = 1, rule = B3/S23, age 40\n3o!\n", {3, 9, 11, 12, 13}},
    {"read from the first \"rule\" to the line end", "x = 3, y = 1, rule = B36/S23, rule = B2/S\n3o!\n",
     {2, 3, 6, 11, 12}},
    {"'Rule' is not the key", "x = 3, y = 1, Rule = B36/S23\n3o!\n", kLife},
    {"'RULE' is not the key", "x = 3, y = 1, RULE = B36/S23\n3o!\n", kLife},
    {"the last header with a rule wins", "x = 3, y = 1, rule = B36/S23\nx = 3, y = 1, rule = B2/S\n3o!\n", {2}},
    {"a later header without \"rule\" keeps the rule",
     "x = 3, y = 1, rule = B36/S23\nx = 3, y = 1\n3o!\n", kHighLife},
    {"'#R' before the header is ignored in run-length", "#R B36/S23\nx = 3, y = 1\n3o!\n", kLife},
    {"'#R' after the header is ignored in run-length", "x = 3, y = 1\n#R B36/S23\n3o!\n", kLife},
    {"'# rule' in run-length", "# rule = B36/S23\nx = 3, y = 1\n3o!\n", kLife},
    {"'#rule' in run-length", "#rule = B36/S23\nx = 3, y = 1\n3o!\n", kLife},
    {"'#R' rule line", "#R B36/S23\n***\n", kHighLife},
    {"'#r' rule line", "#r B36/S23\n***\n", kHighLife},
    {"'#R' alone empties the table", "#R\n***\n", {}},
    {"'#References' is a rule line without digits", "#References\n***\n", {}},
    // The '2' comes before the 'b'.
    {"'#r 2 blocks'", "#r 2 blocks\n***\n", {11}},
    {"'# rule' with a blank after '#' is a plain comment", "# rule = B36/S23\n***\n", kLife},
    // Read from "ule = B36/S23".
    {"'#rule' is a rule line", "#rule = B36/S23\n***\n", kHighLife},
    {"two rule lines: the last wins", "#R B36/S23\n#R B3/S23\n***\n", kLife},
    {"two rule lines, the other way round", "#R B3/S23\n#R B36/S23\n***\n", kHighLife},
    {"a rule line after an empty line is not read", "***\n\n#R B36/S23\n", kLife},
};

TEST(PatternRule, TheRuleThatDecodingLeaves) {
  for (const RuleCase& c : kPatternCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(setUpPattern(c.text));
    EXPECT_EQ(ruleEntries(), c.entries);
    tearDownRun();
  }
}

TEST(ResetRules, RestoresB3S23AndClearsUsage) {
  for (int i = 0; i < kNeighbourSumCount; ++i) {
    gRuleTable.entries[i] = 1;
    cyclomat::gRuleUsage.flags[i] = 1;
  }
  cyclomat::resetRules();
  EXPECT_EQ(ruleEntries(), kLife);
  for (int i = 0; i < kNeighbourSumCount; ++i) EXPECT_EQ(cyclomat::gRuleUsage.flags[i], 0) << "flag " << i;
}

}  // namespace
}  // namespace cyclomat_test
