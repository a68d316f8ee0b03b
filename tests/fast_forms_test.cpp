// Fast forms: the word-parallel step, comparison, period search, cycle
// computation and cycle analysis leave exactly what the per-cell reference
// forms leave (every plane byte, the neighbour sums, RuleUsage, population,
// heat, statistics, cell period map and histogram), on seeded random fields
// of several densities and rules, grids whose width is not a multiple of 64,
// and cells on the border. The search and the cycle computation are checked
// with each packed step kernel the processor runs, forced in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "engine/generation_step.h"
#include "engine/generation_store.h"
#include "engine/packed_step.h"
#include "engine/period_search.h"
#include "engine/work_parts.h"
#include "pattern/rule_table.h"
#include "reference/reference_forms.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using namespace cyclomat;
namespace ref = cyclomat_reference;

// Everything the engine and the analysis can write.
struct RunState {
  std::vector<std::vector<uint8_t>> planes;  // the planes of slots 0, 8, 16, ...
  std::vector<uint8_t> sums;
  std::vector<int> usage;
  std::vector<uint16_t> periodMap;
  std::vector<int> population;
  std::vector<int> heat;
  std::vector<int> histogram;
  CycleStats stats;
};

RunState capture() {
  RunState state;
  const size_t cells = static_cast<size_t>(gGrid.cellCount);
  for (int g = 0; g < kMaxGenerations && gStore.planes[g] != nullptr; g += kGenerationsPerPlane) {
    state.planes.emplace_back(gStore.planes[g], gStore.planes[g] + cells);
  }
  state.sums.assign(gNeighbourSums, gNeighbourSums + cells);
  state.usage.assign(gRuleUsage.flags, gRuleUsage.flags + kNeighbourSumCount);
  state.periodMap.assign(gCellPeriodMap, gCellPeriodMap + cells);
  if (gPopulation != nullptr) {
    state.population.assign(gPopulation, gPopulation + gPeriod);
    state.heat.assign(gHeat, gHeat + gPeriod);
    state.histogram.assign(gPeriodHistogram, gPeriodHistogram + gPeriod + 1);
  }
  state.stats = gCycleStats;
  return state;
}

// Puts back exactly the captured planes (and no others) and every table.
void restore(const RunState& state) {
  releaseGenerations();
  reserveGenerations(static_cast<int>(state.planes.size()) * kGenerationsPerPlane);
  for (size_t q = 0; q < state.planes.size(); ++q) {
    memcpy(gStore.planes[q * kGenerationsPerPlane], state.planes[q].data(), state.planes[q].size());
  }
  memcpy(gNeighbourSums, state.sums.data(), state.sums.size());
  for (int s = 0; s < kNeighbourSumCount; ++s) gRuleUsage.flags[s] = state.usage[s];
  memcpy(gCellPeriodMap, state.periodMap.data(), state.periodMap.size() * sizeof(uint16_t));
  if (gPopulation != nullptr) {
    memcpy(gPopulation, state.population.data(), state.population.size() * sizeof(int));
    memcpy(gHeat, state.heat.data(), state.heat.size() * sizeof(int));
    memcpy(gPeriodHistogram, state.histogram.data(), state.histogram.size() * sizeof(int));
  }
  gCycleStats = state.stats;
}

// The first place where two states differ, or "" when they agree.
std::string firstDifference(const RunState& a, const RunState& b) {
  if (a.planes.size() != b.planes.size()) return "number of planes";
  for (size_t q = 0; q < a.planes.size(); ++q) {
    for (size_t i = 0; i < a.planes[q].size(); ++i) {
      if (a.planes[q][i] != b.planes[q][i]) {
        return "plane " + std::to_string(q) + " byte " + std::to_string(i) + ": " +
               std::to_string(a.planes[q][i]) + " vs " + std::to_string(b.planes[q][i]);
      }
    }
  }
  for (size_t i = 0; i < a.sums.size(); ++i) {
    if (a.sums[i] != b.sums[i]) return "neighbour sum " + std::to_string(i);
  }
  if (a.usage != b.usage) return "rule usage";
  for (size_t i = 0; i < a.periodMap.size(); ++i) {
    if (a.periodMap[i] != b.periodMap[i]) {
      return "period map " + std::to_string(i) + ": " + std::to_string(a.periodMap[i]) + " vs " +
             std::to_string(b.periodMap[i]);
    }
  }
  if (a.population != b.population) return "population";
  if (a.heat != b.heat) return "heat";
  if (a.histogram != b.histogram) return "histogram";
  const CycleStats& s = a.stats;
  const CycleStats& t = b.stats;
  if (s.populationMin != t.populationMin || s.populationMax != t.populationMax ||
      s.populationAverage != t.populationAverage) {
    return "population figures";
  }
  if (s.heatMin != t.heatMin || s.heatMax != t.heatMax || s.heatAverage != t.heatAverage) return "heat figures";
  if (s.minColumn != t.minColumn || s.maxColumn != t.maxColumn || s.minRow != t.minRow || s.maxRow != t.maxRow) {
    return "bounding box";
  }
  if (s.activeCells != t.activeCells || s.rotorCells != t.rotorCells || s.maxCellPeriod != t.maxCellPeriod) {
    return "cell counts";
  }
  return "";
}

