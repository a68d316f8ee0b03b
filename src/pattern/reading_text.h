// Reading text: a pattern text rewritten so that cyclomat's reader takes it
// as the census reads it, its rule and, under a History rule, its cells.
#pragma once

#include <string>

#include "pattern/rule_reading.h"

namespace cyclomat {

// The text with the rule of every run-length header and "#R" line replaced
// by readerRuleText(reading), and under a History rule the cells of the
// run-length data in states A, C and E written 'o', those in B, D and F and
// '.' written 'b'. Lines and their ends stay as they are otherwise.
std::string patternTextAsRead(const char* text, int length, const RuleReading& reading);

}  // namespace cyclomat
