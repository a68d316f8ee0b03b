// Identification tests: apgcodes against published codes, each from another
// phase and orientation than the canonical one; the encoder's blank runs and
// empty strips, and the objects too large to encode; kinds, mods and the
// figures of spaceships worked out by hand; the speed notation; the notes;
// the shift digest's invariance.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "identify/apgcode.h"
#include "identify/linear_growth_code.h"
#include "identify/object_identity.h"
#include "identify/pattern_notes.h"
#include "identify/settling_ships.h"
#include "identify/shift_digest.h"
#include "identify/ship_paths.h"
#include "identify/speed_notation.h"
#include "pattern/line_reader.h"
#include "pattern/pattern_format.h"
#include "pattern/rule_table.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using cyclomat::PlaneCell;
using cyclomat::PlaneKind;
using Cells = std::vector<PlaneCell>;

// The cells of a picture: rows split by '/', '*' alive.
Cells pictureCells(const std::string& picture) {
  Cells cells;
  int64_t x = 0;
  int64_t y = 0;
  for (char c : picture) {
    if (c == '/') {
      ++y;
      x = 0;
      continue;
    }
    if (c == '*') cells.push_back({x, y});
    ++x;
  }
  return cells;
}

void addRun(void* context, int row, int column, int count) {
  Cells* cells = static_cast<Cells*>(context);
  for (int i = 0; i < count; ++i) cells->push_back({column + i, row});
}

// The cells of an example file, its rule left in gRuleTable.
Cells exampleCells(const std::string& name) {
  std::string text = readFile(examplePath(name));
  int width = 0;
  int height = 0;
  int format = 0;
  cyclomat::resetRules();
  cyclomat::resetLineReader();
  cyclomat::measurePatternLines(text.data(), static_cast<int>(text.size()), cyclomat::BlankLineEnds, &width,
                                &height, &format);
  cyclomat::resetLineReader();
  Cells cells;
  cyclomat::decodePatternInto(text.data(), static_cast<int>(text.size()), format, cyclomat::BlankLineEnds,
                              cyclomat::CellSink{addRun, &cells});
  cyclomat::resetLineReader();
  return cells;
}

// Generation `steps` of the cells under B3/S23, on the plane.
Cells stepped(const Cells& cells, int steps) {
  cyclomat::SparseWorld world;
  cyclomat::initSparseWorld(&world, cyclomat::sparseRuleOfTable(), 0);
  for (const PlaneCell& cell : cells) cyclomat::addSparseCell(&world, cell.x, cell.y);
  cyclomat::startSparseRun(&world);
  for (int g = 0; g < steps; ++g) cyclomat::stepSparseWorld(&world);
  std::vector<cyclomat::SparseRow> rows;
  cyclomat::sparseWorldRows(world, &rows);
  Cells next;
  cyclomat::cellsOfRows(rows, &next);
  return next;
}

// The cells turned a quarter clockwise, (x, y) to (-y, x).
Cells turned(const Cells& cells) {
  Cells image;
  for (const PlaneCell& cell : cells) image.push_back({-cell.y, cell.x});
  return image;
}

Cells mirrored(const Cells& cells) {
  Cells image;
  for (const PlaneCell& cell : cells) image.push_back({-cell.x, cell.y});
  return image;
}

cyclomat::ObjectIdentity identityOf(const Cells& cells, int limit = 1200) {
  cyclomat::ObjectIdentity identity;
  cyclomat::identifyObject(cells, cyclomat::sparseRuleOfTable(), limit, 0, true, &identity);
  return identity;
}

struct CodeCase {
  const char* name;
  const char* picture;  // or an example file's name when it ends in ".rle"
  int steps;            // the phase tried
  bool turn;            // turned a quarter
  bool mirror;          // then reflected
  const char* code;
};

