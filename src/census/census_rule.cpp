// Census rule: the reading applied before a run and read back after it.
#include "census/census_rule.h"

#include <algorithm>
#include <cstdio>

#include "analysis/cycle_stats.h"
#include "engine/generation_store.h"
#include "pattern/map_rule_text.h"
#include "pattern/reading_text.h"

namespace cyclomat {

namespace {

bool stepsByMap(const RuleReading& reading) {
  return reading.notation == RuleNotation::Isotropic || reading.notation == RuleNotation::Map;
}

}  // namespace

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
  if (stepsByMap(reading)) setRuleMap(reading.map);
  return analysePatternText(asRead.data(), static_cast<int>(asRead.size()), "");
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

ConfigurationUsage gridCycleUsage(int period) {
  const CycleStats& s = gCycleStats;
  // The cells of the box and the ring around it; the grid's border ring is
  // never stepped.
  const int firstRow = std::max(1, s.minRow - 1);
  const int lastRow = std::min(gGrid.height - 2, s.maxRow + 1);
  const int firstColumn = std::max(1, s.minColumn - 1);
  const int lastColumn = std::min(gGrid.width - 2, s.maxColumn + 1);
  ConfigurationUsage usage = {};
  for (int g = 0; g < period; ++g) {
    markConfigurations(gStore.planes[g], gGrid.width, generationMask(g), firstRow, lastRow, firstColumn, lastColumn,
                       &usage);
  }
  return usage;
}

}  // namespace cyclomat
