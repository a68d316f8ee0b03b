// Census rule: the reading applied before a run and read back after it.
#include "census/census_rule.h"

#include <cstdio>

#include "pattern/map_rule_text.h"
#include "pattern/reading_text.h"

namespace cyclomat {

RuleReading readingOfNotes(const PatternNotes& notes) {
  return notes.hasRule ? readRuleText(notes.ruleText) : RuleReading();
}

RunStatus analyseTextAsRead(const char* text, int length, const RuleReading& reading) {
  if (reading.notation == RuleNotation::Invalid) {
    printf("%s\n", reading.message.c_str());
    return RunRefused;
  }
  if (reading.asWritten) return analysePatternText(text, length, "");
  const std::string asRead = patternTextAsRead(text, length, reading);
  stepByReading(reading);
  return analysePatternText(asRead.data(), static_cast<int>(asRead.size()), "");
}

void stepByReading(const RuleReading& reading) {
  if (reading.notation == RuleNotation::Isotropic || reading.notation == RuleNotation::Map) setRuleMap(reading.map);
}

RuleMap readingMap(const RuleReading& reading) { return reading.asWritten ? mapOfRuleTable() : reading.map; }

void setRuleRangeFields(nlohmann::ordered_json& fields, const ConfigurationUsage& usage, const RuleReading& reading) {
  if (reading.notation == RuleNotation::Unread) return;
  const RuleMap map = readingMap(reading);
  if (reading.notation == RuleNotation::Map) {
    RuleMap low;
    RuleMap high;
    mapRange(usage, map, &low, &high);
    fields["rule_min"] = mapRuleText(low);
    fields["rule_max"] = mapRuleText(high);
    return;
  }
  IsotropicRule low;
  IsotropicRule high;
  isotropicRange(usage, map, &low, &high);
  fields["int_rule_min"] = isotropicRuleText(low);
  fields["int_rule_max"] = isotropicRuleText(high);
  if (reading.notation == RuleNotation::Isotropic) {
    fields["rule_min"] = fields["int_rule_min"];
    fields["rule_max"] = fields["int_rule_max"];
  }
}

}  // namespace cyclomat
