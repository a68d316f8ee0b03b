// Object text: one object of a collection written as a pattern file of its own.
#pragma once

#include <string>
#include <vector>

#include "plane/collection_file.h"

namespace cyclomat {

// The run-length text of the cells (each once, in reading order, as the split
// gives them), their bounding box being the pattern's
// rectangle (its top-left cell at (left, top)), under `rule`: what a file
// holding just these cells would say. Lines stay within 70 characters and
// no run count is parted from its tag.
std::string objectPatternText(const std::vector<CellPosition>& cells, int left, int top, int width, int height,
                              const std::string& rule);

}  // namespace cyclomat