// Published codes. Each pattern is taken in a phase or orientation whose own
// code is not the canonical one: the horizontal blinker reads "111", the
// upright block pair of the beacon's full phase "33033" and so on.
const CodeCase kCodeCases[] = {
    {"block", "**/**", 0, false, false, "xs4_33"},
    {"beehive", ".**./*..*/.**.", 0, true, true, "xs6_696"},
    {"blinker", "***", 0, false, false, "xp2_7"},
    {"toad", ".***/***.", 1, true, false, "xp2_7e"},
    {"beacon", "**../**../..**/..**", 0, false, true, "xp2_318c"},
    {"clock", ".*../..**/**../..*.", 1, true, true, "xp2_2a54"},
    {"pulsar", "pulsar.rle", 1, true, false, "xp3_co9nas0san9oczgoldlo0oldlogz1047210127401"},
    {"pentadecathlon", "pentadecathlon.rle", 4, true, false, "xp15_4r4z4r4"},
    {"figure eight", "figure-eight.rle", 3, true, true, "xp8_gk2gb3z11"},
    {"glider", ".*./..*/***", 1, true, false, "xq4_153"},
    {"LWSS", ".*..*/*..../*...*/****.", 1, true, true, "xq4_6frc"},
    {"HWSS", "...**../.*....*/*....../*.....*/******.", 3, true, false, "xq4_27deee6"},
};

TEST(Apgcode, PublishedCodesFromAnyPhaseAndOrientation) {
  for (const CodeCase& c : kCodeCases) {
    SCOPED_TRACE(c.name);
    std::string picture = c.picture;
    cyclomat::resetRules();
    Cells cells = picture.size() > 4 && picture.substr(picture.size() - 4) == ".rle" ? exampleCells(picture)
                                                                                     : pictureCells(picture);
    cells = stepped(cells, c.steps);
    if (c.turn) cells = turned(cells);
    if (c.mirror) cells = mirrored(cells);
    cyclomat::ObjectIdentity identity = identityOf(cells);
    ASSERT_TRUE(identity.hasApgcode);
    EXPECT_EQ(identity.apgcode, c.code);
  }
}