// A run state with an empty grid of the pattern size given, planes for
// `generations` generations, and the cycle arrays for `period` when above 0.
void setUpGrid(int patternWidth, int patternHeight, int generations, int period) {
  resetRules();
  emptyGenerationStore();
  setGridGeometry(patternWidth, patternHeight);
  reserveGenerations(generations);
  gNeighbourSums = static_cast<uint8_t*>(calloc(static_cast<size_t>(gGrid.cellCount), 1));
  gCellPeriodMap = static_cast<uint16_t*>(calloc(static_cast<size_t>(gGrid.cellCount), sizeof(uint16_t)));
  if (period > 0) allocateCycleArrays(period);
}

// A seeded source of cells: alive with the given chance in per mille.
struct Dice {
  explicit Dice(unsigned seed) : engine(seed) {}
  bool roll(int perMille) { return static_cast<int>(engine() % 1000) < perMille; }
  int below(int n) { return static_cast<int>(engine() % static_cast<unsigned>(n)); }
  std::mt19937 engine;
};

// Fills every bit of every plane (all generations, border included) at random.
void fillPlanesAtRandom(Dice& dice, int perMille) {
  for (int g = 0; g < kMaxGenerations && gStore.planes[g] != nullptr; g += kGenerationsPerPlane) {
    for (int i = 0; i < gGrid.cellCount; ++i) {
      unsigned byte = 0;
      for (int bit = 0; bit < kGenerationsPerPlane; ++bit) byte |= (dice.roll(perMille) ? 1u : 0u) << bit;
      gStore.planes[g][i] = static_cast<uint8_t>(byte);
    }
  }
}

// Sets the cells of one generation inside the rectangle at random, and
// clears it everywhere else unless keepOutside.
void fillGeneration(Dice& dice, int generation, int perMille, int top, int left, int rows, int columns) {
  for (int y = 0; y < gGrid.height; ++y) {
    for (int x = 0; x < gGrid.width; ++x) {
      bool inside = y >= top && y < top + rows && x >= left && x < left + columns;
      setCell(generation, y * gGrid.width + x, inside && dice.roll(perMille));
    }
  }
}

// Sets the cells of generation 0 inside the rectangle at random, density
// 2/5, and leaves every other cell as it is.
void fillGenerationKeepingOthers(Dice& dice, int top, int left, int rows, int columns) {
  for (int y = top; y < top + rows; ++y) {
    for (int x = left; x < left + columns; ++x) setCell(0, y * gGrid.width + x, dice.roll(400));
  }
}

void setSomeUsageFlags(Dice& dice) {
  for (int s = 0; s < kNeighbourSumCount; ++s) gRuleUsage.flags[s] = dice.roll(300) ? 1 : 0;
}

// Runs `body` once with each packed step kernel this processor has: the
// portable one everywhere, the AVX2 ones wherever they run.
template <typename Body>
void forEachStepKernel(Body body) {
  const StepKernel kernels[] = {StepKernel::kPortable, StepKernel::kAvx2, StepKernel::kAvx2Gfni};
  const char* const names[] = {"portable kernel", "AVX2 kernel", "AVX2 kernel with GFNI"};
  const StepKernel before = selectedStepKernel();
  for (int i = 0; i < 3; ++i) {
    if (!selectStepKernel(kernels[i])) continue;
    SCOPED_TRACE(names[i]);
    body();
  }
  selectStepKernel(before);
}

class FastForms : public ::testing::Test {
 protected:
  void TearDown() override { tearDownRun(); }
};

struct StepCase {
  const char* what;
  int patternWidth;  // the grid is 40 more each way
  int patternHeight;
  int perMille;      // density of the source generation
  const char* rule;
  int src;
  int dst;
};

const StepCase kStepCases[] = {
    {"life, sparse, 40 x 40 grid", 0, 0, 150, "B3/S23", 0, 1},
    {"life, half full, width 65", 25, 30, 500, "B3/S23", 1, 2},
    {"life, dense, width 64", 24, 10, 900, "B3/S23", 3, 4},
    {"life into another plane, width 127", 87, 21, 400, "B3/S23", 7, 8},
    {"life backwards within a plane, width 129", 89, 5, 350, "B3/S23", 6, 2},
    {"birth on 0, width 101", 61, 17, 300, "B0/S8", 0, 1},
    {"birth on 1", 13, 29, 200, "B1/S1", 9, 10},
    {"birth on 2, no survival", 30, 30, 250, "B2/S", 2, 13},
    {"everything born and kept", 3, 2, 500, "B012345678/S012345678", 0, 15},
    {"B36/S23, width 200", 160, 9, 450, "B36/S23", 5, 1},
};

TEST_F(FastForms, StepMatchesReferenceOnRandomFields) {
  unsigned seed = 1;
  for (const StepCase& c : kStepCases) {
    SCOPED_TRACE(c.what);
    setUpGrid(c.patternWidth, c.patternHeight, 16, 0);
    Dice dice(seed++);
    parseRuleText(c.rule);
    // Junk in every other generation; the source is random over the whole
    // grid, its border included, which the step must not read.
    fillPlanesAtRandom(dice, 500);
    fillGeneration(dice, c.src, c.perMille, 0, 0, gGrid.height, gGrid.width);
    setSomeUsageFlags(dice);
    for (int i = 0; i < gGrid.cellCount; ++i) gNeighbourSums[i] = static_cast<uint8_t>(dice.below(256));
    const RunState before = capture();
    ref::stepGenerationReference(c.src, c.dst);
    const RunState expected = capture();
    restore(before);
    stepGeneration(c.src, c.dst);
    EXPECT_EQ(firstDifference(expected, capture()), "");
    tearDownRun();
  }
}

