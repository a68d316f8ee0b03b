// Rule map tests: the grid engine (byte step, packed step, search and cycle)
// and the plane engine step a map rule as a plain per-cell step does, on
// seeded random maps and fields; a map equal to B3/S23 gives exactly what
// the birth/survival kernels give; and where bgolly is installed, random
// isotropic and other maps, as MAP rules, step as bgolly steps them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "engine/generation_step.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"
#include "engine/work_parts.h"
#include "pattern/rule_map.h"
#include "pattern/rule_table.h"
#include "plane/lone_run.h"
#include "plane/run_seam.h"
#include "plane/sparse_life.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using namespace cyclomat;
using Cell = std::pair<int64_t, int64_t>;  // (y, x)
using CellSet = std::set<Cell>;

// The configuration index of (y, x): NW 256 ... SE 1, the cell itself 16.
int configurationOf(const CellSet& cells, const Cell& c) {
  int index = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) index = index * 2 + (cells.count({c.first + dy, c.second + dx}) != 0 ? 1 : 0);
  }
  return index;
}

// The plain step on the plane: every cell next to a live one (and, with
// birth on the empty configuration, none other may be born: the maps of the
// plane tests have entry 0 clear).
CellSet referenceStep(const CellSet& cells, const RuleMap& map) {
  CellSet candidates;
  for (const Cell& c : cells) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) candidates.insert({c.first + dy, c.second + dx});
    }
  }
  CellSet next;
  for (const Cell& c : candidates) {
    if (map.next[configurationOf(cells, c)] != 0) next.insert(c);
  }
  return next;
}

// The plain step on the grid: interior cells only, border cells dead.
CellSet referenceGridStep(const CellSet& cells, const RuleMap& map) {
  CellSet next;
  for (int y = 1; y < gGrid.height - 1; ++y) {
    for (int x = 1; x < gGrid.width - 1; ++x) {
      if (map.next[configurationOf(cells, {y, x})] != 0) next.insert({y, x});
    }
  }
  return next;
}

CellSet generationCells(int g) {
  CellSet cells;
  for (int y = 0; y < gGrid.height; ++y) {
    for (int x = 0; x < gGrid.width; ++x) {
      if (cellAlive(g, y * gGrid.width + x)) cells.insert({y, x});
    }
  }
  return cells;
}

CellSet worldCells(const SparseWorld& world) {
  std::vector<SparseRow> rows;
  sparseWorldRows(world, &rows);
  CellSet cells;
  for (const SparseRow& row : rows) {
    for (int j = 0; j < 64; ++j) {
      if ((row.bits >> j) & 1) cells.insert({row.y, row.x + j});
    }
  }
  return cells;
}

RuleMap randomMap(std::mt19937* random, bool birthOnEmpty) {
  RuleMap map;
  for (int i = 0; i < kConfigurationCount; ++i) map.next[i] = static_cast<uint8_t>((*random)() & 1);
  if (!birthOnEmpty) map.next[0] = 0;
  return map;
}

// A random map that is the same under every rotation and reflection: an
// isotropic rule, as the INT notation writes it. Entry 0 is clear.
RuleMap randomIsotropicMap(std::mt19937* random) {
  // Cell k of the 3 x 3 block (row-major, NW first) has configuration bit 8 - k.
  auto transformed = [](int index, int t) {
    int out = 0;
    for (int k = 0; k < 9; ++k) {
      int y = k / 3 - 1;
      int x = k % 3 - 1;
      for (int i = 0; i < t % 4; ++i) {
        const int turned = x;
        x = -y;
        y = turned;
      }
      if (t >= 4) x = -x;
      if ((index >> (8 - k)) & 1) out |= 1 << (8 - ((y + 1) * 3 + (x + 1)));
    }
    return out;
  };
  RuleMap map = {};
  for (int i = 1; i < kConfigurationCount; ++i) {
    int least = i;
    for (int t = 1; t < 8; ++t) least = std::min(least, transformed(i, t));
    map.next[i] = least == i ? static_cast<uint8_t>((*random)() & 1) : map.next[least];
  }
  return map;
}

// The map of a birth/survival rule, from its rule table.
RuleMap mapOfTable() {
  RuleMap map;
  for (int i = 0; i < kConfigurationCount; ++i) {
    const int alive = (i & kCentreBit) != 0 ? 1 : 0;
    const int count = __builtin_popcount(static_cast<unsigned>(i & ~kCentreBit));
    map.next[i] = static_cast<uint8_t>(gRuleTable.entries[alive * kSurvivalOffset + count]);
  }
  return map;
}

