// Sparse life tests: the tiled step against a plain per-cell step on random
// fields that straddle tile edges and corners, under several rules, with the
// envelope, the digest and the images checked along the way.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/thread_loans.h"
#include "pattern/rule_table.h"
#include "plane/sparse_life.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using cyclomat::SparseRow;
using cyclomat::SparseWorld;
using Cell = std::pair<int64_t, int64_t>;  // (y, x), so that a set is in reading order
using CellSet = std::set<Cell>;

// The plain step: count the neighbours of every cell next to a live one.
CellSet referenceStep(const CellSet& cells) {
  std::set<Cell> candidates;
  for (const Cell& c : cells) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) candidates.insert({c.first + dy, c.second + dx});
    }
  }
  CellSet next;
  for (const Cell& c : candidates) {
    int count = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if ((dy != 0 || dx != 0) && cells.count({c.first + dy, c.second + dx}) != 0) ++count;
      }
    }
    bool alive = cells.count(c) != 0;
    int entry = alive ? cyclomat::kSurvivalOffset + count : count;
    if (cyclomat::gRuleTable.entries[entry] != 0) next.insert(c);
  }
  return next;
}

CellSet cellsOfRows(const std::vector<SparseRow>& rows) {
  CellSet cells;
  for (const SparseRow& row : rows) {
    for (int j = 0; j < 64; ++j) {
      if ((row.bits >> j & 1) != 0) cells.insert({row.y, row.x + j});
    }
  }
  return cells;
}

CellSet worldCells(const SparseWorld& world) {
  std::vector<SparseRow> rows;
  cyclomat::sparseWorldRows(world, &rows);
  return cellsOfRows(rows);
}

// Random cells in small blobs centred on tile corners and edges (and on
// negative coordinates), so that every side and corner of the step is used.
CellSet randomField(std::mt19937* random) {
  const int64_t centres[][2] = {{0, 0}, {64, 30}, {-64, -64}, {127, 200}, {40, -1}};
  CellSet cells;
  for (const auto& centre : centres) {
    std::uniform_int_distribution<int> offset(-6, 6);
    for (int i = 0; i < 50; ++i) cells.insert({centre[0] + offset(*random), centre[1] + offset(*random)});
  }
  return cells;
}

struct RuleCase {
  const char* text;
  int generations;
};

// Life, a Life-like rule with more births, one that grows without bound (B1)
// and one whose cells all survive.
const RuleCase kRules[] = {{"B3/S23", 150}, {"B36/S23", 100}, {"B1/S1", 20}, {"B2/S012345678", 25}};

TEST(SparseLife, MatchesThePlainStepAndGathersTheEnvelope) {
  std::mt19937 random(12);
  for (const RuleCase& rule : kRules) {
    SCOPED_TRACE(rule.text);
    cyclomat::parseRuleText(rule.text);
    for (int trial = 0; trial < 3; ++trial) {
      CellSet cells = randomField(&random);
      SparseWorld world;
      cyclomat::initSparseWorld(&world, cyclomat::sparseRuleOfTable(), cyclomat::kKeepEnvelope);
      for (const Cell& c : cells) cyclomat::addSparseCell(&world, c.second, c.first);
      CellSet envelope = cells;
      for (int g = 1; g <= rule.generations; ++g) {
        cells = referenceStep(cells);
        cyclomat::stepSparseWorld(&world);
        envelope.insert(cells.begin(), cells.end());
        ASSERT_EQ(worldCells(world), cells) << "generation " << g;
        ASSERT_EQ(cyclomat::sparseWorldEmpty(world), cells.empty());
      }
      cyclomat::flushSparseEnvelope(&world);
      EXPECT_EQ(cellsOfRows(world.envelope), envelope);
      for (size_t i = 1; i < world.envelope.size(); ++i) {
        const SparseRow& a = world.envelope[i - 1];
        const SparseRow& b = world.envelope[i];
        EXPECT_TRUE(a.y < b.y || (a.y == b.y && a.x < b.x));
      }
    }
  }
  cyclomat::resetRules();
}

// A field of 1600 tiles, each with a random blob, is large enough for the
// steps to be shared among threads: they must give what one thread gives.
TEST(SparseLife, ThreadsStepAsOneThreadDoes) {
  cyclomat::resetRules();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> offset(0, 9);
  SparseWorld shared;
  SparseWorld single;
  cyclomat::initSparseWorld(&shared, cyclomat::sparseRuleOfTable(), cyclomat::kKeepEnvelope);
  cyclomat::initSparseWorld(&single, cyclomat::sparseRuleOfTable(), cyclomat::kKeepEnvelope);
  cyclomat::setSparseThreads(&shared, 4);
  for (int tile = 0; tile < 1600; ++tile) {
    for (int i = 0; i < 30; ++i) {
      int64_t x = (tile % 40) * 64 + 58 + offset(random);
      int64_t y = (tile / 40) * 64 + 58 + offset(random);
      cyclomat::addSparseCell(&shared, x, y);
      cyclomat::addSparseCell(&single, x, y);
    }
  }
  for (int g = 1; g <= 12; ++g) {
    cyclomat::stepSparseWorld(&shared);
    cyclomat::stepSparseWorld(&single);
    ASSERT_EQ(worldCells(shared), worldCells(single)) << "generation " << g;
  }
  EXPECT_NE(shared.pool, nullptr);
  cyclomat::flushSparseEnvelope(&shared);
  cyclomat::flushSparseEnvelope(&single);
  EXPECT_EQ(cellsOfRows(shared.envelope), cellsOfRows(single.envelope));
}