TEST_F(FastForms, CompareMatchesReference) {
  setUpGrid(27, 13, 24, 0);  // 67 x 53: not a whole number of blocks or words
  Dice dice(7);
  fillPlanesAtRandom(dice, 500);
  const int last = gGrid.cellCount - 1;
  // Pairs of generations made equal, then differing at one chosen cell.
  const int differAt[] = {-1, 0, 1, last, last - 7, gGrid.width * 9 + 33, 300};
  const int pairs[][2] = {{0, 1}, {0, 2}, {3, 3}, {0, 9}, {5, 17}, {23, 8}};
  for (const auto& pair : pairs) {
    for (int at : differAt) {
      SCOPED_TRACE("generations " + std::to_string(pair[0]) + " and " + std::to_string(pair[1]) +
                   ", difference at " + std::to_string(at));
      for (int i = 0; i < gGrid.cellCount; ++i) setCell(pair[1], i, cellAlive(pair[0], i));
      if (at >= 0 && pair[0] != pair[1]) setCell(pair[1], at, !cellAlive(pair[0], at));
      EXPECT_EQ(sameGeneration(pair[0], pair[1]), ref::sameGenerationReference(pair[0], pair[1]));
      EXPECT_EQ(sameGeneration(pair[0], pair[1]), at < 0 || pair[0] == pair[1] ? 1 : 0);
    }
  }
}

struct FieldCase {
  const char* what;
  int patternWidth;
  int patternHeight;
  const char* rule;
  int perMille;  // a random soup of this density in the rectangle below ...
  int top;
  int left;
  int rows;
  int columns;
  int objects;      // ... or this many still lifes and oscillators anywhere
  int movers;       // and this many gliders and spaceships
  bool junkBorder;  // the border of slots 1 and 2 is left random
};

// Fields for the search. A soup runs the whole 1200 steps, so soups stay on
// small grids; fields of separate still lifes and oscillators come back.
const FieldCase kSearchCases[] = {
    {"life soup, 40 x 40 grid", 0, 0, "B3/S23", 500, 10, 10, 20, 20, 0, 0, false},
    {"life soup touching the border, width 65", 25, 6, "B3/S23", 400, 0, 0, 46, 30, 0, 0, false},
    {"birth on 0", 23, 3, "B0/S8", 300, 15, 15, 10, 30, 0, 0, false},
    {"birth on 1", 30, 3, "B1/S1", 300, 20, 30, 3, 3, 0, 0, false},
    {"birth on 2", 40, 3, "B2/S", 30, 20, 20, 3, 40, 0, 0, false},
    {"B36/S23 soup", 30, 10, "B36/S23", 450, 5, 5, 40, 60, 0, 0, false},
    {"objects, width 130", 90, 40, "B3/S23", 0, 0, 0, 0, 0, 40, 0, false},
    {"objects, width 64", 24, 60, "B3/S23", 0, 0, 0, 0, 0, 25, 0, false},
    {"objects, width 129", 89, 9, "B3/S23", 0, 0, 0, 0, 0, 20, 0, false},
    {"many objects, width 190", 150, 61, "B3/S23", 0, 0, 0, 0, 0, 120, 0, false},
    {"gliders and spaceships among oscillators, width 65", 25, 30, "B3/S23", 0, 0, 0, 0, 0, 3, 4, false},
    {"empty field", 50, 50, "B3/S23", 0, 0, 0, 0, 0, 0, 0, false},
    // A border that is not dead in slots 1 and 2 never equals generation 0's.
    {"objects, live cells on the border of slots 1 and 2", 0, 0, "B3/S23", 0, 0, 0, 0, 0, 3, 0, true},
};

// Still lifes and oscillators of B3/S23 (periods 1, 2, 3 and 15), one
// picture row per line.
const char* const kObjects[] = {
    "**\n**",
    ".**.\n*..*\n.**.",
    "***",
    ".***\n***.",
    "**..\n**..\n..**\n..**",
    ("..***...***..\n\n*....*.*....*\n*....*.*....*\n*....*.*....*\n..***...***..\n\n"
     "..***...***..\n*....*.*....*\n*....*.*....*\n*....*.*....*\n\n..***...***.."),
    "..*....*..\n**.****.**\n..*....*..",
};
const int kObjectKinds = static_cast<int>(sizeof kObjects / sizeof kObjects[0]);

// A glider and a spaceship: in their eight orientations they carry changes
// into still tiles across every edge and corner.
const char* const kMovers[] = {".*.\n..*\n***", ".*..*\n*....\n*...*\n****."};
const int kMoverKinds = 2;