// B3/S23 with a few configurations changed in each of `keys` random cell
// states and neighbour counts.
RuleMap nearLifeMap(std::mt19937* random, int keys) {
  resetRules();
  RuleMap map = mapOfTable();
  for (int k = 0; k < keys; ++k) {
    const int alive = static_cast<int>((*random)() % 2);
    const int count = 1 + static_cast<int>((*random)() % 7);
    bool flipped[kConfigurationCount] = {};
    for (int changed = 0; changed < 3;) {
      const int i = static_cast<int>((*random)() % kConfigurationCount);
      const bool ofKey = ((i & kCentreBit) != 0) == (alive != 0) &&
                         __builtin_popcount(static_cast<unsigned>(i & ~kCentreBit)) == count;
      if (!ofKey || flipped[i]) continue;
      flipped[i] = true;
      map.next[i] ^= 1;
      ++changed;
    }
  }
  return map;
}

// The MAP string of a map: bit i of the 512 is entry i, most significant first.
std::string mapString(const RuleMap& map) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text = "MAP";
  for (int i = 0; i < kConfigurationCount; i += 6) {
    int value = 0;
    for (int j = 0; j < 6; ++j) value = value * 2 + (i + j < kConfigurationCount ? map.next[i + j] : 0);
    text += kAlphabet[value];
  }
  return text;
}

class RuleMapSteps : public ::testing::Test {
 protected:
  void TearDown() override {
    clearRuleMap();
    tearDownRun();
  }
};

// A grid with room for the pattern and generations 0 ... generations - 1,
// generation 0 random (density 1/2) in the pattern's rectangle.
CellSet setUpRandomGrid(std::mt19937* random, int width, int height, int generations) {
  resetRules();
  emptyGenerationStore();
  setGridGeometry(width, height);
  reserveGenerations(generations);
  gNeighbourSums = static_cast<uint8_t*>(calloc(static_cast<size_t>(gGrid.cellCount), 1));
  gCellPeriodMap = static_cast<uint16_t*>(calloc(static_cast<size_t>(gGrid.cellCount), sizeof(uint16_t)));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) setCell(0, (y + kGridMargin) * gGrid.width + x + kGridMargin, (*random)() & 1);
  }
  return generationCells(0);
}

struct FieldCase {
  const char* what;
  int width;
  int height;
};

// Fields of one word column, of two and of three (the grid is 40 wider).
const FieldCase kFields[] = {
    {"12 x 12", 12, 12}, {"12 x 12 again", 12, 12}, {"12 x 12 once more", 12, 12},
    {"70 x 15", 70, 15}, {"130 x 9", 130, 9},       {"9 x 100", 9, 100},
};
constexpr int kGridSteps = 6;

TEST_F(RuleMapSteps, GridStepsMatchThePlainStep) {
  std::mt19937 random(26);
  for (const FieldCase& field : kFields) {
    SCOPED_TRACE(field.what);
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE(trial);
      // Birth on the empty configuration too: the grid fills its interior;
      // and B3/S23 with a few configurations of one or two counts changed,
      // whose step picks the cells of those counts as it sums.
      const RuleMap map = trial < 4 ? randomMap(&random, trial == 3) : nearLifeMap(&random, trial - 3);
      std::vector<CellSet> expected = {setUpRandomGrid(&random, field.width, field.height, kGridSteps + 1)};
      for (int g = 1; g <= kGridSteps; ++g) expected.push_back(referenceGridStep(expected.back(), map));
      const CellSet start = expected[0];
      setRuleMap(map);
      for (int s = 0; s < kNeighbourSumCount; ++s) gRuleUsage.flags[s] = s % 3 == 0 ? 1 : 0;
      // The packed steps, as the cycle computation takes them.
      ASSERT_TRUE(computeCycle(kGridSteps + 1));
      for (int g = 1; g <= kGridSteps; ++g) ASSERT_EQ(generationCells(g), expected[g]) << "packed, generation " << g;
      // The byte step, each generation from the one before.
      for (int g = 1; g <= kGridSteps; ++g) {
        for (int i = 0; i < gGrid.cellCount; ++i) setCell(g, i, 0);
        stepGeneration(g - 1, g);
        ASSERT_EQ(generationCells(g), expected[g]) << "byte step, generation " << g;
      }
      // A map rule leaves the sum flags alone.
      for (int s = 0; s < kNeighbourSumCount; ++s) EXPECT_EQ(gRuleUsage.flags[s], s % 3 == 0 ? 1 : 0);
      clearRuleMap();
      tearDownRun();
    }
  }
}

