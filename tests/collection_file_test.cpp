// Collection file tests: the cells and rule read from each notation (blank
// lines skipped, no size limit, no clipping, each cell once, in reading
// order), and the message and result of each failure.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plane/collection_file.h"
#include "pattern/rule_table.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using Cells = std::vector<std::pair<int, int>>;  // (x, y)

const std::vector<int> kLife = {3, 11, 12};

struct ReadCase {
  const char* what;
  std::string text;
  Cells cells;
  std::vector<int> rule;
};

// A comment header of more than 524288 bytes, the limit of a single pattern file.
std::string longHeader() {
  std::string header;
  while (header.size() <= 600000) header += "#C " + std::string(96, '-') + "\n";
  return header;
}

const ReadCase kReadCases[] = {
    {"blank lines in the header are skipped", "#N two blocks\n\n#C far apart\n\nx = 8, y = 2\n2o4b2o$2o4b2o!\n",
     {{0, 0}, {1, 0}, {6, 0}, {7, 0}, {0, 1}, {1, 1}, {6, 1}, {7, 1}},
     kLife},
    {"a blank line among the data is skipped too", "x = 1, y = 2\r\no$\r\n\r\no!\r\n", {{0, 0}, {0, 1}}, kLife},
    {"the header's rule", "x = 3, y = 1, rule = B36/S23\n3o!\n", {{0, 0}, {1, 0}, {2, 0}}, {3, 6, 11, 12}},
    // The blank line takes no row.
    {"picture rows with a rule line", "#R B2/S\n.*.\n\n..*\n**\n", {{1, 0}, {2, 1}, {0, 2}, {1, 2}}, {2}},
    {"the rule starts as B3/S23 for every file", "*\n", {{0, 0}}, kLife},
    // '$' is ten columns; other characters one, and nothing is clipped
    // (a single pattern file of this row would drop the cell).
    {"picture columns", "$*\n" + std::string(30, '-') + "*\n", {{10, 0}, {30, 1}}, kLife},
    {"wider than 2000", "x = 3001, y = 1\no2999bo!\n", {{0, 0}, {3000, 0}}, kLife},
    {"longer than 524288 bytes", longHeader() + "x = 2, y = 2\n2o$2o!\n", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, kLife},
    // "0$" goes back to the start of the same row.
    {"each cell once, in reading order", "x = 2, y = 1\nbo0$o0$o!\n", {{0, 0}, {1, 0}}, kLife},
    // The line reader delivers 499 characters, drops the 500th (an 'o') and
    // starts a new line, with a new run count, at the 501st.
    {"a line longer than the reader's buffer", "x = 500, y = 1\n" + std::string(499, 'b') + "o3o!\n",
     {{499, 0}, {500, 0}, {501, 0}},
     kLife},
    {"no live cell", "#C nothing here\n", {}, kLife},
    // Life 1.05: each "#P x y" line places the rows that follow it.
    {"two #P blocks 10 cells apart", "#Life 1.05\n#P 0 0\n**\n**\n#P 12 0\n**\n**\n",
     {{0, 0}, {1, 0}, {12, 0}, {13, 0}, {0, 1}, {1, 1}, {12, 1}, {13, 1}},
     kLife},
    // The top-left block starts at (0, 0); a blank line parts two blocks.
    {"blocks at negative places", "#P -5 -3\n.*\n\n#P 5 -4\n*\n.\n*\n", {{10, 0}, {1, 1}, {10, 2}}, kLife},
    {"rows before the first #P start at 0, 0", "*\n#P 3 -1\n*\n", {{3, 0}, {0, 1}}, kLife},
    {"overlapping blocks hold each cell once", "#P 0 0\n**\n#P 1 0\n**\n", {{0, 0}, {1, 0}, {2, 0}}, kLife},
    {"a rule line among placed blocks", "#R B36/S23\n#P 2 2\n*\n", {{0, 0}}, {3, 6, 11, 12}},
    // Without two numbers "#P" is a comment, and the rows are stacked.
    {"a bare #P", "#P\n*\n#P 5\n*\n", {{0, 0}, {0, 1}}, kLife},
    {"#P in run-length data is a comment", "#P 5 5\nx = 1, y = 1\no!\n", {{0, 0}}, kLife},
};

TEST(ReadCollectionFile, CellsAndRuleOfEachText) {
  TempDir dir;
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.what);
    std::vector<cyclomat::CellPosition> cells = {{7, 7}};
    ::testing::internal::CaptureStdout();
    int result = cyclomat::readCollectionFile(dir.write("collection.rle", c.text).c_str(), &cells);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result, 1);
    Cells got;
    for (const cyclomat::CellPosition& cell : cells) got.push_back({cell.x, cell.y});
    EXPECT_EQ(got, c.cells);
    EXPECT_EQ(ruleEntries(), c.rule);
  }
  cyclomat::resetRules();
}

TEST(ReadCollectionFile, FailuresPrintTheirMessage) {
  TempDir dir;
  std::string tooMany = "x = 1, y = 1\n";
  for (int i = 0; i < 200; ++i) tooMany += "2147483646o$\n";
  const struct {
    const char* what;
    std::string path;
    const char* out;
  } kCases[] = {
      {"missing file", dir.path("missing.rle"), "File not found.\n"},
      {"a folder", dir.root, "Can't read file.\n"},
      {"empty file", dir.write("empty.rle", ""), "Pattern is empty.\n"},
      // 429 thousand million cells.
      {"more cells than memory takes", dir.write("huge.rle", tooMany), "Out of memory.\n"},
      // A count past the largest int: its cells would have no column.
      {"an impossible run count", dir.write("long.rle", "x = 0, y = 0\n99999999999999999999o!\n"),
       "Pattern too large.\n"},
      {"blocks too far apart for int coordinates",
       dir.write("far.lif", "#P -2000000000 0\n*\n#P 2000000000 0\n*\n"), "Pattern too large.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<cyclomat::CellPosition> cells = {{7, 7}};
    ::testing::internal::CaptureStdout();
    int result = cyclomat::readCollectionFile(c.path.c_str(), &cells);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(cells.empty());
  }
}

}  // namespace
}  // namespace cyclomat_test