// Places `count` objects of the given kinds at random, in any of their eight
// orientations, each with a free margin around it that keeps them from
// touching one another or the border.
void placeObjects(Dice& dice, int count, const char* const* kinds, int kindCount) {
  const int margin = 4;
  std::vector<std::vector<int>> boxes;  // top, left, bottom, right, margins included
  for (int tries = 0; tries < 50 * count && static_cast<int>(boxes.size()) < count; ++tries) {
    std::vector<std::string> rows;
    const std::string picture = kinds[dice.below(kindCount)];
    for (size_t from = 0;;) {
      size_t to = picture.find('\n', from);
      rows.push_back(picture.substr(from, to == std::string::npos ? std::string::npos : to - from));
      if (to == std::string::npos) break;
      from = to + 1;
    }
    const bool transposed = dice.roll(500);
    const bool flipRows = dice.roll(500);
    const bool flipColumns = dice.roll(500);
    const int pictureRows = static_cast<int>(rows.size());
    int pictureColumns = 0;
    for (const std::string& row : rows) pictureColumns = std::max(pictureColumns, static_cast<int>(row.size()));
    const int height = transposed ? pictureColumns : pictureRows;
    const int width = transposed ? pictureRows : pictureColumns;
    const int top = 1 + margin + dice.below(std::max(1, gGrid.height - height - 2 * margin - 1));
    const int left = 1 + margin + dice.below(std::max(1, gGrid.width - width - 2 * margin - 1));
    if (top + height + margin > gGrid.height - 1 || left + width + margin > gGrid.width - 1) continue;
    const std::vector<int> box = {top - margin, left - margin, top + height + margin, left + width + margin};
    bool overlaps = false;
    for (const std::vector<int>& other : boxes) {
      overlaps = overlaps || (box[0] < other[2] && other[0] < box[2] && box[1] < other[3] && other[1] < box[3]);
    }
    if (overlaps) continue;
    boxes.push_back(box);
    for (int r = 0; r < pictureRows; ++r) {
      for (int c = 0; c < static_cast<int>(rows[r].size()); ++c) {
        if (rows[r][c] != '*') continue;
        const int pr = flipRows ? pictureRows - 1 - r : r;
        const int pc = flipColumns ? pictureColumns - 1 - c : c;
        const int y = top + (transposed ? pc : pr);
        const int x = left + (transposed ? pr : pc);
        setCell(0, y * gGrid.width + x, 1);
      }
    }
  }
}

// Lays out generation 0 of a field case, with junk in bits 1 ... 7 of the
// first plane that the search must leave or overwrite as the reference does.
void setUpField(const FieldCase& c, Dice& dice) {
  setUpGrid(c.patternWidth, c.patternHeight, 3, 0);
  parseRuleText(c.rule);
  fillPlanesAtRandom(dice, 500);
  fillGeneration(dice, 0, c.perMille, c.top, c.left, c.rows, c.columns);
  placeObjects(dice, c.objects, kObjects, kObjectKinds);
  placeObjects(dice, c.movers, kMovers, kMoverKinds);
  if (!c.junkBorder) {
    for (int i = 0; i < gGrid.cellCount; ++i) {
      const int y = i / gGrid.width;
      const int x = i % gGrid.width;
      const bool border = y == 0 || y == gGrid.height - 1 || x == 0 || x == gGrid.width - 1;
      for (int g = 1; g <= 2 && border; ++g) setCell(g, i, 0);
    }
  }
  setSomeUsageFlags(dice);
  for (int i = 0; i < gGrid.cellCount; ++i) gNeighbourSums[i] = static_cast<uint8_t>(dice.below(256));
}

// Runs the reference search and then, on the same state, the program's;
// expects the same period and state. Returns the reference's period, its
// state in *expected.
int expectSearchAsReference(RunState* expected) {
  const RunState before = capture();
  const int expectedPeriod = ref::findPeriodReference();
  *expected = capture();
  restore(before);
  EXPECT_EQ(findPeriod(), expectedPeriod);
  EXPECT_EQ(firstDifference(*expected, capture()), "");
  return expectedPeriod;
}

TEST_F(FastForms, SearchMatchesReference) {
  forEachStepKernel([&] {
    unsigned seed = 100;
    int cameBack = 0;
    for (const FieldCase& c : kSearchCases) {
      SCOPED_TRACE(c.what);
      Dice dice(seed++);
      setUpField(c, dice);
      RunState expected;
      cameBack += expectSearchAsReference(&expected) > 0 ? 1 : 0;
      tearDownRun();
    }
    // The cases are worth only as much as their variety: some fields must come
    // back and some must run all 1200 steps.
    const int count = static_cast<int>(sizeof kSearchCases / sizeof kSearchCases[0]);
    EXPECT_GE(cameBack, 3);
    EXPECT_GE(count - cameBack, 3);
  });
}

TEST_F(FastForms, SearchWithFewSumsUnseenMatchesReference) {
  forEachStepKernel([&] {
    // With at most three flags not set, a step looks for those sums alone:
    // each run starts with one to three flags clear, on a soup (which meets
    // every sum) or on separate objects (on which no live cell is ever
    // alone: sum 9 never turns up).
    struct FewCase {
      const FieldCase* field;
      int clear[3];  // -1: none
    };
    const FewCase cases[] = {
        {&kSearchCases[1], {9, -1, -1}}, {&kSearchCases[1], {17, 8, -1}}, {&kSearchCases[1], {3, 12, 16}},
        {&kSearchCases[6], {9, -1, -1}}, {&kSearchCases[6], {0, 9, 5}},   {&kSearchCases[6], {13, 9, -1}},
    };
    unsigned seed = 700;
    int found = 0;
    int looked = 0;
    for (const FewCase& c : cases) {
      SCOPED_TRACE(std::string(c.field->what) + ", flags clear: " + std::to_string(c.clear[0]) + " " +
                   std::to_string(c.clear[1]) + " " + std::to_string(c.clear[2]));
      Dice dice(seed++);
      setUpField(*c.field, dice);
      for (int s = 0; s < kNeighbourSumCount; ++s) gRuleUsage.flags[s] = 1;
      for (int s : c.clear) {
        if (s >= 0) gRuleUsage.flags[s] = 0;
      }
      RunState expected;
      expectSearchAsReference(&expected);
      for (int s : c.clear) {
        looked += s >= 0 ? 1 : 0;
        found += s >= 0 && expected.usage[s] != 0 ? 1 : 0;
      }
      tearDownRun();
    }
    // Some of the sums looked for must turn up, and some not.
    EXPECT_GE(found, 3);
    EXPECT_LE(found, looked - 3);
  });
}

