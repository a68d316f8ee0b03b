// Pattern notes: what a pattern file's text says besides its cells (its #N
// name, the rule as written, state letters the reader does not know).
#pragma once

#include <string>

#include "pattern/rule_reading.h"

namespace cyclomat {

struct PatternNotes {
  bool hasName = false;
  std::string name;  // the first "#N" line's text, trimmed, when not empty
  bool hasRule = false;
  std::string ruleText;  // the rule text that the reader took last, trimmed
  bool otherStates = false;  // run-length data holds the state letters A ... X
};

// Reads the notes of a pattern text with the reader's notions: lines end at
// LF, CR LF or CR; with `blankLineEnds` (a single pattern file) an empty line
// ends the pattern, and a run-length pattern ends at its '!' line.
PatternNotes readPatternNotes(const char* text, int length, bool blankLineEnds);

}  // namespace cyclomat