// One orientation's code: each 5-row strip column by column, blank columns
// shortened where a live one follows, empty strips kept between 'z's.
TEST(Apgcode, StripsAndBlankRuns) {
  struct Case {
    const char* name;
    int width;
    std::vector<int> live;  // cell indices, row by row
    const char* code;
  };
  const Case kCases[] = {
      // Columns 1, 5 and 3 of values 2^row.
      {"glider", 3, {0, 1, 2, 5, 7}, "153"},
      // 45 blank columns: 39 as "yz", the other 6 as "y2".
      {"blocks 45 apart", 49, {0, 1, 47, 48, 49, 50, 96, 97}, "33yzy233"},
      // Exactly 40: "yz" and a single blank "0"; 4 as "y0", 3 as "x", 2 as "w".
      {"40 blank", 42, {0, 41}, "1yz01"},
      {"4, 3, 2 blank", 14, {0, 5, 9, 12}, "1y01x1w1"},
      // Rows 5 to 9 hold no cell: their strip is empty between two 'z's.
      {"empty strip", 2, {0, 1, 2, 3, 24, 25, 26, 27}, "33zzcc"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int height = 0;
    for (int i : c.live) height = std::max(height, i / c.width + 1);
    std::vector<unsigned char> cells(static_cast<size_t>(c.width) * height, 0);
    for (int i : c.live) cells[static_cast<size_t>(i)] = 1;
    EXPECT_EQ(cyclomat::phaseCode(cells, c.width, height), c.code);
  }
}

// Blocks in a grid 4 apart, 38 x 38 of them: a box of 150 x 150 (within
// 40 000 with its margin) whose code has 30 strips of about 110 characters
// in every orientation. Two blocks 200 apart: 204 x 204 with the margin.
// Two gliders 200 apart fly side by side, two blinkers 200 apart oscillate.
TEST(Apgcode, ObjectsTooLargeToEncode) {
  cyclomat::resetRules();
  Cells grid;
  for (int by = 0; by < 38; ++by) {
    for (int bx = 0; bx < 38; ++bx) {
      for (const PlaneCell& cell : pictureCells("**/**")) grid.push_back({4 * bx + cell.x, 4 * by + cell.y});
    }
  }
  struct Case {
    const char* name;
    Cells cells;
    const char* code;
  };
  auto two = [](const char* picture) {
    Cells cells = pictureCells(picture);
    Cells far = cells;
    for (PlaneCell& cell : far) cell = {cell.x + 200, cell.y + 200};
    cells.insert(cells.end(), far.begin(), far.end());
    return cells;
  };
  const Case kCases[] = {
      {"long code", grid, "ov_s5776"},
      {"two blocks", two("**/**"), "ov_s8"},
      {"two blinkers", two("***"), "ov_p2"},
      {"two gliders", two(".*./..*/***"), "ov_q4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(identityOf(c.cells).apgcode, c.code);
  }
}

// Paths worked out by hand: boxes moving at their velocities come within
// reach at Chebyshev distance 2, never at 3; a path that meets only at a
// moment before now (s < 0) stays apart.
TEST(ShipPaths, ApartOnlyWhenNeverWithinTwo) {
  using cyclomat::BoxPath;
  using cyclomat::CellBox;
  struct Case {
    const char* name;
    BoxPath a;
    BoxPath b;
    bool apart;
  };
  const BoxPath block = cyclomat::restingPath(CellBox{0, 0, 1, 1});
  const Case kCases[] = {
      {"glider flying off a block", {{10, 10, 12, 12}, 1, 1, 4}, block, true},
      {"glider flying at a block", {{10, 10, 12, 12}, -1, -1, 4}, block, false},
      {"glider passing 3 cells above a block", {{-20, -5, -18, -3}, 1, 0, 4}, block, true},
      {"glider passing 2 cells above a block", {{-20, -4, -18, -2}, 1, 0, 4}, block, false},
      {"glider passing the block long ago", {{10, -5, 12, -3}, 1, 0, 4}, block, true},
      {"two ships in step, 3 apart", {{0, 0, 2, 2}, 2, 0, 4}, {{0, 5, 2, 7}, 1, 0, 2}, true},
      {"two ships in step, 2 apart", {{0, 0, 2, 2}, 2, 0, 4}, {{0, 4, 2, 6}, 1, 0, 2}, false},
      {"gliders whose paths cross", {{0, 0, 2, 2}, 1, 1, 4}, {{100, 0, 102, 2}, -1, 1, 4}, false},
      {"gliders flying apart", {{0, 0, 2, 2}, -1, 1, 4}, {{100, 0, 102, 2}, 1, 1, 4}, true},
      {"a fast ship catching a slow one", {{0, 0, 2, 2}, 1, 0, 2}, {{50, 1, 52, 3}, 1, 0, 4}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cyclomat::pathsStayApart(c.a, c.b), c.apart);
    EXPECT_EQ(cyclomat::pathsStayApart(c.b, c.a), c.apart);
  }
  // A trail of blocks laid rightwards from the origin, whenever laid: a
  // glider flying up and left from beside it clears it, one flying down
  // and right from above it, or one crossing its line far on, does not.
  const BoxPath trail = {{0, 0, 1, 1}, 4, 0, 8};
  const Case kTrailCases[] = {
      {"glider flying off the trail", {{-5, -5, -3, -3}, -1, -1, 4}, trail, true},
      {"glider flying down onto it", {{10, -10, 12, -8}, 1, 1, 4}, trail, false},
      {"glider crossing its line far on", {{500, -100, 502, -98}, -1, 1, 4}, trail, false},
      {"glider beside its start, flying back", {{-6, 0, -4, 2}, -1, 0, 2}, trail, true},
  };
  for (const Case& c : kTrailCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cyclomat::pathClearsTrail(c.a, c.b), c.apart);
  }
}

// Codes worked out by hand (md5sum of the moments' text): five cells more
// every 30 generations, in one step, gives p = 30, q = 1 and the moments 5,
// 25, 125; a population that never changes gives p = q = 1 and 0, 0, 0; a
// sequence too short to tell p gives none.
TEST(LinearGrowthCode, PeriodsAndMoments) {
  struct Case {
    const char* name;
    std::vector<int64_t> pop;
    const char* code;  // null: none
  };
  std::vector<int64_t> steps;
  for (int i = 0; i < 4800 + 60; ++i) steps.push_back(36 + 5 * ((i + 7) / 30));
  const std::vector<int64_t> still(4802, 4);
  const Case kCases[] = {
      {"five cells a period", steps, "yl30_1_5_db22a9da165adc1655024dd65ff69de8"},
      {"still", still, "yl1_1_0_ea05fefbaea3c9fff7f45590e2271aa9"},
      {"too short", std::vector<int64_t>(steps.begin(), steps.end() - 1), nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string code;
    EXPECT_EQ(cyclomat::linearGrowthCode(c.pop, &code), c.code != nullptr);
    if (c.code != nullptr) {
      EXPECT_EQ(code, c.code);
    }
  }
}

// Cells of several pictures, each moved by its offset.
Cells placed(const std::vector<std::pair<const char*, PlaneCell>>& pictures) {
  Cells cells;
  for (const auto& picture : pictures) {
    for (const PlaneCell& cell : pictureCells(picture.first)) {
      cells.push_back({cell.x + picture.second.x, cell.y + picture.second.y});
    }
  }
  return cells;
}

// Objects that settle while gliders escape, their lifespans and final
// populations as the field gives them and checked against bgolly (the
// population at the transient, one generation before it not yet settled);
// a block with a glider flying off is settled from generation 0; two
// gliders whose paths cross are no escaping ships: they meet as a pair of
// blocks beside the block at 197 (bgolly: 37 with the gliders 20 cells
// apart, 16 more for each 8 further).
TEST(PlaneKinds, SettlesWhileShipsEscape) {
  const char* const glider = ".*./..*/***";
  const char* const block = "**/**";
  struct Case {
    const char* name;
    Cells cells;
    int limit;
    PlaneKind kind;
    int transient;
    int period;
    int64_t finalPopulation;  // -1: none
    int gliders;              // -1: no list of ships
  };
  const Case kCases[] = {
      {"R-pentomino", pictureCells(".**/**./.*."), 1200, PlaneKind::Settles, 1103, 2, 116, 6},
      {"acorn", pictureCells(".*...../...*.../**..***"), 6000, PlaneKind::Settles, 5206, 2, 633, 13},
      {"acorn, too few generations", pictureCells(".*...../...*.../**..***"), 1200, PlaneKind::Unknown, 0, 0, -1,
       -1},
      {"Herschel", pictureCells("*../***/*.*/..*"), 1200, PlaneKind::Settles, 128, 1, 24, 2},
      {"block, glider flying off", placed({{block, {-30, -30}}, {glider, {0, 0}}}), 1200, PlaneKind::Settles, 0, 1,
       9, 1},
      {"gliders whose paths cross", placed({{block, {-30, -30}}, {glider, {0, 0}}, {".*./*../***", {100, 0}}}),
       1200, PlaneKind::Settles, 197, 1, 12, -1},
  };
  cyclomat::resetRules();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    cyclomat::ObjectIdentity identity = identityOf(c.cells, c.limit);
    EXPECT_EQ(identity.cycle.kind, c.kind);
    EXPECT_EQ(identity.cycle.transient, c.transient);
    EXPECT_EQ(identity.cycle.period, c.period);
    EXPECT_EQ(identity.hasFinalPopulation, c.finalPopulation >= 0);
    if (c.finalPopulation >= 0) {
      EXPECT_EQ(identity.finalPopulation, c.finalPopulation);
    }
    EXPECT_EQ(identity.hasEmits, c.gliders >= 0);
    if (c.gliders < 0) continue;
    ASSERT_EQ(identity.emits.size(), 1u);
    EXPECT_EQ(identity.emits[0].apgcode, "xq4_153");
    EXPECT_EQ(identity.emits[0].speed, "c/4");
    EXPECT_EQ(identity.emits[0].direction, "diagonal");
    EXPECT_EQ(identity.emits[0].count, c.gliders);
  }
}

// The kinds of small objects, worked out by hand:
// - the glider moves (1, 1) in 4 generations; generation 2 is generation 0
//   reflected in the main diagonal (rot180, the turns and flip_x, flip_y do
//   not give it); phases 1 and 3 are not congruent to phase 0 (no three
//   cells in a row);
// - the LWSS as drawn moves left 2 in 4; generation 2 is generation 0 upside
//   down;
// - diehard's last cells die in generation 130;
// - the R-pentomino settles while its gliders fly off (its own test below);
// - the blinker's second phase is its first turned a quarter.
TEST(PlaneKinds, SmallObjects) {
  struct Case {
    const char* name;
    const char* picture;
    int limit;
    PlaneKind kind;
    int transient;
    int period;
    int64_t dx, dy;
    int mod;
    const char* transform;
  };
  const Case kCases[] = {
      {"glider", ".*./..*/***", 1200, PlaneKind::Spaceship, 0, 4, 1, 1, 2, "flip_diagonal"},
      {"LWSS", ".*..*/*..../*...*/****.", 1200, PlaneKind::Spaceship, 0, 4, -2, 0, 2, "flip_y"},
      {"diehard", "......*./**....../.*...***", 1200, PlaneKind::Dies, 130, 0, 0, 0, 0, ""},
      {"blinker", "***", 1200, PlaneKind::Oscillator, 0, 2, 0, 0, 1, "rot90"},
      {"block", "**/**", 1200, PlaneKind::StillLife, 0, 1, 0, 0, 1, "identity"},
  };
  cyclomat::resetRules();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    cyclomat::ObjectIdentity identity = identityOf(pictureCells(c.picture), c.limit);
    EXPECT_EQ(identity.cycle.kind, c.kind);
    EXPECT_EQ(identity.cycle.transient, c.transient);
    EXPECT_EQ(identity.cycle.period, c.period);
    EXPECT_EQ(identity.cycle.dx, c.dx);
    EXPECT_EQ(identity.cycle.dy, c.dy);
    EXPECT_EQ(identity.hasMod, c.mod > 0);
    if (c.mod > 0) {
      EXPECT_EQ(identity.mod.mod, c.mod);
      EXPECT_EQ(cyclomat::modTransformName(identity.mod.transform), std::string(c.transform));
    }
  }
}