// A field large enough that its steps are shared among threads (some 320
// tiles change at every step) gives the generations that one thread gives.
TEST_F(RuleMapSteps, StepsSharedAmongThreadsStepAsOneThreadDoes) {
  std::mt19937 random(2602);
  const RuleMap map = randomMap(&random, false);
  std::vector<uint8_t> planes[2];
  for (int shared = 0; shared < 2; ++shared) {
    std::mt19937 field(2603);
    setUpRandomGrid(&field, 1100, 1100, kGridSteps + 1);
    setRuleMap(map);
    if (shared == 1) {
      beginPartThreads(kMostPartWorkers);
      ASSERT_GT(partWorkers(), 1);
    }
    ASSERT_TRUE(computeCycle(kGridSteps + 1));
    if (shared == 1) endPartThreads();
    planes[shared].assign(gStore.planes[0], gStore.planes[0] + gGrid.cellCount);
    clearRuleMap();
    tearDownRun();
  }
  EXPECT_TRUE(planes[0] == planes[1]);
}

TEST_F(RuleMapSteps, PlaneStepsMatchThePlainStep) {
  std::mt19937 random(260);
  // Fields across tile edges and corners, on negative coordinates too.
  struct PlaneField {
    int64_t left;
    int64_t top;
    int side;
    int generations;
  };
  const PlaneField kPlaneFields[] = {{-6, -6, 12, 12}, {58, 120, 12, 12}, {-40, 30, 70, 5}, {-3, -70, 140, 3}};
  for (const PlaneField& field : kPlaneFields) {
    for (int trial = 0; trial < 5; ++trial) {
      SCOPED_TRACE(std::to_string(field.side) + ", trial " + std::to_string(trial));
      const RuleMap map = trial == 4 ? randomIsotropicMap(&random) : randomMap(&random, false);
      CellSet cells;
      for (int y = 0; y < field.side; ++y) {
        for (int x = 0; x < field.side; ++x) {
          if (random() & 1) cells.insert({field.top + y, field.left + x});
        }
      }
      setRuleMap(map);
      SparseWorld world;
      initSparseWorld(&world, sparseRuleOfTable(), 0);
      clearRuleMap();  // the world keeps its own copy
      for (const Cell& c : cells) addSparseCell(&world, c.second, c.first);
      for (int g = 1; g <= field.generations; ++g) {
        cells = referenceStep(cells, map);
        stepSparseWorld(&world);
        ASSERT_EQ(worldCells(world), cells) << "generation " << g;
      }
    }
  }
}

// Where two groups of the split meet, their joint step follows the map: two
// lone cells two apart in a row, each dying alone, bear the cell between
// them (its configuration W and E) under a map that bears on W and E, and
// not under one that bears on N and S only, nor under B3/S23.
TEST_F(RuleMapSteps, SeamOfTwoRunsFollowsTheMap) {
  struct SeamCase {
    const char* what;
    int bornOn;  // the one configuration that is born, or 0 for B3/S23
    bool differs;
  };
  const SeamCase kCases[] = {{"born on W and E", 32 + 8, true}, {"born on N and S", 128 + 2, false},
                             {"B3/S23", 0, false}};
  for (const SeamCase& c : kCases) {
    SCOPED_TRACE(c.what);
    resetRules();
    if (c.bornOn != 0) {
      RuleMap map = {};
      map.next[c.bornOn] = 1;
      setRuleMap(map);
    }
    const SparseRule rule = sparseRuleOfTable();
    LoneRun a;
    LoneRun b;
    runAlone({{0, 0}}, rule, 4, &a);
    runAlone({{2, 0}}, rule, 4, &b);
    ASSERT_TRUE(a.dies && b.dies);
    SeamScratch scratch;
    EXPECT_EQ(seamDiffers(a, b, 1, rule, &scratch), c.differs);
    clearRuleMap();
  }
}

