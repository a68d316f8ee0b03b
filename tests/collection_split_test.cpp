// Collection split tests: the objects of a hand-made collection (oscillators
// far apart and close, pieces that need each other, sparks, gliders) with
// their coordinates and order, and small collections laid out in place.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plane/collection_file.h"
#include "plane/collection_split.h"
#include "plane/lone_run.h"
#include "pattern/rule_table.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using cyclomat::CellPosition;
using cyclomat::CollectionObject;
using cyclomat::SplitSummary;
using Cells = std::vector<std::pair<int, int>>;  // (x, y)

struct ExpectedObject {
  const char* what;
  int x;
  int y;
  int width;
  int height;
  int cells;
};

// tests/fixtures/split_collection.rle, by the top row of the box, then its
// left column. Its comment header holds a blank line, so a single pattern
// file of it would be empty.
const ExpectedObject kFixtureObjects[] = {
    {"blinker far from everything", 2, 2, 3, 1, 3},
    {"toad far from everything", 40, 2, 4, 2, 6},
    // The glider runs into the block: moving one cell down and right every
    // four generations, it has its bottom row at (98 ... 100, 18) by
    // generation 24 at the latest, two rows above the block's (100, 20), so
    // their envelopes meet; alone the glider has no period: one object.
    {"glider and the block it hits", 92, 10, 10, 12, 9},
    // Two halves 3 rows apart: in generation 1 each adds the middle cell of
    // the row next to the gap, and in generation 2 these two cells die of
    // four neighbours, where either half alone would keep its own (three
    // neighbours): the halves interact, one object.
    {"period 2 of two halves that need each other", 40, 16, 5, 8, 18},
    // A vertical blinker centred 4 columns right of a horizontal one: their
    // generation-0 cells are 3 apart (two clusters) and their envelopes
    // (plus signs) 2 apart, but no cell ever sees both, so they stand alone.
    {"vertical blinker beside a horizontal one", 7, 19, 1, 3, 3},
    {"horizontal blinker beside a vertical one", 2, 20, 3, 1, 3},
    // A period-8 oscillator whose generation 0 holds four lone cells 3 or
    // more from everything: they die at once (no neighbour) and are made
    // again in generation 8, from cells of the envelope next to them.
    {"oscillator with four sparks", 2, 40, 13, 13, 36},
    // The glider starts 5 cells south-east of the block and flies away.
    {"block a glider flies away from", 40, 40, 2, 2, 4},
    {"glider flying away", 46, 46, 3, 3, 5},
};

Cells cellList(const std::vector<CellPosition>& cells) {
  Cells list;
  for (const CellPosition& c : cells) list.push_back({c.x, c.y});
  return list;
}

TEST(SplitCollection, ObjectsOfTheHandMadeCollection) {
  std::vector<CellPosition> cells;
  ASSERT_EQ(cyclomat::readCollectionFile(fixturePath("split_collection.rle").c_str(), &cells), 1);
  size_t total = cells.size();
  SplitSummary summary = {-1, -1, -1, -1, -1};
  std::vector<CollectionObject> objects = cyclomat::splitCollection(cells, &summary);
  ASSERT_EQ(objects.size(), std::size(kFixtureObjects));
  size_t split = 0;
  for (size_t i = 0; i < objects.size(); ++i) {
    const ExpectedObject& e = kFixtureObjects[i];
    SCOPED_TRACE(e.what);
    EXPECT_EQ(objects[i].x, e.x);
    EXPECT_EQ(objects[i].y, e.y);
    EXPECT_EQ(objects[i].width, e.width);
    EXPECT_EQ(objects[i].height, e.height);
    EXPECT_EQ(objects[i].cells.size(), static_cast<size_t>(e.cells));
    split += objects[i].cells.size();
  }
  EXPECT_EQ(split, total);
  // The cells themselves, in reading order, for the two blinkers that stand
  // alone and the glider that hits the block.
  EXPECT_EQ(cellList(objects[4].cells), (Cells{{7, 19}, {7, 20}, {7, 21}}));
  EXPECT_EQ(cellList(objects[5].cells), (Cells{{2, 20}, {3, 20}, {4, 20}}));
  EXPECT_EQ(cellList(objects[2].cells),
            (Cells{{93, 10}, {94, 11}, {92, 12}, {93, 12}, {94, 12}, {100, 20}, {101, 20}, {100, 21}, {101, 21}}));
  // Eight components; the glider and block, the halves, the blinkers and
  // the sparked oscillator hold more than one cluster; the blinkers split.
  EXPECT_EQ(summary.objects, 8);
  EXPECT_EQ(summary.multiClusterObjects, 4);
  EXPECT_EQ(summary.refinedObjects, 1);
  EXPECT_EQ(summary.refinedRecords, 2);
  EXPECT_EQ(summary.joinedRecords, 0);
}