// The ships' figures in the fixed frame: the glider changes 4 cells at every
// step, the LWSS 10 and 12 by turns (LifeWiki's heat 11), the MWSS 15 and
// the HWSS 19 on average.
TEST(PlaneKinds, SpaceshipHeat) {
  struct Case {
    const char* name;
    const char* picture;
    double heat;
    int population;  // the smallest
  };
  const Case kCases[] = {
      {"glider", ".*./..*/***", 4, 5},
      {"LWSS", ".*..*/*..../*...*/****.", 11, 9},
      {"MWSS", "..*.../*...*./.....*/*....*/.*****", 15, 11},
      {"HWSS", "...**../.*....*/*....../*.....*/******.", 19, 13},
  };
  cyclomat::resetRules();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    cyclomat::ObjectIdentity identity = identityOf(pictureCells(c.picture));
    ASSERT_TRUE(identity.hasFigures);
    EXPECT_DOUBLE_EQ(identity.figures.heatAverage, c.heat);
    EXPECT_EQ(identity.figures.populationMin, c.population);
  }
}

// A glider flying into an eater: the eater is all that stays, its code
// worked out by hand (of its eight orientations' codes 31e8, 8e13, c871,
// 178c, 354c, c453, ca23 and 32ac, the smallest). The eater one cell further
// along the glider's path takes it one period, 4 generations, later.
TEST(PlaneKinds, EatenGliderSettlesIntoTheEater) {
  cyclomat::resetRules();
  Cells glider = pictureCells(".*./..*/***");
  Cells eater = pictureCells("**../*.*./..*./..**");
  int transients[2] = {};
  for (int distance : {6, 7}) {
    SCOPED_TRACE(distance);
    Cells cells = glider;
    for (const PlaneCell& cell : eater) cells.push_back({cell.x + distance, cell.y + distance});
    cyclomat::ObjectIdentity identity = identityOf(cells);
    EXPECT_EQ(identity.cycle.kind, PlaneKind::Settles);
    EXPECT_EQ(identity.cycle.period, 1);
    EXPECT_EQ(identity.apgcode, "xs7_178c");
    EXPECT_FALSE(identity.hasMod);
    transients[distance - 6] = identity.cycle.transient;
  }
  EXPECT_GT(transients[0], 0);
  EXPECT_EQ(transients[1], transients[0] + 4);
}

