// Reports: whole-program runs compared byte for byte with reports worked out
// by hand, and printReport on hand-set results for what no small pattern shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "app/report.h"
#include "engine/period_search.h"
#include "pattern/rule_table.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

void expectOnlyOutput(const ProgramResult& r, const std::string& out) {
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Report, BlinkerAsWorkedOut) {
  ProgramResult r = runProgram({examplePath("blinker.rle")});
  EXPECT_EQ(r.out, kBlinkerReport);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

struct ReportCase {
  const char* fixture;
  std::string out;
};

// Coordinates in the comments are pattern (row, column); the grid adds 20 to
// both. "Sums" are the neighbour sums met in the cycle: n for a dead cell with
// n live neighbours, 9 + n for a live one.
const ReportCase kReportCases[] = {
    // Block, a still life: every cell has period 1 and no heat. Live cells
    // have 3 neighbours (12); dead cells around it 0, 1 or 2.
    {"cycle_block.lif", std::string(kReportHead) + kBlockReportBody},

    // Under B35/S245: a blinker at (0, 7 ... 9) and, four columns away, a
    // three-phase oscillator U whose phases are
    //   U0: (0,0) (0,1) (0,2) (1,0) (1,2)                5 cells
    //   U1: U0 + (-1,1) + (1,1)                          7 cells
    //   U2: (-1,0) (-1,2) (0,0) (0,2) (1,1) (2,1)        6 cells
    // (U1 -> U2: (0,1) has 6, (1,0) and (1,2) have 3, (-1,1) has 3 neighbours,
    // all die; (-1,0), (-1,2) and (2,1) are born on 3. U2 -> U0: (0,1) is born
    // on 5, (1,0) and (1,2) on 3.) P = lcm(2, 3) = 6.
    // Periods: U's (0,0) and (0,2) and the blinker's centre 1; the blinker's
    // four ends 2; the other eight cells of U 3; none 6.
    // Population (U + blinker) 8, 10, 9, 8, 10, 9: sum 54, avg 9.00.
    // Heat: U 2, 7, 7 plus blinker 4 gives 6, 11, 11, 6, 11, 11: sum 56,
    // avg 9.333; temperature 933.33 / 15 = 62.22, rotor 933.33 / 12 = 77.78.
    // Box: rows -1 ... 2, columns 0 ... 9.
    // Sums: U0 dead 0 1 2 3 5, live 11 13; U1 dead 0 1 2 3, live 12 13 14 15;
    // U2 dead 0 ... 5, live 10 11 12; blinker 0 1 2 3 10 11. Never: 6 7 8 9
    // 16 17.
    {"cycle_blinker_and_p3.rle", std::string(kReportHead) +
                                     "   3       8   53.33%  66.67%\n"
                                     "   2       4   26.67%  33.33%\n"
                                     "   1       3   20.00%\n"
                                     "period=MIXED; LCM: 6, max: 3\n"
                                     "pop: min=8, max=10, avg=9.00 \n"
                                     "active cells: rotor=12, stator=3, total=15\n"
                                     "volatility=80.00%, strict-volatility=0.00%\n"
                                     "heat: min=6, max=11, avg=9.33\n"
                                     "temperature=62.22%, rotor-temperature=77.78%\n"
                                     "bounding box: 10 x 4 = 40\n"
                                     "rule: B35/S245 - B35678/S024578\n"},

    // Under B36/S23 (it dies out under B3/S23), period 2:
    //   G0: rows 0, 2, 4, 6 columns 0 ... 2, and (3,1)                13 cells
    //   G1: (-1,1) (0,1) (1,1) (2,0 ... 2) (4,0 ... 2) (5,1) (6,1) (7,1)  12 cells
    // (1,1) and (5,1) are born with 6 neighbours; (3,1) has 6 and dies.
    // Both: (0,1), rows 2 and 4, (6,1): 8 stator cells. G0 only: (0,0) (0,2)
    // (3,1) (6,0) (6,2); G1 only: (-1,1) (1,1) (5,1) (7,1): 9 of period 2.
    // Heat 9 and 9; shares 900 / 17 = 52.94 and 800 / 17 = 47.06.
    // Box: rows -1 ... 7, columns 0 ... 2.
    // Sums: G0 dead 0 ... 6, live 10 11 12 15; G1 dead 0 1 2 3 4 6, live 10
    // 11 12 13. Never: 7 8 9 14 16 17.
    {"cycle_b36_p2.rle", std::string(kReportHead) +
                             "   2       9   52.94% 100.00%\n"
                             "   1       8   47.06%\n"
                             "period=2\n"
                             "pop: min=12, max=13, avg=12.50 \n"
                             "active cells: rotor=9, stator=8, total=17\n"
                             "volatility=52.94%, strict-volatility=52.94%\n"
                             "heat: min=9, max=9, avg=9.00\n"
                             "temperature=52.94%, rotor-temperature=100.00%\n"
                             "bounding box: 3 x 9 = 27\n"
                             "rule: B36/S23 - B3678/S023578\n"},

    // One cell under B0/S (birth on no neighbours, no survival) on a 41 x 41
    // grid, interior rows and columns 1 ... 39. G1 is the whole interior but
    // the 3 x 3 square round the cell: 1521 - 9 = 1512 cells. In G1 only the
    // centre of that hole has no live neighbour, so G2 is the one cell again.
    // Every cell has period 2: 1 + 1512 = 1513; each step changes them all.
    // The box is the whole interior, 39 x 39.
    // Sums: G0 0, 1 (round the cell), 9 (the cell); G1 dead 0 (hole centre),
    // 3 (hole edges), 5 (hole corners), live 12 (corners of the interior), 14
    // (along the border, and facing the middle of each side of the hole), 15
    // and 16 (the rest of the ring round the hole), 17 (everywhere else).
    // Entry 0 is in the rule but is never written.
    {"cycle_b0_cell.rle", std::string(kReportHead) +
                              "   2    1513  100.00% 100.00%\n"
                              "period=2\n"
                              "pop: min=1, max=1512, avg=756.50 \n"
                              "active cells: rotor=1513, stator=0, total=1513\n"
                              "volatility=100.00%, strict-volatility=100.00%\n"
                              "heat: min=1513, max=1513, avg=1513.00\n"
                              "temperature=100.00%, rotor-temperature=100.00%\n"
                              "bounding box: 39 x 39 = 1521\n"
                              "rule: B/S - B24678/S124\n"},

    // Runs that end with a message instead of a report.
    // A glider moves off and ends against the border: G0 never comes back.
    {"cycle_glider.lif", "Cannot determine period (maximum: 1200).\n"},
    // A block and, in the third row, a cell pushed by 21 blanks (which count
    // for no width) to column 21: grid column 41 of a 42-wide grid, the
    // border. The block alone has period 1, but no step reads or writes the
    // border, so no later generation equals G0.
    {"cycle_border_cell.lif", "Cannot determine period (maximum: 1200).\n"},
    // No live cell: P = 1, and the analysis ends the run without a line end.
    {"cycle_dead.rle", "Pattern is empty"},
    // No live cell under B0: G1 is the whole interior and dies again, so
    // P = 2; G0 alone decides that the pattern is empty.
    {"cycle_dead_b0.rle", "Pattern is empty"},
};

TEST(Report, WholeRunOfEachPattern) {
  for (const ReportCase& c : kReportCases) {
    SCOPED_TRACE(c.fixture);
    expectOnlyOutput(runProgram({fixturePath(c.fixture)}), c.out);
  }
}

// printReport on results set by hand: the period, the histogram, the cycle
// statistics and the rule tables, as strings of 18 flags for sums 0 ... 17.
struct PrintCase {
  const char* what;
  int period;
  std::vector<int> histogram;
  cyclomat::CycleStats stats;
  const char* rule;
  const char* occurred;
  std::string out;
};

// CycleStats fields in order: population min, max, average; heat min, max,
// average; min column, max column, min row, max row; active, rotor cells;
// largest cell period.
const PrintCase kPrintCases[] = {
    // A cycle of 6 whose cells have periods 1, 2 and 3 only: 93 active cells,
    // 68 in the rotor. Shares 6400 / 93 = 68.82, 400 / 93 = 4.30,
    // 2500 / 93 = 26.88; rotor 6400 / 68 = 94.12, 400 / 68 = 5.88; volatility
    // 6800 / 93 = 73.12; temperature 1525 / 93 = 16.40, rotor 1525 / 68 =
    // 22.43. Every sum occurred, so the rule line is one rule; entry 0 is set
    // and occurred but is never written.
    {"mixed cycle, every sum occurred",
     6,
     {0, 25, 4, 64, 0, 0, 0},
     {70, 80, 75.5, 10, 20, 15.25, 20, 31, 22, 30, 93, 68, 3},
     // sums 0........8 9.......17
     "100100000001100000",
     "111111111111111111",
     std::string(kReportHead) +
         "   3      64   68.82%  94.12%\n"
         "   2       4    4.30%   5.88%\n"
         "   1      25   26.88%\n"
         "period=MIXED; LCM: 6, max: 3\n"
         "pop: min=70, max=80, avg=75.50 \n"
         "active cells: rotor=68, stator=25, total=93\n"
         "volatility=73.12%, strict-volatility=0.00%\n"
         "heat: min=10, max=20, avg=15.25\n"
         "temperature=16.40%, rotor-temperature=22.43%\n"
         "bounding box: 12 x 9 = 108\n"
         "rule: B3/S23\n"},
    // A still life of seven-digit size under B3/S23, of which no sum occurred:
    // the count widens its column, and both lists still write their "B".
    {"wide count, no sum occurred",
     1,
     {0, 1234567},
     {1234567, 1234567, 1234567.0, 0, 0, 0.0, 20, 2019, 20, 2019, 1234567, 0, 1},
     "000100000001100000",
     "000000000000000000",
     std::string(kReportHead) +
         "   1  1234567  100.00%\n"
         "period=1\n"
         "pop: min=1234567, max=1234567, avg=1234567.00 \n"
         "active cells: rotor=0, stator=1234567, total=1234567\n"
         "volatility=0.00%, strict-volatility=100.00%\n"
         "heat: min=0, max=0, avg=0.00\n"
         "temperature=0.00%, rotor-temperature=n/a\n"
         "bounding box: 2000 x 2000 = 4000000\n"
         "rule: B/S - B12345678/S012345678\n"},
};

TEST(PrintReport, EachHandSetResult) {
  for (const PrintCase& c : kPrintCases) {
    SCOPED_TRACE(c.what);
    std::vector<int> histogram = c.histogram;
    cyclomat::gPeriod = c.period;
    cyclomat::gPeriodHistogram = histogram.data();
    cyclomat::gCycleStats = c.stats;
    for (int i = 0; i < cyclomat::kNeighbourSumCount; ++i) {
      cyclomat::gRuleTable.entries[i] = c.rule[i] == '1';
      cyclomat::gRuleUsage.flags[i] = c.occurred[i] == '1';
    }
    ::testing::internal::CaptureStdout();
    cyclomat::printReport();
    std::string out = ::testing::internal::GetCapturedStdout();
    cyclomat::gPeriodHistogram = nullptr;
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace cyclomat_test