TEST_F(FastForms, SearchOnQuietRowsRecordsTheirSumAsReference) {
  forEachStepKernel([&] {
    // A row of blocks one cell apart across the whole interior, rows 6 and 7
    // of a 130 x 140 grid: a still life whose dead neighbours all have a live
    // neighbour, so that the only cells with 9-cell sum 0 lie in rows far
    // from any live cell, which a step may skip. Their sum must be recorded
    // as the reference records it whether one, a few or most sums are unseen.
    const int clears[][3] = {{0, -1, -1}, {0, 9, 5}, {13, 0, -1}, {-2, -1, -1}};  // -2: every flag
    unsigned seed = 900;
    for (const auto& clear : clears) {
      SCOPED_TRACE("flags clear: " + std::to_string(clear[0]) + " " + std::to_string(clear[1]) + " " +
                   std::to_string(clear[2]));
      Dice dice(seed++);
      const FieldCase empty = {"empty field", 90, 100, "B3/S23", 0, 0, 0, 0, 0, 0, 0, false};
      setUpField(empty, dice);
      // Columns 1 ... 128: blocks at 1, 4, ... 127.
      for (int x = 1; x + 1 <= gGrid.width - 2; x += 3) {
        for (int y = 6; y <= 7; ++y) {
          setCell(0, y * gGrid.width + x, 1);
          setCell(0, y * gGrid.width + x + 1, 1);
        }
      }
      for (int s = 0; s < kNeighbourSumCount; ++s) gRuleUsage.flags[s] = clear[0] == -2 ? 0 : 1;
      for (int s : clear) {
        if (s >= 0) gRuleUsage.flags[s] = 0;
      }
      RunState expected;
      EXPECT_EQ(expectSearchAsReference(&expected), 1);
      EXPECT_NE(expected.usage[0], 0);
      tearDownRun();
    }
  });
}

// Soups on larger grids: too slow to search to the end, but the cycle
// computation runs them for as many steps as it is told.
const FieldCase kCycleFields[] = {
    {"life soup, width 190", 150, 61, "B3/S23", 450, 10, 10, 80, 170, 0, 0, false},
    {"B36/S23 soup touching the border, width 129", 89, 30, "B36/S23", 350, 0, 0, 70, 129, 0, 0, false},
    {"gliders and spaceships, width 190", 150, 61, "B3/S23", 0, 0, 0, 0, 0, 0, 14, false},
    {"gliders, spaceships and oscillators, width 129", 89, 70, "B3/S23", 0, 0, 0, 0, 0, 10, 10, false},
    // 65 and 129 rows: the last band of tiles holds the bottom border row alone.
    {"life soup, 70 x 65 grid", 30, 25, "B3/S23", 400, 1, 1, 63, 68, 0, 0, false},
    {"birth on 1, 40 x 129 grid", 0, 89, "B1/S1", 300, 60, 10, 3, 3, 0, 0, false},
};

struct CycleCase {
  const FieldCase* field;
  int period;  // generations computed; need not be a true period
};

const CycleCase kCycleCases[] = {
    {&kSearchCases[0], 1},  {&kSearchCases[0], 2},  {&kSearchCases[1], 7},  {&kSearchCases[1], 8},
    {&kSearchCases[1], 9},  {&kSearchCases[2], 16}, {&kSearchCases[3], 17}, {&kSearchCases[4], 40},
    {&kSearchCases[5], 23}, {&kSearchCases[6], 30}, {&kSearchCases[9], 60}, {&kSearchCases[12], 12},
    {&kCycleFields[0], 64}, {&kCycleFields[1], 41}, {&kCycleFields[2], 150}, {&kCycleFields[3], 120},
    {&kCycleFields[4], 30}, {&kCycleFields[5], 40},
};

// Runs the reference cycle computation and then, on the same state, the
// program's; expects the same result and state, but RuleUsage left as it was
// (a run's search has met every sum of the cycle). Returns the reference's result.
int expectCycleAsReference(int period) {
  const RunState before = capture();
  const int expectedResult = ref::computeCycleReference(period);
  RunState expected = capture();
  expected.usage = before.usage;
  restore(before);
  EXPECT_EQ(computeCycle(period), expectedResult);
  EXPECT_EQ(firstDifference(expected, capture()), "");
  return expectedResult;
}

TEST_F(FastForms, CycleMatchesReference) {
  forEachStepKernel([&] {
    unsigned seed = 200;
    for (const CycleCase& c : kCycleCases) {
      const FieldCase& field = *c.field;
      SCOPED_TRACE(std::string(field.what) + ", " + std::to_string(c.period) + " generations");
      Dice dice(seed++);
      setUpField(field, dice);
      expectCycleAsReference(c.period);
      tearDownRun();
    }
  });
}

