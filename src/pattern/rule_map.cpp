// Rule map: the engines' switch between birth/survival sums and a map of
// every neighbourhood.
#include "pattern/rule_map.h"

namespace cyclomat {

bool gRuleMapActive = false;
RuleMap gRuleMap = {};

void setRuleMap(const RuleMap& map) {
  gRuleMap = map;
  gRuleMapActive = true;
}

void clearRuleMap() { gRuleMapActive = false; }

}  // namespace cyclomat
