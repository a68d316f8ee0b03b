// Cycle analysis tests: population, heat, box and cell periods of cycles set
// by hand generation by generation, the empty result, and the blinker's cycle
// as the engine computes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using namespace cyclomat;

int at(int row, int column) { return row * gGrid.width + column; }

class Analysis : public ::testing::Test {
 protected:
  void TearDown() override { tearDownRun(); }
};

struct CellHistory {
  int row;
  int column;
  unsigned generations;  // bit k set: alive in generation k
  int period;            // its own period, worked out by hand
};

struct CycleCase {
  const char* what;
  int period;
  std::vector<CellHistory> cells;  // every cell that is ever alive
  std::vector<int> population;
  std::vector<int> heat;
  double populationAverage;
  double heatAverage;
  int minRow, maxRow, minColumn, maxColumn;
  std::vector<int> histogram;
  int maxCellPeriod;
};

// The grid of "....": 44 x 41, rows 0 ... 40, columns 0 ... 43.
const CycleCase kCycleCases[] = {
    {"period 4, with cells in two corners of the grid",
     4,
     {
         {0, 0, 0b0001, 4},     // one generation only: the full period
         {40, 43, 0b0101, 2},   // generations 0 and 2
         {10, 10, 0b0011, 4},   // generations 0 and 1
         {10, 12, 0b1010, 2},   // alternating, from generation 1
         {11, 11, 0b1111, 1},   // always alive: stator
         {12, 10, 0b0111, 4},   // generations 0 ... 2
     },
     // Populations 5 4 3 2. Heat: 0->1 the cells of rows 0, 40 and (10,12);
     // 1->2 (40,43), (10,10), (10,12); 2->3 (40,43), (10,12), (12,10);
     // 3->0 all but (11,11).
     {5, 4, 3, 2},
     {3, 3, 3, 5},
     14.0 / 4,
     14.0 / 4,
     0, 40, 0, 43,
     {0, 1, 2, 0, 3},
     4},
    {"period 6 with every kind of cell",
     6,
     {
         {20, 20, 0b001001, 3},  // generations 0 and 3
         {20, 22, 0b010101, 2},  // 0, 2 and 4
         {21, 25, 0b001111, 6},  // 0 ... 3: fails 1, 2 and 3
         {23, 21, 0b101010, 2},  // 1, 3 and 5
         {22, 22, 0b111111, 1},  // always
         {24, 27, 0b100000, 6},  // 5 only
         {21, 20, 0b010010, 3},  // 1 and 4
         {25, 23, 0b011011, 3},  // 0, 1, 3 and 4
     },
     // Population per generation, from the masks' columns: 5 5 3 5 4 3.
     // Changes per cell: 4, 6, 2, 6, 0, 2, 4, 4 = 28, by step 4 4 4 5 5 6.
     {5, 5, 3, 5, 4, 3},
     {4, 4, 4, 5, 5, 6},
     25.0 / 6,
     28.0 / 6,
     20, 25, 20, 27,
     {0, 1, 2, 3, 0, 0, 2},
     6},
    // Periods 1, 2 and 3 only: P is their lcm, and no cell has it.
    {"period 6 without a full-period cell",
     6,
     {
         {20, 20, 0b001001, 3},
         {20, 21, 0b010101, 2},
         {20, 22, 0b111111, 1},
     },
     {3, 1, 2, 2, 2, 1},
     {2, 1, 2, 2, 1, 2},
     11.0 / 6,
     10.0 / 6,
     20, 20, 20, 22,
     {0, 1, 1, 1, 0, 0, 0},
     3},
    // Populations 5 and 6: the average is the true quotient 5.5.
    {"averages are not rounded",
     2,
     {
         {20, 20, 0b11, 1},
         {20, 21, 0b11, 1},
         {20, 22, 0b11, 1},
         {20, 23, 0b11, 1},
         {20, 24, 0b11, 1},
         {21, 22, 0b10, 2},
     },
     {5, 6},
     {1, 1},
     5.5,
     1.0,
     20, 21, 20, 24,
     {0, 5, 1},
     2},
    // P = 1: each cell is compared with itself, so there is no heat, and no
    // candidate period below 1.
    {"still life",
     1,
     {
         {20, 20, 1, 1},
         {20, 21, 1, 1},
         {21, 20, 1, 1},
         {21, 21, 1, 1},
     },
     {4},
     {0},
     4.0,
     0.0,
     20, 21, 20, 21,
     {0, 4},
     1},
};

// Reserves and fills generations 0 ... P - 1 with the given cells.
void setCycle(const CycleCase& c) {
  ASSERT_EQ(reserveGenerations(c.period), 1);
  allocateCycleArrays(c.period);
  for (const CellHistory& cell : c.cells) {
    for (int g = 0; g < c.period; ++g) {
      if ((cell.generations >> g & 1u) != 0) setCell(g, at(cell.row, cell.column), 1);
    }
  }
}

