// Pattern formats: the picture and run-length notations, read in two passes,
// one that measures and one that decodes into generation 0.
#pragma once

namespace cyclomat {

enum PatternFormat : int { Picture = 1, RunLength = 2 };

// Reads the text through the line reader (positioned at its start) and
// reports the pattern's width, height and notation. Sizes too large for the
// grid come back as large values, never wrapped. Always returns 1.
int measurePattern(const char* text, int length, int* width, int* height, int* format);

// Reads the text again (the line reader reset in between) and sets the live
// cells of generation 0 in the current grid, 20 cells in from the top-left;
// cells that fall outside the grid are dropped. Rule lines and header lines
// replace the rule table. Always returns 1.
int decodePattern(const char* text, int length, int format);

}  // namespace cyclomat
