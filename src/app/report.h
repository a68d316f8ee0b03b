// Results report: the plain-text measurements of one analysed cycle.
#pragma once

namespace cyclomat {

// Prints the report from the period, the cycle statistics, the period
// histogram and the rule tables. Cannot fail.
void printReport();

// Room for any rule text below: "B012345678/S012345678" and its zero byte.
constexpr int kRuleTextSize = 24;

// The rule range of the report: `low` sets just the sums that occurred and
// are in the rule, `high` every sum that is in the rule or never occurred,
// both without entry 0. Returns 1 when they differ (some sum never occurred),
// 0 when the range is the one rule `low`.
int formatRuleRange(char* low, char* high);

// The whole rule table in B/S notation, birth on 0 included.
void formatRuleTable(char* text);

}  // namespace cyclomat