TEST_F(Analysis, StatisticsAndCellPeriodsOfEachCycle) {
  for (const CycleCase& c : kCycleCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(setUpPattern("....\n"));
    setCycle(c);
    const CycleStats& s = gCycleStats;

    ASSERT_EQ(collectCycleStats(), 1);
    EXPECT_EQ(std::vector<int>(gPopulation, gPopulation + c.period), c.population);
    EXPECT_EQ(std::vector<int>(gHeat, gHeat + c.period), c.heat);
    EXPECT_EQ(s.populationMin, *std::min_element(c.population.begin(), c.population.end()));
    EXPECT_EQ(s.populationMax, *std::max_element(c.population.begin(), c.population.end()));
    EXPECT_DOUBLE_EQ(s.populationAverage, c.populationAverage);
    EXPECT_EQ(s.heatMin, *std::min_element(c.heat.begin(), c.heat.end()));
    EXPECT_EQ(s.heatMax, *std::max_element(c.heat.begin(), c.heat.end()));
    EXPECT_DOUBLE_EQ(s.heatAverage, c.heatAverage);
    EXPECT_EQ(s.minRow, c.minRow);
    EXPECT_EQ(s.maxRow, c.maxRow);
    EXPECT_EQ(s.minColumn, c.minColumn);
    EXPECT_EQ(s.maxColumn, c.maxColumn);
    EXPECT_EQ(s.activeCells, static_cast<int>(c.cells.size()));
    // The first phase marks active cells with P and clears every other entry.
    int marked = 0;
    for (int i = 0; i < gGrid.cellCount; ++i) {
      if (gCellPeriodMap[i] != 0) {
        EXPECT_EQ(gCellPeriodMap[i], c.period) << "cell " << i;
        ++marked;
      }
    }
    EXPECT_EQ(marked, s.activeCells);

    classifyCellPeriods();
    for (const CellHistory& cell : c.cells) {
      EXPECT_EQ(gCellPeriodMap[at(cell.row, cell.column)], cell.period)
          << "cell at " << cell.row << ", " << cell.column;
    }
    EXPECT_EQ(std::vector<int>(gPeriodHistogram, gPeriodHistogram + c.period + 1), c.histogram);
    EXPECT_EQ(s.maxCellPeriod, c.maxCellPeriod);
    EXPECT_EQ(s.rotorCells, s.activeCells - c.histogram[1]);
    tearDownRun();
  }
}

// Generation 0 empty decides the empty result, whatever later ones hold.
TEST_F(Analysis, EmptyGenerationZeroIsTheEmptyResult) {
  ASSERT_TRUE(setUpPattern("....\n"));
  ASSERT_EQ(reserveGenerations(2), 1);
  allocateCycleArrays(2);
  setCell(1, at(20, 20), 1);
  EXPECT_EQ(collectCycleStats(), 0);
  EXPECT_EQ(analyseCycle(), 0);
}

// The blinker of a whole run: grid 43 x 41, generation 0 at row 20, columns
// 20 ... 22; the box over both phases is 3 x 3 although each phase is a line.
TEST_F(Analysis, BlinkerCycleFromTheEngine) {
  ASSERT_TRUE(setUpPattern("x = 3, y = 1\n3o!\n"));
  const int period = findPeriod();
  ASSERT_EQ(period, 2);
  allocateCycleArrays(period);
  ASSERT_EQ(computeCycle(period), 1);
  ASSERT_EQ(analyseCycle(), 1);
  const CycleStats& s = gCycleStats;
  EXPECT_EQ(std::vector<int>(gPopulation, gPopulation + 2), (std::vector<int>{3, 3}));
  EXPECT_EQ(std::vector<int>(gHeat, gHeat + 2), (std::vector<int>{4, 4}));
  EXPECT_DOUBLE_EQ(s.populationAverage, 3.0);
  EXPECT_DOUBLE_EQ(s.heatAverage, 4.0);
  EXPECT_EQ(s.minRow, 19);
  EXPECT_EQ(s.maxRow, 21);
  EXPECT_EQ(s.minColumn, 20);
  EXPECT_EQ(s.maxColumn, 22);
  EXPECT_EQ(s.activeCells, 5);
  EXPECT_EQ(s.rotorCells, 4);
  EXPECT_EQ(s.maxCellPeriod, 2);
  EXPECT_EQ(std::vector<int>(gPeriodHistogram, gPeriodHistogram + 3), (std::vector<int>{0, 1, 4}));
  EXPECT_EQ(gCellPeriodMap[at(20, 21)], 1);
  for (int i : {at(20, 20), at(20, 22), at(19, 21), at(21, 21)}) EXPECT_EQ(gCellPeriodMap[i], 2);
}

}  // namespace
}  // namespace cyclomat_test
