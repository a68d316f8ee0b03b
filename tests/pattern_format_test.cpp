// Pattern format tests: what the measuring pass reports for each notation,
// which cells of generation 0 the decoding pass sets (in grid coordinates, so
// pattern row 0, column 0 is grid cell (20, 20)), and the size limit of a
// whole run, including run counts far too large for the grid.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/generation_store.h"
#include "pattern/line_reader.h"
#include "pattern/pattern_format.h"
#include "pattern/rule_table.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using cyclomat::Picture;
using cyclomat::RunLength;

struct Cell {
  int row;
  int column;
  bool operator==(const Cell& other) const { return row == other.row && column == other.column; }
};

std::ostream& operator<<(std::ostream& out, const Cell& cell) {
  return out << "(" << cell.row << ", " << cell.column << ")";
}

// The live cells of one generation, row by row from the top.
std::vector<Cell> liveCells(int generation) {
  using cyclomat::gGrid;
  std::vector<Cell> cells;
  for (int row = 0; row < gGrid.height; ++row) {
    for (int column = 0; column < gGrid.width; ++column) {
      if (cyclomat::cellAlive(generation, row * gGrid.width + column)) cells.push_back({row, column});
    }
  }
  return cells;
}

// The indices of the rule table's non-zero entries, ascending.
// Cells (row, first) ... (row, last) of one grid row.
std::vector<Cell> rowRun(int row, int first, int last) {
  std::vector<Cell> cells;
  for (int column = first; column <= last; ++column) cells.push_back({row, column});
  return cells;
}