// 8 x 8 patches of generation 0, centred on the point where four tiles
// meet, found by a search for fields in which a change at the corner of one
// tile reaches the tile diagonally across and no other: two for each of the
// four diagonals. That tile must then be computed too.
const char* const kCornerPatches[] = {
    "**.*.**.\n.*.**.*.\n*.*..*..\n**....**\n.*.**...\n.*.*....\n***...*.\n..*.***.",
    ".*.....*\n*...**..\n*.***...\n........\n.*..*...\n..*..*..\n.**...*.\n..**....",
    "..***.**\n*.*..**.\n.*..*...\n...**.*.\n..*...*.\n**.*****\n*.*.....\n**......",
    "..***...\n.**.....\n..*.....\n.***.*..\n...**.**\n.***....\n.*...*.*\n*.......",
    "...*..*.\n.*..*.**\n*.*.**..\n**..**.*\n*...*.*.\n*..**...\n..*...*.\n*.....**",
    "**....*.\n..*...**\n.*..*...\n.*.****.\n.....*..\n*.....*.\n*......*\n..*..*..",
    ".**..*..\n.*..*.*.\n**.*...*\n*...*.*.\n.**.*..*\n**.**...\n*....***\n*.**....",
    "******.*\n****.*.*\n***.**..\n...*.**.\n**.**.**\n.**..*..\n........\n...**.**",
};

TEST_F(FastForms, CycleMatchesReferenceAcrossTileCorners) {
  forEachStepKernel([&] {
    // The grid has one point where four tiles meet, at row kBandRows and column
    // 64; each patch, and then a few random ones, is laid around it.
    const int patternHeight = kBandRows + 32 > 40 ? kBandRows + 32 - 40 : 0;
    const int top = kBandRows - 4;
    const int left = kWordBits - 4;
    const int patchCount = static_cast<int>(sizeof kCornerPatches / sizeof kCornerPatches[0]);
    unsigned seed = 500;
    for (int trial = 0; trial < patchCount + 10; ++trial) {
      SCOPED_TRACE(trial);
      setUpGrid(96, patternHeight, 3, 0);
      Dice dice(seed++);
      if (trial < patchCount) {
        const std::string patch = kCornerPatches[trial];
        for (int r = 0; r < 8; ++r) {
          for (int c = 0; c < 8; ++c) setCell(0, (top + r) * gGrid.width + left + c, patch[9 * r + c] == '*');
        }
      } else {
        fillGenerationKeepingOthers(dice, top, left, 8, 8);
      }
      EXPECT_EQ(expectCycleAsReference(24), 1);
      tearDownRun();
    }
  });
}

// The largest grid, with the NeighbourSums buffer that a run allocates.
void setUpLargestGridWithTheRunsOwnSums() {
  setUpGrid(kMaxPatternSize, kMaxPatternSize, 3, 0);
  free(gNeighbourSums);
  gNeighbourSums = allocateNeighbourSums();
}

void tearDownRunWithItsOwnSums() {
  releaseNeighbourSums(gNeighbourSums);
  gNeighbourSums = nullptr;
  tearDownRun();
}

TEST_F(FastForms, CycleOnTheLargestGridWithTheRunsOwnSums) {
  forEachStepKernel([&] {
    // The run's NeighbourSums buffer reaches to the end of its last 2 MB page;
    // on the largest grid all eight packed grids of the cycle fit into it
    // only thanks to that, and what lies past cellCount must not matter.
    setUpLargestGridWithTheRunsOwnSums();
    ASSERT_NE(gNeighbourSums, nullptr);
    Dice dice(600);
    placeObjects(dice, 400, kObjects, kObjectKinds);
    placeObjects(dice, 40, kMovers, kMoverKinds);
    EXPECT_EQ(expectCycleAsReference(20), 1);
    tearDownRunWithItsOwnSums();
  });
}

TEST_F(FastForms, SearchWithoutPeriodLeavesTheSumsInTheRunsOwnBuffer) {
  forEachStepKernel([&] {
    // A search that finds no period ends with a fill that leaves dead rows
    // alone where the buffer holds zeros; here the lower rows, in the buffer's
    // last 2 MB page, stay dead: two gliders near the top-left corner, one
    // heading into the corner (it ends as a block) and one away from it.
    setUpLargestGridWithTheRunsOwnSums();
    ASSERT_NE(gNeighbourSums, nullptr);
    const int width = gGrid.width;
    const int intoCorner[5][2] = {{24, 24}, {24, 25}, {24, 26}, {25, 24}, {26, 25}};
    const int away[5][2] = {{40, 61}, {41, 62}, {42, 60}, {42, 61}, {42, 62}};
    for (const auto& cell : intoCorner) setCell(0, cell[0] * width + cell[1], 1);
    for (const auto& cell : away) setCell(0, cell[0] * width + cell[1], 1);
    ASSERT_EQ(findPeriod(), 0);
    // The last generation computed, 1200, is even; the last fill steps from
    // generation 1199, in slot 1.
    std::vector<uint8_t> left(gNeighbourSums, gNeighbourSums + gGrid.cellCount);
    uint8_t* runsOwn = gNeighbourSums;
    std::vector<uint8_t> filled(static_cast<size_t>(gGrid.cellCount), 0xA5);
    gNeighbourSums = filled.data();
    fillNeighbourSums(1);
    gNeighbourSums = runsOwn;
    EXPECT_TRUE(left == filled);
    EXPECT_EQ(std::count(left.begin() + left.size() / 2, left.end(), 0), static_cast<long>(left.size() / 2));
    tearDownRunWithItsOwnSums();
  });
}

// Generations 0 ... P - 1 made up cell by cell: inside the rectangle a cell
// repeats a random pattern of a random divisor of P (all dead too), outside
// it stays dead. The bits of the last plane past P are junk.
void fillCycleAtRandom(Dice& dice, int period, int perMille, int top, int left, int rows, int columns) {
  fillPlanesAtRandom(dice, 500);
  std::vector<int> divisors;
  for (int d = 1; d <= period; ++d) {
    if (period % d == 0) divisors.push_back(d);
  }
  for (int y = 0; y < gGrid.height; ++y) {
    for (int x = 0; x < gGrid.width; ++x) {
      const int i = y * gGrid.width + x;
      const bool inside = y >= top && y < top + rows && x >= left && x < left + columns;
      const int d = divisors[dice.below(static_cast<int>(divisors.size()))];
      std::vector<bool> pattern(d);
      for (int s = 0; s < d; ++s) pattern[s] = inside && dice.roll(perMille);
      for (int g = 0; g < period; ++g) setCell(g, i, pattern[g % d]);
    }
  }
}

