// Census rule: a record's rule as the census reads it, applied to its run
// (the text as read, the rule map set for the engines), and the rule fields
// that follow from it (the rule, its range in INT or MAP space).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "analysis/rule_range.h"
#include "app/run_analysis.h"
#include "identify/pattern_notes.h"
#include "pattern/rule_reading.h"

namespace cyclomat {

// The reading of the rule that the notes name (B3/S23 as written when none).
RuleReading readingOfNotes(const PatternNotes& notes);

// Runs the text through cyclomat's run sequence as the reading says: an
// invalid rule prints its message and refuses the run; otherwise the text
// is read as the census reads it and, for a rule of classes or a MAP rule,
// the engines step by its map until clearRuleMap.
RunStatus analyseTextAsRead(const char* text, int length, const RuleReading& reading);

// For a rule of classes or a MAP rule, the engines step by the reading's
// map from now on, until clearRuleMap; B/S rules stay with the rule table.
void stepByReading(const RuleReading& reading);

// The rule of the reading as the engines step it, a map (for B/S as
// written, the rule table's).
RuleMap readingMap(const RuleReading& reading);

// The rule range of a cycle that used `usage`: int_rule_min and
// int_rule_max for a rule of classes (B/S or isotropic), null for a MAP
// rule; rule_min and rule_max too where the rule is not B/S (the MAP range
// for a MAP rule). Nothing for a rule that the census does not read.
void setRuleRangeFields(nlohmann::ordered_json& fields, const ConfigurationUsage& usage, const RuleReading& reading);

}  // namespace cyclomat