std::vector<Cell> joined(std::vector<Cell> a, const std::vector<Cell>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<int> kLife = {3, 11, 12};  // B3/S23

// A picture row in which 22 characters that are neither cells nor '$' push
// "***" to pattern columns 22 ... 24. The pattern measures 3 wide, so its
// grid is 43 wide: column 22 lands on the border column 42, and columns 23
// and 24 lie beyond the grid. Set through flat indices they would come back
// as grid cells (21, 0) and (21, 1) of the next row.
const std::string kOverhangingRow = std::string(22, '-') + "***\n***\n";

// ---------------------------------------------------------------------------
// Measuring pass

struct MeasureCase {
  const char* what;
  std::string text;
  int width;
  int height;
  int format;
};

const MeasureCase kMeasureCases[] = {
    {"glider picture", ".*.\n..*\n***\n", 3, 3, Picture},
    {"comment and rule lines among picture rows take no row", "#C glider\n.*.\n#R B3/S23\n..*\n***\n", 3, 3,
     Picture},
    {"'$' is ten columns", "$*\n", 11, 1, Picture},
    {"blanks count no column", "  *\n", 1, 1, Picture},
    {"other characters count no column", kOverhangingRow, 3, 2, Picture},
    // The picture row before the header is one row of picture width 3.
    {"'x' line in the middle of picture rows", "*.*\nx = 3, y = 1\n3o!\n", 3, 2, RunLength},
    {"header with '3o!'", "x = 3, y = 1\n3o!\n", 3, 1, RunLength},
    {"the header's own size is not read", "x = 10, y = 10\n3o!\n", 3, 1, RunLength},
    // Data that stops without '!' ends its last row as '!' would.
    {"a last row without '!'", "x = 3, y = 1\n3o\n", 3, 1, RunLength},
    {"a second row without '!'", "x = 3, y = 2\n3o$3o\n", 3, 2, RunLength},
    {"a vertical row without '!'", "x = 2, y = 3\nbo$bo$bo\n", 2, 3, RunLength},
    {"a dead run ends a row too", "x = 3, y = 2\no$3b\n", 3, 2, RunLength},
    {"a row already ended by '$'", "x = 3, y = 1\n3o$\n", 3, 1, RunLength},
    {"a last row ended by the empty line", "x = 3, y = 1\n3o\n\n3o$3o!\n", 3, 1, RunLength},
    {"dead runs count toward the width", "x = 5, y = 1\no4b!\n", 5, 1, RunLength},
    {"a count before '!' adds that many rows", "x = 1, y = 3\no3!\n", 1, 3, RunLength},
    {"a count at a line end does not carry over", "x = 2, y = 1\nb2\no!\n", 2, 1, RunLength},
    {"a blank between count and tag", "x = 3, y = 1\n3 o!\n", 3, 1, RunLength},
    {"the pass ends after the line holding '!'", "x = 1, y = 2\no!o\n", 1, 1, RunLength},
    {"a '!' before the header does not end measuring", "o!\nx = 2, y = 1, rule = B36/S23\n2o!\n", 2, 2,
     RunLength},
    {"'O', 'B', '.' and '*' mean nothing in run-length data", "x = 3, y = 1\n2O3B.*o!\n", 3, 1, RunLength},
    {"comments holding '!' are not tested", "#C wow!\nx = 3, y = 2\n#C also!\n3o$\n3o!\n", 3, 2, RunLength},
    {"an empty line after the comments ends the pass", "#C title\n\nx = 3, y = 1\n3o!\n", 0, 0, Picture},
    // Counts too large for the grid stay too large: neither the count nor a
    // sum of counts wraps round to a small or negative size.
    {"run of 99999999999 cells", "x = 1, y = 1\n99999999999o!\n", INT_MAX, 1, RunLength},
    {"run of 4294967296 cells", "x = 1, y = 1\n4294967296b!\n", INT_MAX, 1, RunLength},
    {"two runs whose sum passes INT_MAX", "x = 1, y = 1\n2000000000b2000000000o!\n", INT_MAX, 1, RunLength},
    {"4294967296 rows", "x = 1, y = 1\no4294967296$o!\n", 1, INT_MAX, RunLength},
    {"two row counts whose sum passes INT_MAX", "x = 1, y = 1\no2000000000$2000000000!\n", 1, INT_MAX,
     RunLength},
};

TEST(MeasurePattern, SizeAndFormatOfEachText) {
  for (const MeasureCase& c : kMeasureCases) {
    SCOPED_TRACE(c.what);
    cyclomat::resetLineReader();
    int width = -1;
    int height = -1;
    int format = 0;
    EXPECT_EQ(cyclomat::measurePattern(c.text.data(), static_cast<int>(c.text.size()), &width, &height, &format), 1);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(format, c.format);
  }
  cyclomat::resetLineReader();
}

// ---------------------------------------------------------------------------
// Decoding pass

struct DecodeCase {
  const char* what;
  std::string text;
  std::vector<Cell> cells;  // live cells of generation 0, grid coordinates, row by row
  std::vector<int> rule;    // non-zero rule table entries
};

const DecodeCase kDecodeCases[] = {
    {"glider picture", ".*.\n..*\n***\n", {{20, 21}, {21, 22}, {22, 20}, {22, 21}, {22, 22}}, kLife},
    {"a rule line among picture rows sets the rule and takes no row", "#C glider\n.*.\n#R B36/S23\n..*\n***\n",
     {{20, 21}, {21, 22}, {22, 20}, {22, 21}, {22, 22}}, {3, 6, 11, 12}},
    {"'O', 'o' and '*' are all alive", "O.o.*\n", {{20, 20}, {20, 22}, {20, 24}}, kLife},
    {"'$' advances ten columns", "$*\n", {{20, 30}}, kLife},
    // Grid 41 wide; the cell lands in the right margin.
    {"blanks advance the column", "  *\n", {{20, 22}}, kLife},
    // The picture row before the header is neither a row nor run-length data.
    {"'x' line in the middle of picture rows", "*.*\nx = 3, y = 1\n3o!\n", rowRun(20, 20, 22), kLife},
    {"a data line before the header is decoded as run-length data", "3o\nx = 1, y = 2\n!\n", rowRun(20, 20, 22),
     kLife},
    {"header with '3o!'", "x = 3, y = 1\n3o!\n", rowRun(20, 20, 22), kLife},
    {"the header's own size is not read", "x = 10, y = 10\n3o!\n", rowRun(20, 20, 22), kLife},
    {"a second row without '!'", "x = 3, y = 2\n3o$3o\n", joined(rowRun(20, 20, 22), rowRun(21, 20, 22)), kLife},
    {"dead run", "x = 5, y = 1\no4b!\n", {{20, 20}}, kLife},
    {"count before '!'", "x = 1, y = 3\no3!\n", {{20, 20}}, kLife},
    {"a count at a line end does not carry over", "x = 2, y = 1\nb2\no!\n", {{20, 21}}, kLife},
    {"'3' then 'o!' is one cell", "x = 3, y = 1\n3\no!\n", {{20, 20}}, kLife},
    {"'1' then '2o!' is two cells", "x = 12, y = 1\n1\n2o!\n", rowRun(20, 20, 21), kLife},
    {"a blank between count and tag", "x = 3, y = 1\n3 o!\n", rowRun(20, 20, 22), kLife},
    {"characters after '!' in its line are still decoded", "x = 1, y = 2\no!o\n", {{20, 20}, {21, 20}}, kLife},
    {"the pass ends after the line holding '!'", "x = 1, y = 1\no!\no!\n", {{20, 20}}, kLife},
    // Measured 2 x 2: the measuring pass reads on, the decoding pass stops
    // before the header and so never reads its rule.
    {"a '!' before the header ends decoding early", "o!\nx = 2, y = 1, rule = B36/S23\n2o!\n", {{20, 20}}, kLife},
    {"a count of 0 sets nothing and keeps the column", "x = 2, y = 1\n0o2o!\n", rowRun(20, 20, 21), kLife},
    {"a line after the header that is not data is not decoded", "x = 2, y = 1\n*o\no!\n", {{20, 20}}, kLife},
    {"comments holding '!' are not tested", "#C wow!\nx = 3, y = 2\n#C also!\n3o$\n3o!\n",
     joined(rowRun(20, 20, 22), rowRun(21, 20, 22)), kLife},
    {"an empty line after the comments ends the pass", "#C title\n\nx = 3, y = 1, rule = B36/S23\n3o!\n", {}, kLife},
    // Grid 43 x 42: the first row keeps only the cell on the border column,
    // and the next row starts dead.
    {"cells pushed past the right edge are dropped", kOverhangingRow,
     joined({{20, 42}}, rowRun(21, 20, 22)), kLife},
    // Measured 10 x 2 (grid 50 x 42), decoded at pattern row 100.
    {"cells below the grid are dropped", "100$\nx = 1, y = 1\no!\n", {}, kLife},
    // Measured 1 x 2 (grid 41 x 42): the run fills its row up to the last column.
    {"a run of 99999999999 cells stops at the right edge", "99999999999o\nx = 1, y = 1\n!\n", rowRun(20, 20, 40),
     kLife},
    {"a run of 4294967296 cells stops at the right edge", "4294967296o\nx = 1, y = 1\n!\n", rowRun(20, 20, 40),
     kLife},
};

TEST(DecodePattern, LiveCellsAndRuleOfEachText) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(setUpPattern(c.text));
    EXPECT_EQ(liveCells(0), c.cells);
    // Only generation 0 is written.
    EXPECT_EQ(liveCells(1), std::vector<Cell>());
    EXPECT_EQ(liveCells(2), std::vector<Cell>());
    EXPECT_EQ(ruleEntries(), c.rule);
    tearDownRun();
  }
}