struct AnalysisCase {
  const char* what;
  int patternWidth;
  int patternHeight;
  int period;
  int perMille;
  int top;
  int left;
  int rows;
  int columns;
};

const AnalysisCase kAnalysisCases[] = {
    {"still life", 10, 10, 1, 500, 15, 15, 20, 20},
    {"P 2 over the whole grid", 25, 3, 2, 400, 0, 0, 43, 65},
    {"P 3", 1, 1, 3, 300, 5, 5, 30, 30},
    {"P 5, prime", 30, 20, 5, 200, 1, 1, 50, 60},
    {"P 6 on the border rows", 24, 0, 6, 600, 0, 0, 2, 64},
    {"P 8, one full plane", 60, 12, 8, 500, 3, 3, 40, 90},
    {"P 9, a bit into the second plane", 89, 3, 9, 300, 10, 20, 20, 100},
    {"P 12", 3, 50, 12, 700, 0, 10, 90, 20},
    {"P 16, two full planes", 40, 40, 16, 250, 20, 20, 40, 40},
    {"P 30", 70, 7, 30, 400, 0, 0, 47, 110},
    {"P 60", 11, 11, 60, 200, 5, 5, 40, 40},
    {"P 64, a power of one prime", 20, 30, 64, 300, 2, 2, 40, 40},
    {"P 120", 100, 3, 120, 100, 0, 0, 43, 140},
    {"P 210, four prime factors", 50, 5, 210, 150, 0, 0, 30, 60},
    {"P 1200", 0, 0, 1200, 50, 3, 3, 30, 30},
};

// Runs the reference analysis and then, on the same state, the program's;
// expects the same result and state. Returns the reference's result; the
// state before both goes to *before, the reference's after to *expected.
int expectAnalysisAsReference(RunState* before, RunState* expected) {
  *before = capture();
  const int expectedResult = ref::analyseCycleReference();
  *expected = capture();
  restore(*before);
  EXPECT_EQ(analyseCycle(), expectedResult);
  EXPECT_EQ(firstDifference(*expected, capture()), "");
  return expectedResult;
}

TEST_F(FastForms, AnalysisMatchesReference) {
  unsigned seed = 300;
  for (const AnalysisCase& c : kAnalysisCases) {
    SCOPED_TRACE(c.what);
    setUpGrid(c.patternWidth, c.patternHeight, c.period, c.period);
    Dice dice(seed++);
    fillCycleAtRandom(dice, c.period, c.perMille, c.top, c.left, c.rows, c.columns);
    // Make sure generation 0 has a live cell, or this is the empty case.
    setCell(0, (c.top + c.rows / 2) * gGrid.width + c.left + c.columns / 2, 1);
    for (int i = 0; i < gGrid.cellCount; ++i) gCellPeriodMap[i] = static_cast<uint16_t>(dice.below(5));
    RunState before;
    RunState expected;
    expectAnalysisAsReference(&before, &expected);

    // The two phases one at a time give the same, and so does the second
    // phase on a map that the first phase of the other form left.
    restore(before);
    ASSERT_EQ(ref::collectCycleStatsReference(), 1);
    const RunState collected = capture();
    restore(before);
    ASSERT_EQ(collectCycleStats(), 1);
    EXPECT_EQ(firstDifference(collected, capture()), "");
    classifyCellPeriods();
    EXPECT_EQ(firstDifference(expected, capture()), "");
    tearDownRun();
  }
}

TEST_F(FastForms, EmptyGenerationZeroMatchesReference) {
  // Later generations have live cells, generation 0 has none: the empty
  // result, with the box, counts and map as far as the first phase got.
  const int periods[] = {1, 4, 8, 13};
  unsigned seed = 400;
  for (int period : periods) {
    SCOPED_TRACE(period);
    setUpGrid(30, 10, period, period);
    Dice dice(seed++);
    fillCycleAtRandom(dice, period, 300, 5, 5, 40, 60);
    for (int i = 0; i < gGrid.cellCount; ++i) setCell(0, i, 0);
    gCycleStats.populationMin = -5;
    gCycleStats.heatAverage = -2.5;
    gCycleStats.rotorCells = 77;
    const RunState before = capture();
    const int expectedResult = ref::analyseCycleReference();
    EXPECT_EQ(expectedResult, 0);
    const RunState expected = capture();
    restore(before);
    EXPECT_EQ(analyseCycle(), expectedResult);
    EXPECT_EQ(firstDifference(expected, capture()), "");
    tearDownRun();
  }
}

