// Rule reading: the suffixes taken off, then the notations tried in turn.
#include "pattern/rule_reading.h"

#include <strings.h>

#include <cstring>

#include "pattern/map_rule_text.h"
#include "pattern/rule_table.h"

namespace cyclomat {

namespace {

constexpr char kHistory[] = "History";

bool endsWithNoCase(const std::string& text, const char* end) {
  const size_t n = strlen(end);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What cyclomat's reader makes of a B/S text, as a rule of whole counts.
IsotropicRule birthSurvivalRule(const std::string& text) {
  const RuleTable saved = gRuleTable;
  parseRuleText(text.c_str());
  IsotropicRule rule = {};
  for (int k = 0; k < kNeighbourClassCount; ++k) {
    const int count = kNeighbourClasses[k].count;
    rule.in[0][k] = gRuleTable.entries[count] != 0;
    rule.in[1][k] = gRuleTable.entries[kSurvivalOffset + count] != 0;
  }
  gRuleTable = saved;
  return rule;
}

void setIsotropic(const IsotropicRule& rule, RuleReading* reading) {
  reading->notation = isOuterTotalistic(rule) ? RuleNotation::BirthSurvival : RuleNotation::Isotropic;
  reading->rule = isotropicRuleText(rule);
  reading->map = mapOfIsotropicRule(rule);
}

// Hexagonal and von Neumann rules end in H or V.
bool isOtherNeighbourhood(const std::string& text) {
  return !text.empty() && (endsWithNoCase(text, "H") || endsWithNoCase(text, "V"));
}

}  // namespace

bool isBirthSurvivalText(const std::string& rule) {
  for (char c : rule) {
    bool allowed = c == 'B' || c == 'b' || c == 'S' || c == 's' || c == '/' || (c >= '0' && c <= '9');
    if (!allowed) return false;
  }
  return true;
}

RuleMap mapOfRuleTable() {
  RuleMap map;
  for (int c = 0; c < kConfigurationCount; ++c) {
    const int offset = (c & kCentreBit) != 0 ? kSurvivalOffset : 0;
    map.next[c] = gRuleTable.entries[offset + __builtin_popcount(static_cast<unsigned>(c & ~kCentreBit))] != 0;
  }
  return map;
}

bool rulesBirthOnEmpty() { return gRuleMapActive ? gRuleMap.next[0] != 0 : gRuleTable.entries[0] != 0; }

RuleReading readRuleText(const std::string& text) {
  RuleReading reading;
  if (isBirthSurvivalText(text)) return reading;
  reading.asWritten = false;
  // A bounded grid's suffix (":T72,48", ":P30,20" ...) follows the rule.
  std::string base = text;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    reading.boundedGrid = true;
    base = trimmed(text.substr(0, colon));
  }
  if (endsWithNoCase(base, kHistory)) {
    reading.history = true;
    base = trimmed(base.substr(0, base.size() - strlen(kHistory)));
    if (strcasecmp(base.c_str(), "Life") == 0) base = "B3/S23";
  }
  if (readMapRule(base, &reading.map)) {
    reading.notation = RuleNotation::Map;
    reading.rule = base;
    if (reading.rule.size() > 3 + kMapDigits) reading.rule.resize(3 + kMapDigits);
    return reading;
  }
  if (isBirthSurvivalText(base)) {
    setIsotropic(birthSurvivalRule(base), &reading);
    return reading;
  }
  if (isIsotropicText(base) && !isOtherNeighbourhood(base)) {
    IsotropicRule rule;
    std::string why;
    if (!readIsotropicRule(base, &rule, &why)) {
      reading.notation = RuleNotation::Invalid;
      reading.message = "The rule " + text + " is not valid: " + why + ".";
      return reading;
    }
    setIsotropic(rule, &reading);
    return reading;
  }
  reading = RuleReading();
  reading.notation = RuleNotation::Unread;
  return reading;
}

std::string readerRuleText(const RuleReading& reading) {
  return reading.notation == RuleNotation::Map ? "B/S" : reading.rule;
}

}  // namespace cyclomat
