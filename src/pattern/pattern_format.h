// Pattern formats: the picture and run-length notations, read in two passes,
// one that measures and one that decodes into generation 0.
#pragma once

namespace cyclomat {

enum PatternFormat : int { Picture = 1, RunLength = 2 };

// What an empty line means to a pass: the end of the pattern, as for a single
// pattern file, or nothing, as in a collection file whose comment header holds
// blank lines. The end of the text ends a pass either way.
enum BlankLines : int { BlankLineEnds = 0, BlankLineSkipped = 1 };

// Where the decoding pass puts live cells: setRun(context, row, column, count)
// makes `count` cells alive from pattern (row, column) rightwards; row and
// column are 0 or more and column + count does not pass INT_MAX.
struct CellSink {
  void (*setRun)(void* context, int row, int column, int count);
  void* context;
};

// The next line of a pass into `line` (kLineBufferSize bytes): false at the
// end of the pass, which is the end of the text or, with BlankLineEnds, the
// first empty line.
bool nextPassLine(char* line, const char* text, int length, BlankLines blankLines);

// Hands `sink` the live cells of one picture row line whose first character
// is at (row, column); the line's columns stay within 10 per character.
void decodePictureRow(const char* line, int row, int column, const CellSink& sink);

// Reads the text through the line reader (positioned at its start) and
// reports the pattern's width, height and notation. Sizes too large for the
// grid come back as large values, never wrapped. Run-length data that ends
// without '!' has its last row ended as '!' would end it. Always returns 1.
int measurePattern(const char* text, int length, int* width, int* height, int* format);
int measurePatternLines(const char* text, int length, BlankLines blankLines, int* width, int* height,
                        int* format);

// Reads the text again (the line reader reset in between) and sets the live
// cells of generation 0 in the current grid, 20 cells in from the top-left;
// cells that fall outside the grid are dropped. Rule lines and header lines
// replace the rule table. Always returns 1.
int decodePattern(const char* text, int length, int format);

// The decoding pass with the cells handed to `sink`, unclipped.
int decodePatternInto(const char* text, int length, int format, BlankLines blankLines, const CellSink& sink);

// The text line (from 1) at whose end the last pass dropped a run count
// that a later data line could have taken, or 0. A count starts at 1 on
// every line, so "3" then "o!" is one cell; readers that carry a count over
// a line end read three.
int carriedCountLine();

}  // namespace cyclomat
