// Line reader: one module-level cursor over the pattern text.
#include "pattern/line_reader.h"

namespace cyclomat {

namespace {

struct LineReader {
  const char* source = nullptr;
  int position = 0;
};

LineReader gReader;

}  // namespace

int nextLine(char* buffer, int size, const char* text, int length) {
  if (text == nullptr) {
    gReader.source = nullptr;
    return 0;
  }
  // Only the address is compared, so a second pass over the same text, or new text in a reused
  // buffer, needs resetLineReader first.
  if (text != gReader.source) {
    gReader.source = text;
    gReader.position = 0;
  }
  int count = 0;
  int& position = gReader.position;
  while (true) {
    // Tested before the line end: with size 500, a line of exactly 499 characters has its LF
    // stepped over here. This step can also carry the position past length, hence the >= in
    // lineReaderAtEnd.
    if (count >= size - 1) {
      ++position;  // the byte after a full buffer is never delivered
      break;
    }
    if (position >= length) break;
    char c = text[position];
    if (c == '\n') {
      ++position;
      break;
    }
    if (c == '\r') {
      ++position;
      if (position < length && text[position] == '\n') ++position;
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

void resetLineReader() { gReader.source = nullptr; }

}  // namespace cyclomat
