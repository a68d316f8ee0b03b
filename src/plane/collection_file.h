// Collection file reader: the live cells of a file of any size, read sparsely
// with the notations of a single pattern file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pattern/pattern_format.h"

namespace cyclomat {

// A cell in file coordinates: column x, row y, the first row and column of
// the pattern data being 0.
struct CellPosition {
  int x;
  int y;
};

// Reads a collection file into the list of its live cells of generation 0,
// each once, in reading order (by row, then column). The notations and the
// rule line are read as for a single pattern file (the same loader, line
// reader and passes), with three differences: an empty line is skipped
// instead of ending the pattern, no cell is clipped, since there is no grid
// and no size limit, and the blocks of a picture that "#P x y" lines place
// are laid where those lines say (the top-left block at 0, 0) rather than
// one below another. Sets gRuleTable from the rule text after resetRules().
// Returns 1, or 0 after printing with printf the message of the failure:
// "File not found.\n", "Can't read file.\n", "Out of memory.\n" (also for
// more cells than memory could take), "Pattern too large.\n" (cells past
// the int coordinates), "File too large.\n" (2 GB and more) or
// "Pattern is empty.\n" (a file of 0 bytes). A file that holds no live cell
// is no failure: it gives 1 and no cells.
int readCollectionFile(const char* fileName, std::vector<CellPosition>* cells);

// The same for a text already loaded, an empty line ending it or not as
// `blankLines` says, with the same messages but those of the loader. With
// `asRead`, the text (not empty) is shown to it first: when it returns true,
// the passes read the text it wrote into `read` instead.
using CollectionText = std::function<bool(const char* text, int length, std::string* read)>;
int readCollectionText(const char* text, int length, BlankLines blankLines, std::vector<CellPosition>* cells,
                       const CollectionText& asRead = nullptr);

}  // namespace cyclomat
