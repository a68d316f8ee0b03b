// Engine tests: what one generation step makes of small fields and which sums
// it marks, that it leaves the other generations of a plane alone, the period
// the search finds, and the cycle that computeCycle recomputes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/generation_step.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"
#include "pattern/rule_table.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using namespace cyclomat;

using Cells = std::vector<std::pair<int, int>>;  // grid (row, column)

int at(int row, int column) { return row * gGrid.width + column; }

std::set<int> flat(const Cells& cells) {
  std::set<int> indices;
  for (const auto& c : cells) indices.insert(at(c.first, c.second));
  return indices;
}

// The live cells of a generation over the whole grid, border included.
std::set<int> liveCells(int generation) {
  std::set<int> live;
  for (int i = 0; i < gGrid.cellCount; ++i) {
    if (cellAlive(generation, i)) live.insert(i);
  }
  return live;
}

std::set<int> usedSums() {
  std::set<int> sums;
  for (int s = 0; s < kNeighbourSumCount; ++s) {
    if (gRuleUsage.flags[s] != 0) sums.insert(s);
  }
  return sums;
}

bool onBorder(int i) {
  int row = i / gGrid.width;
  int column = i % gGrid.width;
  return row == 0 || row == gGrid.height - 1 || column == 0 || column == gGrid.width - 1;
}

// Each test lays out its own run state; this frees it, also after a failure.
class Engine : public ::testing::Test {
 protected:
  void TearDown() override { tearDownRun(); }
};

struct StepCase {
  const char* what;
  std::string text;      // the pattern: its size fixes the grid
  Cells alsoAlive;       // cells of generation 0 set by hand after decoding
  Cells next;            // every live cell of generation 1
  std::set<int> sums;    // exactly the sums the step marks
};

// "..." gives a 43 x 41 grid: rows 0 ... 40, columns 0 ... 42.
const StepCase kStepCases[] = {
    // Row 20, columns 20 ... 22; ends have 1 neighbour (10), the centre 2
    // (11); dead cells 1, 2 or 3 (above and below the centre), else 0.
    {"blinker turns upright", "***\n", {}, {{19, 21}, {20, 21}, {21, 21}}, {0, 1, 2, 3, 10, 11}},
    // The border cell above the centre has 3 live neighbours but is never born.
    {"blinker in row 1", "...\n", {{1, 20}, {1, 21}, {1, 22}}, {{1, 21}, {2, 21}}, {0, 1, 2, 3, 10, 11}},
    {"blinker in column 1", "...\n", {{1, 1}, {2, 1}, {3, 1}}, {{2, 1}, {2, 2}}, {0, 1, 2, 3, 10, 11}},
    // Its counts reach the border at (0, 0 ... 2), (1, 0) and (2, 0); nothing reads them.
    {"lone cell at row 1, column 1", "...\n", {{1, 1}}, {}, {0, 1, 9}},
    // Border cells of generation 0 count as dead: each triple would give an
    // interior cell 3 neighbours, (1, 11), (6, 1) and (39, 41).
    {"live border cells", "...\n",
     {{0, 10}, {0, 11}, {0, 12}, {5, 0}, {6, 0}, {7, 0}, {40, 40}, {40, 41}, {39, 42}}, {}, {0}},
    // A full 3 x 3 square under B/S8: only the centre has 8 live neighbours
    // (17), and only it lives on. Corners 12, edges 14; round it 1, 2, 3.
    {"eight neighbours give 17", "#R B/S8\n***\n***\n***\n", {}, {{21, 21}}, {0, 1, 2, 3, 12, 14, 17}},
};

TEST_F(Engine, StepOfEachSmallField) {
  for (const StepCase& c : kStepCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(setUpPattern(c.text));
    for (const auto& cell : c.alsoAlive) setCell(0, at(cell.first, cell.second), 1);
    std::set<int> before = liveCells(0);
    stepGeneration(0, 1);
    EXPECT_EQ(liveCells(1), flat(c.next));
    EXPECT_EQ(usedSums(), c.sums);
    EXPECT_EQ(liveCells(0), before);
    tearDownRun();
  }
}

// An empty field under B0: every interior counter is 0, so the whole interior
// is born, the border stays dead, and sum 0 is the only one marked.
TEST_F(Engine, EmptyFieldUnderBirthOnZeroFillsTheInteriorOnly) {
  ASSERT_TRUE(setUpPattern("#R B0\n...\n"));
  stepGeneration(0, 1);
  for (int i = 0; i < gGrid.cellCount; ++i) {
    ASSERT_EQ(cellAlive(1, i), onBorder(i) ? 0 : 1) << "cell " << i;
    ASSERT_EQ(cellAlive(0, i), 0) << "cell " << i;
  }
  EXPECT_EQ(usedSums(), std::set<int>{0});
}

