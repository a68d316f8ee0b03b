// Pattern notes: one pass over the lines, as the two reading passes see them.
#include "identify/pattern_notes.h"

#include <cstring>
#include <string_view>

namespace cyclomat {

namespace {

std::string trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// The text of a run-length header's rule: after the first "rule", past the
// '=' and spaces, as far as the line goes.
std::string headerRule(std::string_view line) {
  size_t key = line.find("rule");
  std::string_view rest = line.substr(key + 4);
  size_t start = rest.find_first_not_of(" \t=");
  return start == std::string_view::npos ? "" : trimmed(rest.substr(start));
}

bool holdsStateLetters(std::string_view line) {
  for (char c : line) {
    if (c >= 'A' && c <= 'X') return true;
  }
  return false;
}

// Calls visit(line) for each line of the pattern's pass, until it returns false.
template <typename Visit>
void forEachLine(const char* text, int length, bool blankLineEnds, Visit visit) {
  int position = 0;
  while (position < length) {
    int start = position;
    while (position < length && text[position] != '\n' && text[position] != '\r') ++position;
    std::string_view line(text + start, static_cast<size_t>(position - start));
    // The line end: LF, CR LF or a lone CR.
    if (position < length) position += text[position] == '\r' && position + 1 < length && text[position + 1] == '\n' ? 2 : 1;
    if (line.empty() && blankLineEnds) return;
    if (!visit(line)) return;
  }
}

}  // namespace

PatternNotes readPatternNotes(const char* text, int length, bool blankLineEnds) {
  PatternNotes notes;
  bool runLength = false;
  std::string pictureRule;
  bool pictureHasRule = false;
  forEachLine(text, length, blankLineEnds, [&](std::string_view line) {
    if (line.empty()) return true;
    if (line[0] == '#') {
      if (line.size() >= 2 && line[1] == 'N' && !notes.hasName) {
        std::string name = trimmed(line.substr(2));
        if (!name.empty()) {
          notes.hasName = true;
          notes.name = name;
        }
      } else if (line.size() >= 2 && line[1] == 'O' && !notes.hasAuthor) {
        notes.author = trimmed(line.substr(2));
        notes.hasAuthor = !notes.author.empty();
      } else if (line.size() >= 2 && (line[1] == 'R' || line[1] == 'r')) {
        pictureHasRule = true;
        pictureRule = trimmed(line.substr(2));
      }
      return true;
    }
    if (line[0] == 'x') {
      runLength = true;
      if (line.find("rule") != std::string_view::npos) {
        notes.hasRule = true;
        notes.ruleText = headerRule(line);
      }
      return true;
    }
    if (runLength) {
      if (holdsStateLetters(line)) notes.otherStates = true;
      return line.find('!') == std::string_view::npos;
    }
    return true;
  });
  // A picture reads its "#R" lines; run-length data its header alone.
  if (!runLength && pictureHasRule) {
    notes.hasRule = true;
    notes.ruleText = pictureRule;
  }
  return notes;
}

}  // namespace cyclomat