std::vector<CellPosition> cellsOfPicture(const std::vector<std::string>& rows) {
  std::vector<CellPosition> cells;
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      if (rows[y][x] == '*') cells.push_back({static_cast<int>(x), static_cast<int>(y)});
    }
  }
  return cells;
}

TEST(SplitCollection, SmallCollectionsLaidOutInPlace) {
  cyclomat::resetRules();
  const struct {
    const char* what;
    std::vector<std::string> rows;
    int objects;
    SplitSummary summary;
  } kCases[] = {
      {"nothing", {}, 0, {0, 0, 0, 0, 0}},
      // Both have a period, but the blinker's vertical phase reaches row 1,
      // so cell (1, 2) has three neighbours in generation 1 (one of the
      // blinker, two of the block) where either alone gives it one or two.
      {"a blinker that touches a block in its other phase", {"***", "...", "...", ".**", ".**"}, 1, {1, 1, 0, 0, 0}},
      // Two lone cells, four columns apart, die at once: nothing joins them.
      {"two dying cells", {"*...*"}, 2, {2, 0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SplitSummary summary = {-1, -1, -1, -1, -1};
    std::vector<CollectionObject> objects = cyclomat::splitCollection(cellsOfPicture(c.rows), &summary);
    EXPECT_EQ(static_cast<int>(objects.size()), c.objects);
    EXPECT_EQ(summary.objects, c.summary.objects);
    EXPECT_EQ(summary.multiClusterObjects, c.summary.multiClusterObjects);
    EXPECT_EQ(summary.refinedObjects, c.summary.refinedObjects);
    EXPECT_EQ(summary.refinedRecords, c.summary.refinedRecords);
    EXPECT_EQ(summary.joinedRecords, c.summary.joinedRecords);
  }
}

// What a record's cells do alone: "ship", "oscillator" (or still life),
// "dies" or "other".
std::string kindAlone(const std::vector<CellPosition>& cells) {
  cyclomat::LoneRun run;
  cyclomat::runAlone(cells, cyclomat::sparseRuleOfTable(), 1200, &run);
  if (run.period > 0) return run.dx != 0 || run.dy != 0 ? "ship" : "oscillator";
  return run.dies ? "dies" : "other";
}

// The finest exact parting: each case's records, by top row, then left
// column, with what each does alone.
TEST(SplitCollection, PartsObjectsIntoTheFinestExactGroups) {
  cyclomat::resetRules();
  struct Record {
    int x;
    int y;
    int width;
    int height;
    int cells;
    const char* kind;
  };
  const struct {
    const char* what;
    std::vector<std::string> rows;
    std::vector<Record> records;
    SplitSummary summary;
  } kCases[] = {
      // Two lightweight spaceships flying west, 4 rows apart, never within 2
      // cells of each other, and a label of six lone cells 2 apart in
      // column 0, 4 columns west of them: the label dies at once, and the
      // ships later fly over where it stood, which makes one envelope.
      {"two ships side by side and a label",
       {"*....*..*", "....*", "*...*...*", "....****", "*", "", "*", ".....*..*", "*...*", "....*...*", "*...****"},
       {{0, 0, 1, 11, 6, "dies"}, {4, 0, 5, 4, 9, "ship"}, {4, 7, 5, 4, 9, "ship"}},
       {1, 1, 1, 3, 0}},
      // An eastbound and a westbound lightweight spaceship on the same rows,
      // 15 columns apart: closing in at 1 cell a generation, they meet in
      // generation 14 and leave nothing from generation 19 on.
      {"two ships that collide",
       {"*..*................*..*", "....*..............*....", "*...*..............*...*",
        ".****..............****."},
       {{0, 0, 24, 4, 18, "dies"}},
       {1, 1, 0, 0, 0}},
      // A figure eight in each corner of a 17 x 17 square, turned a quarter
      // each, around a tub at its centre (8, 8). No two of the five interact,
      // but in generation 5 the cell 2 right of the tub's centre has three
      // neighbours: the tub's east cell and one cell of each right-hand
      // figure eight (one cell with the tub and either alone), so it is born
      // in generation 6, as are the three like it on the other sides.
      {"four figure eights around a tub",
       {"***...........***", "***...........***", "***...........***", "...***.....***...", "...***.....***...",
        "...***.....***...", ".................", "........*........", ".......*.*.......", "........*........",
        ".................", "...***.....***...", "...***.....***...", "...***.....***...", "***...........***",
        "***...........***", "***...........***"},
       {{0, 0, 17, 17, 76, "oscillator"}},
       {1, 1, 0, 0, 0}},
      // A blinker and a lone cell 3 rows below its centre: the blinker's
      // vertical phase comes within 2 of the cell, which dies at once, before
      // any cell sees both.
      {"an oscillator beside a spark", {"***", "", "", ".*"}, {{0, 0, 3, 1, 3, "oscillator"}, {1, 3, 1, 1, 1, "dies"}},
       {1, 1, 1, 2, 0}},
      // Three snakes one blank row apart: each cell of a blank row sees two or
      // four cells (two of each snake), so nothing is born there and no cell
      // of a snake gains a neighbour; each of the three is a record.
      {"three snakes one row apart",
       {"**", ".*", "*.", "**", "", "**", ".*", "*.", "**", "", "**", ".*", "*.", "**"},
       {{0, 0, 2, 4, 6, "oscillator"}, {0, 5, 2, 4, 6, "oscillator"}, {0, 10, 2, 4, 6, "oscillator"}},
       {1, 1, 1, 3, 0}},
      // Two L-trominoes one column apart, each a block from generation 1:
      // the cells between them see two or four cells (two of each), so
      // nothing is born there and no cell of either gains a neighbour.
      // Neither has a cycle, yet they never interact: two records.
      {"two settling pieces 2 apart", {"**.**", "*...*"},
       {{0, 0, 2, 2, 3, "other"}, {3, 0, 2, 2, 3, "other"}},
       {1, 1, 1, 2, 0}},
      // The aircraft carrier is two L-shaped halves 2 apart: each alone
      // becomes a block in generation 1, together they stay: one record.
      {"two halves of a still life that need each other across a gap", {"**..", "*..*", "..**"},
       {{0, 0, 4, 3, 6, "oscillator"}},
       {1, 1, 0, 0, 0}},
      // A c/2 ship of period 8 drawn in a phase with a domino 4 rows behind
      // it, which dies at once and which generation 8 holds again 4 rows
      // further north (as bgolly shows, generation 8 is generation 0 moved):
      // the body alone has no cycle and never comes near the domino, yet the
      // two are one spaceship.
      {"a body with a spark it makes again moved",
       {"..*", ".***......*", "**.*.....***", "***......*.**", ".**.......***", ".**...*...***", ".***.***..**",
        ".*...***", "..*", "", "", "", ".....*", ".....*"},
       {{0, 0, 13, 14, 43, "ship"}},
       {2, 1, 0, 0, 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SplitSummary summary = {-1, -1, -1, -1, -1};
    std::vector<CollectionObject> objects = cyclomat::splitCollection(cellsOfPicture(c.rows), &summary);
    ASSERT_EQ(objects.size(), c.records.size());
    for (size_t i = 0; i < objects.size(); ++i) {
      const Record& e = c.records[i];
      EXPECT_EQ(objects[i].x, e.x);
      EXPECT_EQ(objects[i].y, e.y);
      EXPECT_EQ(objects[i].width, e.width);
      EXPECT_EQ(objects[i].height, e.height);
      EXPECT_EQ(objects[i].cells.size(), static_cast<size_t>(e.cells));
      EXPECT_EQ(kindAlone(objects[i].cells), e.kind);
    }
    EXPECT_EQ(summary.objects, c.summary.objects);
    EXPECT_EQ(summary.multiClusterObjects, c.summary.multiClusterObjects);
    EXPECT_EQ(summary.refinedObjects, c.summary.refinedObjects);
    EXPECT_EQ(summary.refinedRecords, c.summary.refinedRecords);
    EXPECT_EQ(summary.joinedRecords, c.summary.joinedRecords);
  }
}

// Collections of golly's Patterns, when installed, whose records the parting
// once cut or glued: how many records each file gives, and the cells and
// what the first does alone (for the ships every cell of the file, which
// bgolly brings back to generation 0 after their period). The objects of
// p138.rle part only with the parting's larger budget for objects that do
// not keep growing.
TEST(SplitCollection, GollyCollectionsPartAsTheyRun) {
  cyclomat::resetRules();
  const struct {
    const char* file;
    size_t records;
    int firstCells;
    const char* firstKind;
  } kCases[] = {
      // A p384 ship that leaves a 2-cell spark behind.
      {"Life/Spaceships/Cordership-LWSS-freeze-tag.rle", 1, 6698, "ship"},
      // A p96 c/12 lineship with three sparks.
      {"Life/Spaceships/Corder-lineship.rle", 1, 7178, "ship"},
      // The p138 oscillator (672 cells at (112, 0), which bgolly brings back
      // after 138 generations), the 60 cells inside its box that settle
      // alone and never touch it, and the construction on the left.
      {"Life/Oscillators/p138.rle", 3, 672, "oscillator"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string("/usr/share/golly/Patterns/") + c.file;
    std::vector<CellPosition> cells;
    if (cyclomat::readCollectionFile(path.c_str(), &cells) != 1) GTEST_SKIP() << "golly's Patterns are not installed";
    std::vector<CollectionObject> objects = cyclomat::splitCollection(cells, nullptr);
    ASSERT_EQ(objects.size(), c.records);
    EXPECT_EQ(objects[0].cells.size(), static_cast<size_t>(c.firstCells));
    EXPECT_EQ(kindAlone(objects[0].cells), c.firstKind);
  }
}

// Gosper's glider gun, drawn as its five pieces: they need each other, and
// the gun, a glider more every 30 generations, grows without end; the
// parting gives it up and says why.
TEST(SplitCollection, GivesUpOnWhatGrowsWithoutEnd) {
  cyclomat::resetRules();
  const std::vector<std::string> kGun = {
      "........................*",
      "......................*.*",
      "............**......**............**",
      "...........*...*....**............**",
      "**........*.....*...**",
      "**........*...*.**....*.*",
      "..........*.....*.......*",
      "...........*...*",
      "............**",
  };
  std::vector<CollectionObject> objects = cyclomat::splitCollection(cellsOfPicture(kGun), nullptr);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].cells.size(), 36u);
  EXPECT_EQ(objects[0].parting, cyclomat::PartingEnd::kGrowsWithoutEnd);
}

}  // namespace
}  // namespace cyclomat_test