// The line at whose end a pass dropped a run count that a later data line
// could have taken: what a reader that carries counts over reads otherwise.
TEST(DecodePattern, LineOfTheFirstDroppedRunCount) {
  const struct {
    const char* what;
    std::string text;
    int line;
  } kCases[] = {
      {"'3' then 'o!'", "x = 3, y = 1\n3\no!\n", 2},
      {"'1' then '2o!'", "#C written elsewhere\r\nx = 12, y = 1\r\n1\r\n2o!\r\n", 3},
      {"the first of two", "x = 3, y = 2\no2\n$2\no!\n", 2},
      {"a comment line between", "x = 3, y = 1\n3\n#C note\no!\n", 2},
      {"a count before the closing '!' line", "x = 1, y = 3\no3\n!\n", 2},
      // The first piece ends in "3", the 500th character is lost and the
      // second piece starts a new count.
      {"a count at the end of a piece of a long line",
       "x = 600, y = 1\n" + std::string(498, 'b') + "3bo!\n", 2},
      {"every count taken", "x = 3, y = 2\n3o$\n3o!\n", 0},
      {"no data after the count", "x = 3, y = 1\n3o2\n", 0},
      {"a count after '!' in its line", "x = 3, y = 1\n3o!3\no\n", 0},
      {"picture rows", "#P 0 0\n**3\n**\n", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(setUpPattern(c.text));
    EXPECT_EQ(cyclomat::carriedCountLine(), c.line);
    tearDownRun();
  }
}

// ---------------------------------------------------------------------------
// Size limit, whole program

// The report of a still life made of `blocks` separate 2 x 2 blocks whose
// bounding box is `boxWidth` x `boxHeight`: every cell has period 1, and the
// sums met are those around a lone block (births 1 and 2, survival 3, and 0).
std::string blocksReport(int blocks, int boxWidth, int boxHeight) {
  int cells = 4 * blocks;
  char body[1024];
  snprintf(body, sizeof body,
           "Cyclomat results:\n"
           "        cells periods\n"
           "period  count  %%total  %%rotor\n"
           "------  -----  ------  ------\n"
           "   1  %6d  100.00%%\n"
           "period=1\n"
           "pop: min=%d, max=%d, avg=%d.00 \n"
           "active cells: rotor=0, stator=%d, total=%d\n"
           "volatility=0.00%%, strict-volatility=100.00%%\n"
           "heat: min=0, max=0, avg=0.00\n"
           "temperature=0.00%%, rotor-temperature=n/a\n"
           "bounding box: %d x %d = %d\n"
           "rule: B/S3 - B345678/S012345678\n",
           cells, cells, cells, cells, cells, cells, boxWidth, boxHeight, boxWidth * boxHeight);
  return body;
}

const char kTooLarge[] = "Pattern too large (maximum size: 2000 x 2000)\n";

// A picture row of two blocks' halves with `gap` dead cells between them;
// '$' keeps the line well under the line reader's limit.
std::string pictureBlocksRow(int gap) {
  return "**" + std::string(static_cast<size_t>(gap / 10), '$') + std::string(static_cast<size_t>(gap % 10), '.') +
         "**\n";
}

struct SizeCase {
  const char* what;
  std::string text;
  std::string out;
};

const SizeCase kSizeCases[] = {
    // Blocks in the first and last two columns.
    {"run-length, 2000 wide", "x = 2000, y = 2\n2o1996b2o$2o1996b2o!\n", blocksReport(2, 2000, 2)},
    {"run-length, 2001 wide", "x = 2001, y = 2\n2o1997b2o$2o1997b2o!\n", kTooLarge},
    {"run-length, 2000 high", "x = 2, y = 2000\n2o$2o1997$2o$2o!\n", blocksReport(2, 2, 2000)},
    {"run-length, 2001 high", "x = 2, y = 2001\n2o$2o1998$2o$2o!\n", kTooLarge},
    {"run-length, 2000 x 2000, a block in each corner",
     "x = 2000, y = 2000\n2o1996b2o$2o1996b2o1997$2o1996b2o$2o1996b2o!\n", blocksReport(4, 2000, 2000)},
    {"picture, 2000 wide", pictureBlocksRow(1996) + pictureBlocksRow(1996), blocksReport(2, 2000, 2)},
    {"picture, 2001 wide", pictureBlocksRow(1997) + pictureBlocksRow(1997), kTooLarge},
    {"run of 99999999999 cells", "x = 1, y = 1\n99999999999o!\n", kTooLarge},
    {"run of 4294967296 cells", "x = 1, y = 1\n4294967296o!\n", kTooLarge},
    {"two runs whose sum passes INT_MAX", "x = 1, y = 1\n2000000000b2000000000o!\n", kTooLarge},
    {"4294967296 rows", "x = 1, y = 1\no4294967296$o!\n", kTooLarge},
    // Measured 1 wide, so the only cell, at pattern column 21, is off the grid.
    {"the only live cell lies past the right edge", std::string(21, '-') + "*\n", "Pattern is empty"},
};

TEST(PatternSize, WholeRunAcceptsUpTo2000AndRefusesMore) {
  TempDir dir;
  for (const SizeCase& c : kSizeCases) {
    SCOPED_TRACE(c.what);
    ProgramResult r = runProgram({dir.write("pattern.rle", c.text)});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
}  // namespace cyclomat_test
