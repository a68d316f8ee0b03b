// Pattern formats: line kinds, the picture rows and run-length runs of both passes.
#include "pattern/pattern_format.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "engine/generation_store.h"
#include "pattern/line_reader.h"
#include "pattern/rule_table.h"

namespace cyclomat {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isCommentLine(const char* line) { return line[0] == '#'; }
bool isHeaderLine(const char* line) { return line[0] == 'x'; }
bool isRuleLine(const char* line) { return line[0] == '#' && (line[1] == 'R' || line[1] == 'r'); }

bool isDataLine(const char* line) {
  char c = line[0];
  return c == 'b' || c == 'o' || c == '$' || c == '!' || isDigit(c);
}

// Counters saturate instead of wrapping, so a count too large for the grid
// stays too large.
int saturatingAdd(int a, int b) {
  int64_t sum = static_cast<int64_t>(a) + b;
  return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

// The decimal value of the run of digits at `*cursor`, saturating at INT_MAX;
// the cursor moves past the digits.
int readRunCount(const char** cursor) {
  int64_t value = 0;
  const char* c = *cursor;
  for (; isDigit(*c); ++c) {
    value = value * 10 + (*c - '0');
    if (value > INT_MAX) value = INT_MAX;
  }
  *cursor = c;
  return static_cast<int>(value);
}

int pictureLineWidth(const char* line) {
  int width = 0;
  for (const char* c = line; *c != '\0'; ++c) {
    if (*c == '.' || *c == '*' || *c == 'o' || *c == 'O') {
      width += 1;
    } else if (*c == '$') {
      width += 10;
    }
  }
  return width;
}

bool isLiveMark(char c) { return c == '*' || c == 'o' || c == 'O'; }

// The grid's sink: sets `count` live cells of generation 0 from pattern
// (row, column) rightwards. Only cells inside the grid are set: a cell past
// the last column is dropped, not wrapped into the next row, and a row below
// the grid sets nothing. So a run costs at most one grid width, whatever its
// count.
void setGridRun(void*, int row, int column, int count) {
  int64_t gridRow = static_cast<int64_t>(row) + kGridMargin;
  if (gridRow >= gGrid.height) return;
  int64_t first = static_cast<int64_t>(column) + kGridMargin;
  int64_t end = first + count;
  if (end > gGrid.width) end = gGrid.width;
  int64_t rowStart = gridRow * gGrid.width;
  for (int64_t c = first; c < end; ++c) setCell(0, static_cast<int>(rowStart + c), 1);
}

// A run handed to a sink ends at column INT_MAX at the latest.
void sinkRun(const CellSink& sink, int row, int column, int count) {
  if (count > INT_MAX - column) count = INT_MAX - column;
  if (count > 0) sink.setRun(sink.context, row, column, count);
}

// The first line at whose end the last pass dropped a run count that a
// later line could have taken, or 0.
int gCarriedCountLine = 0;

// State of one run-length scan, carried from line to line within a pass.
struct RunLengthCursor {
  int row;
  int column;
  int width;      // measuring only: the widest column reached by a run
  int countLine;  // the line whose run count no tag took before its end, or 0
};

// 'o' and 'b' by a table: a test of each against both would mispredict
// on every other cell of a random field.
struct CellMarks {
  bool isCell[256];
};
constexpr CellMarks kCellMarks = [] {
  CellMarks marks = {};
  marks.isCell[static_cast<unsigned char>('o')] = true;
  marks.isCell[static_cast<unsigned char>('b')] = true;
  return marks;
}();

bool isCellMark(char c) { return kCellMarks.isCell[static_cast<unsigned char>(c)]; }

// The 'o' and 'b' that follow one another at `c` without counts, one cell
// each, as the loop below would take them, but without a test per cell where
// no sink takes them (measuring) or the grid does: there each cell's byte is
// ORed with its state. Returns the first character after them.
const char* scanSingleCells(const char* c, RunLengthCursor* cursor, const CellSink* sink) {
  if (sink != nullptr && sink->setRun == setGridRun) {
    const int64_t gridRow = static_cast<int64_t>(cursor->row) + kGridMargin;
    if (gridRow < gGrid.height) {
      uint8_t* row = gStore.planes[0] + gridRow * gGrid.width;
      int64_t x = static_cast<int64_t>(cursor->column) + kGridMargin;
      const int64_t first = x;
      for (; x < gGrid.width && isCellMark(*c); ++c, ++x) row[x] |= static_cast<uint8_t>(*c == 'o');
      cursor->column += static_cast<int>(x - first);
      if (cursor->column > cursor->width) cursor->width = cursor->column;
    }
  } else if (sink != nullptr) {
    return c;
  }
  // What the grid drops, or a pass that measures: only the column moves.
  const char* from = c;
  while (isCellMark(*c)) ++c;
  if (c != from) {
    cursor->column = saturatingAdd(cursor->column, static_cast<int>(c - from));
    if (cursor->column > cursor->width) cursor->width = cursor->column;
  }
  return c;
}

// Scans one line of run-length data; 'o' runs set cells in `sink` when it is
// given (decoding), not when it is null (measuring). The run count starts at
// 1 on every line: a count left at the end of the line before is dropped,
// and the first line so left is noted.
void scanRunLengthLine(const char* line, RunLengthCursor* cursor, const CellSink* sink) {
  if (cursor->countLine != 0 && gCarriedCountLine == 0) gCarriedCountLine = cursor->countLine;
  cursor->countLine = 0;
  int count = 1;
  const char* c = line;
  while (*c != '\0') {
    if (isDigit(*c)) {
      count = readRunCount(&c);
      cursor->countLine = lineReaderLine();
      continue;
    }
    if (*c == 'o' || *c == 'b') {
      if (*c == 'o' && sink != nullptr) sinkRun(*sink, cursor->row, cursor->column, count);
      cursor->column = saturatingAdd(cursor->column, count);
      if (cursor->column > cursor->width) cursor->width = cursor->column;
      count = 1;
      cursor->countLine = 0;
      c = scanSingleCells(c + 1, cursor, sink);
      continue;
    } else if (*c == '$' || *c == '!') {
      cursor->row = saturatingAdd(cursor->row, count);
      cursor->column = 0;
      count = 1;
      cursor->countLine = 0;
    }
    ++c;
  }
}

}  // namespace

bool nextPassLine(char* line, const char* text, int length, BlankLines blankLines) {
  while (nextLine(line, kLineBufferSize, text, length) == 0) {
    if (blankLines == BlankLineEnds || lineReaderAtEnd(text, length)) return false;
  }
  return true;
}

void decodePictureRow(const char* line, int row, int column, const CellSink& sink) {
  for (const char* c = line; *c != '\0'; ++c) {
    if (isLiveMark(*c)) sinkRun(sink, row, column, 1);
    column += *c == '$' ? 10 : 1;
  }
}

int measurePattern(const char* text, int length, int* width, int* height, int* format) {
  return measurePatternLines(text, length, BlankLineEnds, width, height, format);
}

int measurePatternLines(const char* text, int length, BlankLines blankLines, int* width, int* height,
                        int* format) {
  char line[kLineBufferSize];
  *format = Picture;
  *width = 0;
  *height = 0;
  gCarriedCountLine = 0;
  RunLengthCursor cursor = {0, 0, 0, 0};
  bool ended = false;  // by a '!'
  while (!ended && nextPassLine(line, text, length, blankLines)) {
    if (isCommentLine(line)) continue;
    if (isHeaderLine(line)) {
      *format = RunLength;
      continue;
    }
    if (*format == RunLength) {
      // Run-length rows add to the same height and width as picture rows.
      cursor.row = *height;
      cursor.width = *width;
      scanRunLengthLine(line, &cursor, nullptr);
      *height = cursor.row;
      *width = cursor.width;
      ended = strchr(line, '!') != nullptr;
    } else {
      *height = saturatingAdd(*height, 1);
      int lineWidth = pictureLineWidth(line);
      if (lineWidth > *width) *width = lineWidth;
    }
  }
  // Data that stops without its '!' ends its last row as a '!' would.
  if (!ended && cursor.column > 0) *height = saturatingAdd(*height, 1);
  return 1;
}

int decodePattern(const char* text, int length, int format) {
  return decodePatternInto(text, length, format, BlankLineEnds, CellSink{setGridRun, nullptr});
}

int decodePatternInto(const char* text, int length, int format, BlankLines blankLines, const CellSink& sink) {
  char line[kLineBufferSize];
  if (format == Picture) {
    int row = 0;
    while (nextPassLine(line, text, length, blankLines)) {
      if (isCommentLine(line)) {
        if (isRuleLine(line)) parseRuleLine(line);
        continue;
      }
      decodePictureRow(line, row, 0, sink);
      ++row;
    }
    return 1;
  }
  gCarriedCountLine = 0;
  RunLengthCursor cursor = {0, 0, 0, 0};
  while (nextPassLine(line, text, length, blankLines)) {
    if (isCommentLine(line)) continue;
    if (isHeaderLine(line)) {
      parseRuleHeader(line);
      continue;
    }
    if (isDataLine(line)) scanRunLengthLine(line, &cursor, &sink);
    if (strchr(line, '!') != nullptr) break;
  }
  return 1;
}

int carriedCountLine() { return gCarriedCountLine; }

}  // namespace cyclomat
