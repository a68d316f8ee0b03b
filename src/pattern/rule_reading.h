// Rule reading: the census's reading of a pattern file's rule text, which
// takes every two-state rule of the Moore neighbourhood that patterns are
// written in (birth/survival, isotropic non-totalistic, MAP, their History
// forms and bounded-grid suffixes), where cyclomat reads birth/survival
// digits alone.
#pragma once

#include <string>

#include "pattern/isotropic_rule.h"
#include "pattern/rule_map.h"
#include "pattern/rule_table.h"

namespace cyclomat {

enum class RuleNotation {
  BirthSurvival,  // B/S, or an isotropic text whose counts are all whole
  Isotropic,      // isotropic non-totalistic
  Map,            // a MAP string
  Unread,         // not a rule of these: read by cyclomat's reader, as it is
  Invalid,        // written in the isotropic notation, wrongly
};

struct RuleReading {
  RuleNotation notation = RuleNotation::BirthSurvival;
  // A B/S text that cyclomat's reader reads as it is, or no rule text:
  // nothing of the pattern text needs to change.
  bool asWritten = true;
  // The rule as analysed: the canonical form, or the MAP string. Empty when
  // asWritten, unread or invalid.
  std::string rule;
  std::string message;  // Invalid: the error record's message
  // The cells are written in the states of a History rule: A, C and E are
  // live, B, D and F dead.
  bool history = false;
  bool boundedGrid = false;  // the text ends in a bounded-grid suffix (":T72,48")
  RuleMap map = {};          // BirthSurvival (not asWritten), Isotropic and Map: the rule
};

// True when `rule` holds nothing but B, S (either case), digits and '/':
// the texts that cyclomat's reader takes for what they say.
bool isBirthSurvivalText(const std::string& rule);

// The rule of gRuleTable as a map.
RuleMap mapOfRuleTable();

// True when the engines' rule (the map when it is active, else the table)
// makes a dead cell with no live neighbour alive.
bool rulesBirthOnEmpty();

// Reads a rule text as written in a pattern file (trimmed). An invalid
// isotropic text gets the message "The rule B1a is not valid: 1 has no
// letter a."
RuleReading readRuleText(const std::string& text);

// The rule text that cyclomat's reader takes for the reading's rule: the
// canonical B/S rule, the isotropic rule (whose letters that reader skips),
// or "B/S" for a MAP rule; the engines step by the map where it matters.
std::string readerRuleText(const RuleReading& reading);

}  // namespace cyclomat