// Every cell of the tiles listed, as the image of a limited world.
std::vector<cyclomat::TileImage> wholeTiles(const std::vector<std::pair<int64_t, int64_t>>& tiles) {
  std::vector<SparseRow> rows;
  for (const auto& tile : tiles) {
    for (int r = 0; r < 64; ++r) rows.push_back({tile.second * 64 + r, tile.first * 64, ~0ULL});
  }
  std::vector<cyclomat::TileImage> image;
  cyclomat::imageOfRows(rows, &image);
  return image;
}

// A blinker across a tile corner comes back after two steps: equal digests
// and a matching image, neither after one step; it never escapes a box of
// the four tiles around it, and a glider leaves its tile.
TEST(SparseLife, ComparesGenerationsAndNoticesEscapes) {
  cyclomat::resetRules();
  SparseWorld world;
  cyclomat::initSparseWorld(&world, cyclomat::sparseRuleOfTable(), cyclomat::kKeepHash);
  for (int x = 63; x <= 65; ++x) cyclomat::addSparseCell(&world, x, 63);
  const std::vector<cyclomat::TileImage> box = wholeTiles({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
  cyclomat::limitSparseWorld(&world, &box);
  cyclomat::startSparseRun(&world);
  uint64_t even = cyclomat::sparseWorldHash(world);
  std::vector<cyclomat::TileImage> start;
  cyclomat::sparseWorldImage(world, &start);
  EXPECT_EQ(start.size(), 2u);
  cyclomat::stepSparseWorld(&world);
  uint64_t odd = cyclomat::sparseWorldHash(world);
  EXPECT_FALSE(cyclomat::sparseWorldMatches(world, start));
  cyclomat::stepSparseWorld(&world);
  EXPECT_TRUE(cyclomat::sparseWorldMatches(world, start));
  EXPECT_EQ(cyclomat::sparseWorldHash(world), even);
  EXPECT_NE(odd, even);
  for (int g = 0; g < 20; ++g) cyclomat::stepSparseWorld(&world);
  EXPECT_EQ(cyclomat::sparseWorldHash(world), even);
  EXPECT_FALSE(world.escaped);

  // A glider heading south-east from the top-left corner of tile (1, 1).
  SparseWorld glider;
  cyclomat::initSparseWorld(&glider, cyclomat::sparseRuleOfTable(), 0);
  const int cells[][2] = {{1, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
  for (const auto& c : cells) cyclomat::addSparseCell(&glider, 64 + c[0], 64 + c[1]);
  const std::vector<cyclomat::TileImage> tile = wholeTiles({{1, 1}});
  cyclomat::limitSparseWorld(&glider, &tile);
  int escapedAt = 0;
  for (int g = 1; g <= 400 && escapedAt == 0; ++g) {
    cyclomat::stepSparseWorld(&glider);
    if (glider.escaped) escapedAt = g;
  }
  // It moves one cell in four generations and leaves the tile when its
  // cells first reach column 128 (or row 128).
  EXPECT_GT(escapedAt, 240);
  EXPECT_LT(escapedAt, 260);
}

// A lender that grants up to three threads at once and counts them.
int gLent = 0;
int gMostLent = 0;
int lendThree(int wanted) {
  int granted = std::min(wanted, 3 - gLent);
  gLent += granted;
  gMostLent = std::max(gMostLent, gLent);
  return granted;
}
void takeBack(int count) { gLent -= count; }

// 2000 blocks make the first steps large enough to share out; then 300
// pulsars keep the world stepping in small steps that the caller does alone
// (period 3: a tile of period 2 settles and costs nothing). The pool's
// threads, waiting meanwhile, must cost nothing: the process uses about one
// core, where threads that spin or yield would use several. The pool ends
// after a while, giving its threads back to the lender.
TEST(SparseLife, WaitingThreadsCostNoTime) {
  const char* const pulsar[] = {"..***...***..", ".............", "*....*.*....*", "*....*.*....*",
                                "*....*.*....*", "..***...***..", ".............", "..***...***..",
                                "*....*.*....*", "*....*.*....*", "*....*.*....*", ".............",
                                "..***...***.."};
  cyclomat::resetRules();
  cyclomat::setThreadLender(lendThree, takeBack);
  gLent = gMostLent = 0;
  {
    SparseWorld world;
    cyclomat::initSparseWorld(&world, cyclomat::sparseRuleOfTable(), cyclomat::kKeepEnvelope);
    cyclomat::setSparseThreads(&world, 8);
    for (int tile = 0; tile < 2300; ++tile) {
      int64_t x = (tile % 50) * 128 + 20;
      int64_t y = (tile / 50) * 128 + 20;
      if (tile < 2000) {
        for (int i = 0; i < 4; ++i) cyclomat::addSparseCell(&world, x + i % 2, y + i / 2);
        continue;
      }
      for (int r = 0; r < 13; ++r) {
        for (int c = 0; c < 13; ++c) {
          if (pulsar[r][c] == '*') cyclomat::addSparseCell(&world, x + c, y + r);
        }
      }
    }
    cyclomat::stepSparseWorld(&world);
    EXPECT_NE(world.pool, nullptr);
    EXPECT_EQ(gLent, 3);
    auto start = std::chrono::steady_clock::now();
    double cpuStart = processCpuSeconds();
    for (int g = 0; g < 3000; ++g) cyclomat::stepSparseWorld(&world);
    double cpu = processCpuSeconds() - cpuStart;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(cpu, 1.5 * wall + 0.02) << "cpu " << cpu << " s, wall " << wall << " s";
    EXPECT_EQ(world.pool, nullptr);
    EXPECT_EQ(gLent, 0);
  }
  EXPECT_EQ(gMostLent, 3);
  cyclomat::setThreadLender(nullptr, nullptr);
}

}  // namespace
}  // namespace cyclomat_test
