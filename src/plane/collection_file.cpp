// Collection file reader: the shared loader and passes, with a sink that
// gathers runs of cells into a list instead of a grid.
#include "plane/collection_file.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "pattern/line_reader.h"
#include "pattern/pattern_file.h"
#include "pattern/pattern_format.h"
#include "pattern/placed_blocks.h"
#include "pattern/rule_table.h"

namespace cyclomat {

namespace {

// Splitting takes some tens of bytes per cell on top of the list, so a file
// that would hold more cells than a 64th of the machine's memory is refused
// as out of memory before its runs are laid out.
constexpr int64_t kBytesPerCellBudget = 64;

int64_t cellBudget() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return INT32_MAX;
  return static_cast<int64_t>(pages) * pageSize / kBytesPerCellBudget;
}

struct CellList {
  std::vector<CellPosition>* cells;
  int64_t budget;
  bool overflow;  // a run went past the budget; nothing more is added
  bool tooLarge;  // or past the int coordinates (a run count that saturated at INT_MAX)
};

void addCellRun(void* context, int row, int column, int count) {
  CellList* list = static_cast<CellList*>(context);
  if (list->overflow || list->tooLarge) return;
  if (static_cast<int64_t>(column) + count >= INT_MAX || row >= INT_MAX) {
    list->tooLarge = true;
    return;
  }
  if (static_cast<int64_t>(list->cells->size()) + count > list->budget) {
    list->overflow = true;
    return;
  }
  for (int i = 0; i < count; ++i) list->cells->push_back({column + i, row});
}

bool readingOrder(const CellPosition& a, const CellPosition& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }
bool sameCell(const CellPosition& a, const CellPosition& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

int readCollectionFile(const char* fileName, std::vector<CellPosition>* cells) {
  cells->clear();
  resetRules();
  int length = 0;
  char* text = readPatternFileUpTo(fileName, kLargestFileSize, &length);
  if (text == nullptr) return 0;
  int read = readCollectionText(text, length, BlankLineSkipped, cells);
  releasePatternText(text);
  return read;
}

int readCollectionText(const char* text, int length, BlankLines blankLines, std::vector<CellPosition>* cells,
                       const CollectionText& asRead) {
  cells->clear();
  resetRules();
  if (length < 1) {
    printf("Pattern is empty.\n");
    return 0;
  }
  std::string read;
  if (asRead && asRead(text, length, &read)) {
    text = read.data();
    length = static_cast<int>(read.size());
  }
  // Only the notation is wanted from the measuring pass; the reader starts
  // both passes at the first byte.
  int width = 0;
  int height = 0;
  int format = Picture;
  resetLineReader();
  measurePatternLines(text, length, blankLines, &width, &height, &format);
  resetLineReader();
  CellList list = {cells, cellBudget(), false, false};
  const CellSink sink = {addCellRun, &list};
  if (format == Picture && placesBlocks(text, length, blankLines)) {
    if (decodePlacedBlocks(text, length, blankLines, sink) == 0) list.tooLarge = true;
  } else {
    decodePatternInto(text, length, format, blankLines, sink);
  }
  resetLineReader();
  if (list.overflow || list.tooLarge) {
    cells->clear();
    cells->shrink_to_fit();
    printf(list.tooLarge ? "Pattern too large.\n" : "Out of memory.\n");
    return 0;
  }
  // Runs repeat cells only through a row count of 0 ("0$"), and placed
  // blocks only where they overlap, but the list promises each cell once.
  if (!std::is_sorted(cells->begin(), cells->end(), readingOrder)) {
    std::sort(cells->begin(), cells->end(), readingOrder);
  }
  cells->erase(std::unique(cells->begin(), cells->end(), sameCell), cells->end());
  return 1;
}

}  // namespace cyclomat
