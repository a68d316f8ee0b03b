// Rule notation: reads birth/survival text into the rule table.
#include <cstring>

#include "pattern/rule_table.h"

namespace cyclomat {

RuleTable gRuleTable;
RuleUsage gRuleUsage;

void resetRules() {
  for (int i = 0; i < kNeighbourSumCount; ++i) {
    gRuleUsage.flags[i] = 0;
    gRuleTable.entries[i] = 0;
  }
  gRuleTable.entries[3] = 1;
  gRuleTable.entries[kSurvivalOffset + 2] = 1;
  gRuleTable.entries[kSurvivalOffset + 3] = 1;
}

void parseRuleText(const char* text) {
  for (int i = 0; i < kNeighbourSumCount; ++i) gRuleTable.entries[i] = 0;
  int offset = kSurvivalOffset;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == 'b' || *c == 'B') {
      offset = 0;
    } else if (*c == 's' || *c == 'S') {
      offset = kSurvivalOffset;
    } else if (*c >= '0' && *c <= '8') {
      gRuleTable.entries[offset + (*c - '0')] = 1;
    }
  }
}

void parseRuleLine(const char* line) {
  // The caller has checked that the line starts with "#R" or "#r".
  parseRuleText(line + 2);
}

void parseRuleHeader(const char* line) {
  const char* key = strstr(line, "rule");
  if (key != nullptr) parseRuleText(key + 4);
}

}  // namespace cyclomat