TEST(SpeedNotation, FractionsReducedAndObliqueTriples) {
  struct Case {
    int64_t dx, dy, period;
    const char* speed;
    const char* direction;
  };
  const Case kCases[] = {
      {1, 1, 4, "c/4", "diagonal"},     {-2, 0, 4, "c/2", "orthogonal"}, {0, -2, 5, "2c/5", "orthogonal"},
      {0, 1, 3, "c/3", "orthogonal"},   {3, 0, 3, "c", "orthogonal"},    {2, -1, 6, "(2,1)c/6", "oblique"},
      {-4, 2, 12, "(2,1)c/6", "oblique"}, {-1, 2, 6, "(2,1)c/6", "oblique"}, {6, 6, 8, "3c/4", "diagonal"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.speed);
    EXPECT_EQ(cyclomat::speedOf(c.dx, c.dy, c.period), c.speed);
    EXPECT_EQ(cyclomat::directionOf(c.dx, c.dy), c.direction);
  }
}

TEST(PatternNotes, NameRuleTextAndStateLetters) {
  struct Case {
    const char* text;
    bool blankLineEnds;
    const char* name;  // null: none
    const char* rule;  // null: none
    bool otherStates;
  };
  const Case kCases[] = {
      {"#N Glider\nx = 3, y = 3, rule = B3/S23\nbo$2bo$3o!\n", true, "Glider", "B3/S23", false},
      {"x = 3, y = 1, rule = B2-a/S12\n3o!\n", true, nullptr, "B2-a/S12", false},
      {"x = 3, y = 1, rule = LifeHistory\n2AB!\n", true, nullptr, "LifeHistory", true},
      // The state letters after the pattern's end are not read.
      {"x = 3, y = 1\n3o!\nABC\n", true, nullptr, nullptr, false},
      // A picture's rule is its "#R" line; its capitals are marks, not states.
      {"#N\n#R 23/3\n*O*\n", true, nullptr, "23/3", false},
      // A single file ends at its first empty line, a collection does not.
      {"x = 3, y = 1\n\n3A!\n", true, nullptr, nullptr, false},
      {"x = 3, y = 1\n\n3A!\n", false, nullptr, nullptr, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    cyclomat::PatternNotes notes = cyclomat::readPatternNotes(text.data(), static_cast<int>(text.size()),
                                                              c.blankLineEnds);
    EXPECT_EQ(notes.hasName, c.name != nullptr);
    if (c.name != nullptr) {
      EXPECT_EQ(notes.name, c.name);
    }
    EXPECT_EQ(notes.hasRule, c.rule != nullptr);
    if (c.rule != nullptr) {
      EXPECT_EQ(notes.ruleText, c.rule);
    }
    EXPECT_EQ(notes.otherStates, c.otherStates);
  }
  EXPECT_TRUE(cyclomat::isBirthSurvivalText("b36/s23"));
  EXPECT_FALSE(cyclomat::isBirthSurvivalText("B3/S23:T20,20"));
}

}  // namespace
}  // namespace cyclomat_test

