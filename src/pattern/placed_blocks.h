// Placed blocks: a picture text whose "#P x y" lines say where each block of
// rows goes (the Life 1.05 notation), read with its blocks in their places.
#pragma once

#include "pattern/pattern_format.h"

namespace cyclomat {

// True when the text is in the picture notation and places a block: some
// line before the end of the pass is "#P" (or "#p") and two whole numbers.
// The line reader is reset before and after.
bool placesBlocks(const char* text, int length, BlankLines blankLines);

// The decoding pass of such a text: each row line goes to the row below the
// last one of its block, its first character at the column of the block's
// "#P" line (rows before any "#P" line start at 0, 0). The cells are handed
// to `sink` moved so that the leftmost and topmost blocks start at column
// and row 0; "#R" lines set the rule as in the picture notation. Returns 1,
// or 0 with nothing handed when the blocks lie too far apart for int
// coordinates. The line reader is reset before and after.
int decodePlacedBlocks(const char* text, int length, BlankLines blankLines, const CellSink& sink);

}  // namespace cyclomat
