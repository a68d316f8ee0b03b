// Line reader: one module-level cursor over the pattern text.
#include "pattern/line_reader.h"

namespace cyclomat {

namespace {

struct LineReader {
  const char* source = nullptr;
  int position = 0;
  int lineEnds = 0;  // line ends passed in `source`
  int line = 0;      // the text line of the last line delivered, from 1
};

LineReader gReader;

}  // namespace

int nextLine(char* buffer, int size, const char* text, int length) {
  if (text == nullptr) {
    gReader.source = nullptr;
    return 0;
  }
  if (text != gReader.source) {
    gReader.source = text;
    gReader.position = 0;
    gReader.lineEnds = 0;
  }
  gReader.line = gReader.lineEnds + 1;
  int count = 0;
  int& position = gReader.position;
  while (true) {
    if (count >= size - 1) {
      // The byte after a full buffer is never delivered; when it ends the
      // line (a CR that an LF follows leaves that to the LF), the line ends.
      if (position < length) {
        char skipped = text[position];
        bool crlf = skipped == '\r' && position + 1 < length && text[position + 1] == '\n';
        if (skipped == '\n' || (skipped == '\r' && !crlf)) ++gReader.lineEnds;
      }
      ++position;
      break;
    }
    if (position >= length) break;
    char c = text[position];
    if (c == '\n') {
      ++position;
      ++gReader.lineEnds;
      break;
    }
    if (c == '\r') {
      ++position;
      if (position < length && text[position] == '\n') ++position;
      ++gReader.lineEnds;
      break;
    }
    buffer[count++] = c;
    ++position;
  }
  buffer[count] = '\0';
  return count;
}

bool lineReaderAtEnd(const char* text, int length) {
  return text != nullptr && text == gReader.source && gReader.position >= length;
}

int lineReaderLine() { return gReader.line; }

void resetLineReader() { gReader.source = nullptr; }

}  // namespace cyclomat
