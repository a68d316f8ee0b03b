// Reading text: one pass over the lines, as the reader's passes cut them.
#include "pattern/reading_text.h"

#include <string_view>

namespace cyclomat {

namespace {

char historyCell(char c) {
  switch (c) {
    case 'A':
    case 'C':
    case 'E':
      return 'o';
    case 'B':
    case 'D':
    case 'F':
    case '.':
      return 'b';
    default:
      return c;
  }
}

}  // namespace

std::string patternTextAsRead(const char* text, int length, const RuleReading& reading) {
  const std::string rule = readerRuleText(reading);
  std::string out;
  out.reserve(static_cast<size_t>(length) + rule.size() + 16);
  bool runLength = false;
  bool ended = false;  // past the run-length data's '!'
  int position = 0;
  while (position < length) {
    int start = position;
    while (position < length && text[position] != '\n' && text[position] != '\r') ++position;
    std::string_view line(text + start, static_cast<size_t>(position - start));
    int end = position;
    if (position < length) position += text[position] == '\r' && position + 1 < length && text[position + 1] == '\n' ? 2 : 1;
    const std::string_view lineEnd(text + end, static_cast<size_t>(position - end));
    const size_t key = line.find("rule");
    if (!ended && line.size() >= 2 && line[0] == '#' && (line[1] == 'R' || line[1] == 'r')) {
      out += "#R " + rule;
    } else if (!ended && !line.empty() && line[0] == 'x') {
      runLength = true;
      if (key == std::string_view::npos) {
        out += line;
      } else {
        out += std::string(line.substr(0, key)) + "rule = " + rule;
      }
    } else if (runLength && !ended && reading.history && !line.empty() && line[0] != '#') {
      for (char c : line) out += historyCell(c);
      ended = line.find('!') != std::string_view::npos;
    } else {
      out += line;
      ended = ended || (runLength && line.find('!') != std::string_view::npos);
    }
    out += lineEnd;
  }
  return out;
}

}  // namespace cyclomat
