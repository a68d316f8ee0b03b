// Line reader: one module-level cursor over the pattern text.
#include "pattern/line_reader.h"

#include <cstring>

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
  int& position = gReader.position;
  // The line's characters up to its end or a full buffer, found with
  // memchr and copied at once.
  const int room = size - 1;
  const int left = position < length ? length - position : 0;
  const int span = left < room ? left : room;
  const char* from = text + (position < length ? position : length);
  const char* stop = static_cast<const char*>(memchr(from, '\n', static_cast<size_t>(span)));
  const int lineFeed = stop == nullptr ? span : static_cast<int>(stop - from);
  stop = static_cast<const char*>(memchr(from, '\r', static_cast<size_t>(lineFeed)));
  const int count = stop == nullptr ? lineFeed : static_cast<int>(stop - from);
  memcpy(buffer, from, static_cast<size_t>(count));
  position += count;
  if (count < span) {
    // A line end: LF, CR or CR LF.
    const bool cr = text[position] == '\r';
    ++position;
    if (cr && position < length && text[position] == '\n') ++position;
    ++gReader.lineEnds;
  } else if (count >= room) {
    // The byte after a full buffer is never delivered; when it ends the
    // line (a CR that an LF follows leaves that to the LF), the line ends.
    if (position < length) {
      char skipped = text[position];
      bool crlf = skipped == '\r' && position + 1 < length && text[position + 1] == '\n';
      if (skipped == '\n' || (skipped == '\r' && !crlf)) ++gReader.lineEnds;
    }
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
