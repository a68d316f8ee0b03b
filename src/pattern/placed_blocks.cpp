// Placed blocks: one walk over the blocks' rows, run twice, first for where
// they lie, then for their cells.
#include "pattern/placed_blocks.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "pattern/line_reader.h"
#include "pattern/rule_table.h"

namespace cyclomat {

namespace {

// Places further out than this are too far for int coordinates anyway; the
// clamp keeps the differences of two of them within int64_t.
constexpr int64_t kFarthestPlace = int64_t{1} << 40;

int64_t clampedPlace(long long value) {
  if (value > kFarthestPlace) return kFarthestPlace;
  return value < -kFarthestPlace ? -kFarthestPlace : value;
}

// True when `line` is a "#P x y" line, with its numbers in x and y.
bool readPlace(const char* line, int64_t* x, int64_t* y) {
  if (line[0] != '#' || (line[1] != 'P' && line[1] != 'p')) return false;
  char* end = nullptr;
  long long column = strtoll(line + 2, &end, 10);
  if (end == line + 2) return false;
  const char* rest = end;
  long long row = strtoll(rest, &end, 10);
  if (end == rest) return false;
  *x = clampedPlace(column);
  *y = clampedPlace(row);
  return true;
}

// Calls visit(line, x, y) for each row line of the text, its first character
// going to column x, row y of the file as written; the rule lines are read
// when `readRules` is set.
template <typename Visit>
void forEachPlacedRow(const char* text, int length, BlankLines blankLines, bool readRules, Visit visit) {
  resetLineReader();
  char line[kLineBufferSize];
  int64_t x = 0;
  int64_t y = 0;
  while (nextPassLine(line, text, length, blankLines)) {
    if (readPlace(line, &x, &y)) continue;
    if (line[0] == '#') {
      if (readRules && (line[1] == 'R' || line[1] == 'r')) parseRuleLine(line);
      continue;
    }
    visit(line, x, y);
    ++y;
  }
  resetLineReader();
}

}  // namespace

bool placesBlocks(const char* text, int length, BlankLines blankLines) {
  resetLineReader();
  char line[kLineBufferSize];
  bool places = false;
  int64_t x = 0;
  int64_t y = 0;
  bool runLength = false;
  while (!runLength && nextPassLine(line, text, length, blankLines)) {
    // A header line anywhere makes the text run-length data.
    runLength = line[0] == 'x';
    if (readPlace(line, &x, &y)) places = true;
  }
  resetLineReader();
  return places && !runLength;
}

int decodePlacedBlocks(const char* text, int length, BlankLines blankLines, const CellSink& sink) {
  // A row line reaches at most 10 columns a character to the right of its start.
  constexpr int64_t kRowReach = 10 * kLineBufferSize;
  int64_t left = INT64_MAX;
  int64_t top = INT64_MAX;
  int64_t right = INT64_MIN;
  int64_t bottom = INT64_MIN;
  forEachPlacedRow(text, length, blankLines, false, [&](const char*, int64_t x, int64_t y) {
    if (x < left) left = x;
    if (y < top) top = y;
    if (x + kRowReach > right) right = x + kRowReach;
    if (y > bottom) bottom = y;
  });
  if (left != INT64_MAX && (right - left >= INT_MAX || bottom - top >= INT_MAX)) return 0;
  forEachPlacedRow(text, length, blankLines, true, [&](const char* line, int64_t x, int64_t y) {
    decodePictureRow(line, static_cast<int>(y - top), static_cast<int>(x - left), sink);
  });
  return 1;
}

}  // namespace cyclomat