// Source and target in one plane or in two: the target's interior is the
// step's, and every other generation, the source included, keeps every bit,
// border bytes too. The other generations hold seeded noise.
TEST_F(Engine, StepChangesOnlyTheTargetGeneration) {
  static const std::pair<int, int> kSteps[] = {
      {0, 1}, {0, 2}, {2, 1}, {1, 2}, {6, 7}, {7, 8}, {12, 13}, {13, 5},
  };
  const Cells flatBlinker = {{20, 20}, {20, 21}, {20, 22}};
  const Cells uprightBlinker = {{19, 21}, {20, 21}, {21, 21}};
  std::mt19937 noise(20261222);
  for (const auto& step : kSteps) {
    const int src = step.first;
    const int dst = step.second;
    SCOPED_TRACE("step " + std::to_string(src) + " -> " + std::to_string(dst));
    ASSERT_TRUE(setUpPattern("***\n"));
    ASSERT_EQ(reserveGenerations(16), 1);
    for (int g = 1; g < 16; ++g) {
      for (int i = 0; i < gGrid.cellCount; ++i) setCell(g, i, g != dst && noise() % 3 == 0);
    }
    if (src != 0) {
      for (int i = 0; i < gGrid.cellCount; ++i) setCell(src, i, 0);
      for (const auto& cell : flatBlinker) setCell(src, at(cell.first, cell.second), 1);
    }
    std::vector<std::set<int>> before;
    for (int g = 0; g < 16; ++g) before.push_back(liveCells(g));
    stepGeneration(src, dst);
    EXPECT_EQ(liveCells(dst), flat(uprightBlinker));
    for (int g = 0; g < 16; ++g) {
      if (g != dst) {
        EXPECT_EQ(liveCells(g), before[static_cast<size_t>(g)]) << "generation " << g;
      }
    }
    tearDownRun();
  }
}

std::string borderCellBesideBlock() { return "**\n**\n" + std::string(21, ' ') + "*\n"; }

// Rows 0, 2, 4 and 6 full, and the centre of row 3: under B36/S23 the centres
// of rows 1 and 5 are born with 6 neighbours.
const char kBornOnSix[] = "***\n...\n***\n.*.\n***\n...\n***\n";

struct PeriodCase {
  const char* what;
  std::string text;
  int period;
};

const PeriodCase kPeriodCases[] = {
    {"blinker", "***\n", 2},
    {"block", "**\n**\n", 1},
    {"no live cell", "...\n", 1},
    // Generation 1 is the whole interior, which dies again in generation 2.
    {"no live cell under B0", "#R B0\n...\n", 2},
    {"glider runs into the border", ".*.\n..*\n***\n", 0},
    // 21 blanks push the cell to grid column 41 of 42, the border.
    {"block with a live border cell", borderCellBesideBlock(), 0},
    {"five-cell oscillator under B35/S245", "#R B35/S245\n***\n*.*\n", 3},
    {"blinker beside it", "#R B35/S245\n***....***\n*.*.......\n", 6},
    {"oscillator born on 6 under B36/S23", std::string("#R B36/S23\n") + kBornOnSix, 2},
    {"the same under B3/S23 dies out", kBornOnSix, 0},
};

TEST_F(Engine, PeriodOfEachPattern) {
  for (const PeriodCase& c : kPeriodCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(setUpPattern(c.text));
    EXPECT_EQ(findPeriod(), c.period);
    tearDownRun();
  }
}

// The search leaves generation 3 (equal to 0) in slot 1; computeCycle must
// recompute generations 1 and 2 from generation 0. The usage flags then hold
// exactly the sums of the three phases:
//   phase 0: dead 0 1 2 3 5, live 11 13
//   phase 1: dead 0 1 2 3, live 12 13 14 15
//   phase 2: dead 0 ... 5, live 10 11 12
TEST_F(Engine, CycleIsRecomputedFromGenerationZero) {
  ASSERT_TRUE(setUpPattern("#R B35/S245\n***\n*.*\n"));
  ASSERT_EQ(findPeriod(), 3);
  ASSERT_EQ(computeCycle(3), 1);
  EXPECT_EQ(liveCells(0), flat({{20, 20}, {20, 21}, {20, 22}, {21, 20}, {21, 22}}));
  EXPECT_EQ(liveCells(1), flat({{19, 21}, {20, 20}, {20, 21}, {20, 22}, {21, 20}, {21, 21}, {21, 22}}));
  EXPECT_EQ(liveCells(2), flat({{19, 20}, {19, 22}, {20, 20}, {20, 22}, {21, 21}, {22, 21}}));
  EXPECT_EQ(usedSums(), (std::set<int>{0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15}));
}

}  // namespace
}  // namespace cyclomat_test