namespace cyclomat_test {
namespace {

// The digest of a set of cells, tile by tile, taken to the origin.
uint64_t movedDigest(const std::vector<std::pair<int64_t, int64_t>>& cells) {
  std::map<std::pair<int32_t, int32_t>, std::vector<uint64_t>> tiles;
  int64_t minX = INT64_MAX;
  int64_t minY = INT64_MAX;
  for (const auto& cell : cells) {
    const int32_t tx = static_cast<int32_t>(cell.first >> 6);
    const int32_t ty = static_cast<int32_t>(cell.second >> 6);
    std::vector<uint64_t>& rows = tiles[{tx, ty}];
    rows.resize(64, 0);
    rows[static_cast<size_t>(cell.second & 63)] |= uint64_t{1} << (cell.first & 63);
    minX = std::min(minX, cell.first);
    minY = std::min(minY, cell.second);
  }
  uint64_t digest = 0;
  for (const auto& tile : tiles) {
    cyclomat::TileSummary summary;
    cyclomat::summariseTile(tile.second.data(), cyclomat::tilePlace(tile.first.first, tile.first.second), &summary);
    digest ^= summary.digest;
  }
  return cyclomat::movedToOrigin(digest, minX, minY);
}

// A set and its copies moved anywhere, across tile edges, to negative
// coordinates and past the tiles near the origin (512 tiles, 32 768 cells
// out), have one digest; a set one cell different has another.
TEST(ShiftDigest, MovedCopiesAgree) {
  const std::vector<std::pair<int64_t, int64_t>> shape = {{0, 0}, {1, 0}, {63, 1}, {64, 1}, {5, 70}, {130, 3}};
  const int64_t kMoves[][2] = {{0, 0}, {1, 1}, {-1, 0}, {63, -64}, {-100000, 7}, {40000, -40000}, {2000000, 3000000}};
  const uint64_t expected = movedDigest(shape);
  for (const auto& move : kMoves) {
    SCOPED_TRACE(move[0]);
    std::vector<std::pair<int64_t, int64_t>> moved;
    for (const auto& cell : shape) moved.push_back({cell.first + move[0], cell.second + move[1]});
    EXPECT_EQ(movedDigest(moved), expected);
  }
  std::vector<std::pair<int64_t, int64_t>> other = shape;
  other.back().first += 1;
  EXPECT_NE(movedDigest(other), expected);
}

}  // namespace
}  // namespace cyclomat_test