TEST_F(FastForms, SumsOfBorderCellsAreNotUsed) {
  forEachStepKernel([&] {
    // A block against the left border and an upright blinker in column 63: the
    // border cell beside the block counts 2 live cells, and 3 more if the far
    // end of its word were taken for its missing left neighbour, a sum of 5 that
    // no interior cell has. Only interior cells' sums are marked: the block's 12,
    // the blinker's 10 and 11, and 0 ... 3 of the dead cells around them.
    setUpGrid(60, 10, 3, 0);  // 100 x 50
    const int cells[][2] = {{10, 1}, {10, 2}, {11, 1}, {11, 2}, {9, 63}, {10, 63}, {11, 63}};
    for (const auto& cell : cells) setCell(0, cell[0] * gGrid.width + cell[1], 1);
    const RunState before = capture();
    ASSERT_EQ(ref::findPeriodReference(), 2);
    const RunState expected = capture();
    EXPECT_EQ(expected.usage, std::vector<int>({1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0}));
    restore(before);
    EXPECT_EQ(findPeriod(), 2);
    EXPECT_EQ(firstDifference(expected, capture()), "");
    tearDownRun();
  });
}

struct OscillatorCase {
  const char* what;
  const char* text;
  int period;
};

// Run-length patterns; the leading dead rows and columns move the oscillator
// away from the top-left corner, across word and tile edges.
const OscillatorCase kOscillators[] = {
    {"block", "x = 2, y = 2\n2o$2o!\n", 1},
    {"blinker across a word edge", "x = 50, y = 1\n43b3o4b!\n", 2},
    {"toad", "x = 4, y = 2\nb3o$3o!\n", 2},
    {"pulsar", "x = 13, y = 13\n2b3o3b3o2$o4bobo4bo$o4bobo4bo$o4bobo4bo$2b3o3b3o2$2b3o3b3o$"
               "o4bobo4bo$o4bobo4bo$o4bobo4bo2$2b3o3b3o!\n", 3},
    {"figure eight", "x = 6, y = 6\n3o$3o$3o$3b3o$3b3o$3b3o!\n", 8},
    {"pentadecathlon across a tile edge", "x = 10, y = 45\n42$2bo4bo$2ob4ob2o$2bo4bo!\n", 15},
    {"blinker and pulsar far apart", "x = 90, y = 13\n2b3o3b3o2$o4bobo4bo$o4bobo4bo$o4bobo4bo70b3o$"
                                     "2b3o3b3o2$2b3o3b3o$o4bobo4bo$o4bobo4bo$o4bobo4bo2$2b3o3b3o!\n", 6},
    {"glider", "x = 3, y = 3\nbo$2bo$3o!\n", 0},
};

// What a run reads of a state after its search and analysis: generations
// 0 ... P - 1 (generation 0 alone without a period) and every table but the
// sums.
RunState cycleState(RunState state, int period) {
  state.sums.clear();
  const int generations = period > 0 ? period : 1;
  const int inLastPlane = generations - (generations - 1) / kGenerationsPerPlane * kGenerationsPerPlane;
  const uint8_t kept = static_cast<uint8_t>((1u << inLastPlane) - 1);
  for (uint8_t& byte : state.planes[(generations - 1) / kGenerationsPerPlane]) byte &= kept;
  return state;
}

TEST_F(FastForms, WholeAnalysisOfOscillatorsMatchesReference) {
  forEachStepKernel([&] {
    // Search, cycle and analysis together, each form on its own copy of the
    // run; a pattern without a period is compared after the search alone.
    for (const OscillatorCase& c : kOscillators) {
      SCOPED_TRACE(c.what);
      ASSERT_TRUE(setUpPattern(c.text));
      if (c.period > 0) allocateCycleArrays(c.period);
      const RunState before = capture();
      ASSERT_EQ(ref::findPeriodReference(), c.period);
      if (c.period > 0) {
        ASSERT_EQ(ref::computeCycleReference(c.period), 1);
        ASSERT_EQ(ref::analyseCycleReference(), 1);
      }
      const RunState expected = capture();
      restore(before);
      ASSERT_EQ(findPeriod(), c.period);
      if (c.period > 0) {
        ASSERT_EQ(computeCycle(c.period), 1);
        ASSERT_EQ(analyseCycle(), 1);
      }
      EXPECT_EQ(firstDifference(expected, capture()), "");
      // A run's steps leave out the state it does not read.
      restore(before);
      ASSERT_EQ(findPeriod(false), c.period);
      if (c.period > 0) {
        ASSERT_EQ(computeCycle(c.period, false), 1);
        ASSERT_EQ(analyseCycle(), 1);
      }
      EXPECT_EQ(firstDifference(cycleState(expected, c.period), cycleState(capture(), c.period)), "");
      tearDownRun();
    }
  });
}

TEST_F(FastForms, WorkSharedAmongThreadsMatchesReference) {
  // Some 2000 still lifes and oscillators (periods 1, 2, 3 and 15) over the
  // largest grid: every step changes tiles in most word columns, so that the
  // steps, the writing of the planes and the analysis are shared among the
  // threads, whose columns and rows meet all over the field.
  const FieldCase field = {"objects over the largest grid", kMaxPatternSize, kMaxPatternSize, "B3/S23", 0, 0, 0, 0, 0,
                           2000, 0, false};
  beginPartThreads(kMostPartWorkers);
  ASSERT_EQ(partWorkers(), kMostPartWorkers);
  forEachStepKernel([&] {
    Dice dice(900);
    setUpField(field, dice);
    RunState searched;
    const int period = expectSearchAsReference(&searched);
    ASSERT_EQ(period, 30);
    allocateCycleArrays(period);
    ASSERT_EQ(expectCycleAsReference(period), 1);
    RunState before;
    RunState expected;
    EXPECT_EQ(expectAnalysisAsReference(&before, &expected), 1);
    tearDownRun();
  });
  endPartThreads();
  EXPECT_EQ(partWorkers(), 1);
}

}  // namespace
}  // namespace cyclomat_test
