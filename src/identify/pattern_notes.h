// Pattern notes: what a pattern file's text says besides its cells (its #N
// name, the rule as written, state letters the reader does not know).
#pragma once

#include <string>

#include "pattern/rule_reading.h"

namespace cyclomat {

struct PatternNotes {
  bool hasName = false;
  std::string name;  // the first "#N" line's text, trimmed, when not empty
  bool hasAuthor = false;
  std::string author;  // the same of the first "#O" line
  bool hasRule = false;
  std::string ruleText;  // the rule text that the reader took last, trimmed
  bool otherStates = false;  // run-length data holds the state letters A ... X
  // Set by the census from its reading of the cells, not by readPatternNotes:
  bool placedBlocks = false;  // "#P" lines placed the blocks, which cyclomat stacks
  int carriedCountLine = 0;   // the line at whose end a run count was dropped, or 0
};

// Reads the notes of a pattern text with the reader's notions: lines end at
// LF, CR LF or CR; with `blankLineEnds` (a single pattern file) an empty line
// ends the pattern, and a run-length pattern ends at its '!' line.
PatternNotes readPatternNotes(const char* text, int length, bool blankLineEnds);

}  // namespace cyclomat
