// MAP rule text: a rule map written as "MAP" and 86 base64 characters, bit
// i (most significant first) the next state of configuration i.
#pragma once

#include <string>

#include "pattern/rule_map.h"

namespace cyclomat {

constexpr int kMapDigits = 86;

// True when `text` is "MAP" and 86 characters of the standard base64
// alphabet, "==" allowed after them; then `map` holds the rule.
bool readMapRule(const std::string& text, RuleMap* map);

// "MAP" and the 86 characters of `map`, without the "==".
std::string mapRuleText(const RuleMap& map);

}  // namespace cyclomat