// The map of B3/S23 is the issue's own MAP string, and stepping by it gives
// every generation, period and figure that the birth/survival kernels give.
TEST_F(RuleMapSteps, LifeAsAMapIsLife) {
  resetRules();
  const RuleMap life = mapOfTable();
  EXPECT_EQ(mapString(life),
            "MAPARYXfhZofugWaH7oaIDogBZofuhogOiAaIDogIAAgAAWaH7oaIDogGiA6ICAAIAAaIDogIAAgACAAIAAAAAAAA");
  // Oscillators of period 2, 3 and 15 (with a glider that wrecks nothing
  // but itself against the border), and a field that has no period.
  const char* const kPatterns[] = {
      "***\n",
      "..***...***..\n.............\n*....*.*....*\n*....*.*....*\n*....*.*....*\n..***...***..\n"
      ".............\n..***...***..\n*....*.*....*\n*....*.*....*\n*....*.*....*\n.............\n"
      "..***...***..\n",
      "..*....*..\n**.****.**\n..*....*..\n",
      ".*.\n..*\n***\n",
  };
  for (const char* pattern : kPatterns) {
    SCOPED_TRACE(pattern);
    const bool analysed = analysePattern(pattern);
    const int period = gPeriod;
    std::vector<CellSet> generations;
    for (int g = 0; g < std::max(period, 1); ++g) generations.push_back(generationCells(g));
    const CycleStats stats = gCycleStats;
    tearDownRun();
    setRuleMap(life);
    ASSERT_EQ(analysePattern(pattern), analysed);
    EXPECT_EQ(gPeriod, period);
    for (int g = 0; g < std::max(period, 1); ++g) EXPECT_EQ(generationCells(g), generations[g]) << g;
    if (analysed) {
      EXPECT_EQ(gCycleStats.populationMin, stats.populationMin);
      EXPECT_EQ(gCycleStats.populationMax, stats.populationMax);
      EXPECT_EQ(gCycleStats.heatAverage, stats.heatAverage);
      EXPECT_EQ(gCycleStats.rotorCells, stats.rotorCells);
    }
    clearRuleMap();
    tearDownRun();
  }
  // A random field on the grid of three word columns, 40 steps.
  std::mt19937 random(23);
  setUpRandomGrid(&random, 150, 60, 41);
  ASSERT_TRUE(computeCycle(41));
  std::vector<CellSet> generations;
  for (int g = 0; g <= 40; ++g) generations.push_back(generationCells(g));
  setRuleMap(life);
  for (int g = 1; g <= 40; ++g) {
    for (int i = 0; i < gGrid.cellCount; ++i) setCell(g, i, 0);
  }
  ASSERT_TRUE(computeCycle(41));
  for (int g = 0; g <= 40; ++g) ASSERT_EQ(generationCells(g), generations[g]) << g;
}

// The cells of a run-length text (its header and comments skipped), moved so
// that the least row and column are 0.
CellSet cellsOfRle(const std::string& text) {
  CellSet cells;
  int64_t x = 0;
  int64_t y = 0;
  int64_t count = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(i, end - i);
    i = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == 'x') continue;
    for (char c : line) {
      if (c >= '0' && c <= '9') {
        count = count * 10 + (c - '0');
        continue;
      }
      const int64_t n = count > 0 ? count : 1;
      count = 0;
      if (c == '$') {
        y += n;
        x = 0;
      } else if (c == 'b' || c == '.') {
        x += n;
      } else if (c == '!') {
        break;
      } else if (c != ' ' && c != '\r') {
        for (int64_t k = 0; k < n; ++k) cells.insert({y, x++});
      }
    }
  }
  return cells;
}

CellSet normalised(const CellSet& cells) {
  if (cells.empty()) return cells;
  int64_t top = cells.begin()->first;
  int64_t left = cells.begin()->second;
  for (const Cell& c : cells) left = std::min(left, c.second);
  CellSet moved;
  for (const Cell& c : cells) moved.insert({c.first - top, c.second - left});
  return moved;
}

TEST_F(RuleMapSteps, MapRulesStepAsBgollyStepsThem) {
  const char* const kBgolly = "/usr/bin/bgolly";
  struct stat info;
  if (stat(kBgolly, &info) != 0) GTEST_SKIP() << "bgolly is not installed";
  TempDir dir;
  std::mt19937 random(2601);
  constexpr int kSide = 12;
  constexpr int kGenerations = 8;
  for (int trial = 0; trial < 8; ++trial) {
    // Isotropic rules (INT rules written as maps) and a few others.
    const RuleMap map = trial < 6 ? randomIsotropicMap(&random) : randomMap(&random, false);
    CellSet cells;
    std::string rows;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const bool alive = (random() & 1) != 0;
        if (alive) cells.insert({y, x});
        rows += alive ? 'o' : 'b';
      }
      rows += y + 1 < kSide ? "$\n" : "!\n";
    }
    const std::string rule = mapString(map);
    SCOPED_TRACE(rule);
    const std::string in = dir.write("in.rle", "x = 12, y = 12, rule = " + rule + "\n" + rows);
    const std::string out = dir.path("out.rle");
    const ProgramResult golly =
        runExecutable(kBgolly, {"-m", std::to_string(kGenerations), "-o", out, in}, RunOptions{});
    ASSERT_EQ(golly.status, 0) << golly.err;
    setRuleMap(map);
    SparseWorld world;
    initSparseWorld(&world, sparseRuleOfTable(), 0);
    for (const Cell& c : cells) addSparseCell(&world, c.second, c.first);
    for (int g = 0; g < kGenerations; ++g) stepSparseWorld(&world);
    EXPECT_EQ(normalised(worldCells(world)), cellsOfRle(readFile(out)));
    clearRuleMap();
  }
}

}  // namespace
}  // namespace cyclomat_test
