// Census tests: the whole cyclomat-census program against cyclomat itself,
// records worked out by hand, the mod, failing workers, order and options.
#include <dirent.h>
#include <fcntl.h>
#include <gd.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "census_support.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using nlohmann::json;

std::vector<std::string> examplePatterns() {
  std::vector<std::string> names;
  DIR* dir = opendir(CYCLOMAT_EXAMPLES);
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() > 4 && (name.substr(name.size() - 4) == ".rle" || name.substr(name.size() - 4) == ".lif")) {
      names.push_back(examplePath(name));
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// A picture one cell wider than the grid allows.
std::string tooWidePicture() { return std::string(2001, '*') + "\n"; }

TEST(Census, ReportOfOneFileIsWhatCyclomatPrints) {
  TempDir dir;
  std::vector<std::string> paths = examplePatterns();
  for (const char* name : {"cycle_dead.rle", "cycle_glider.lif", "cycle_b0_cell.rle"}) paths.push_back(fixturePath(name));
  paths.push_back(dir.write("empty.rle", ""));
  paths.push_back(dir.write("wide.lif", tooWidePicture()));
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ProgramResult census = runCensus({"--format", "report", "--quiet", path});
    EXPECT_EQ(census.out, runProgram({path}).out);
    EXPECT_EQ(census.err, "");
    EXPECT_EQ(census.status, 0);
  }
  // A file that cannot be read is reported as cyclomat reports it, and the
  // census says that an input was missing by its status.
  ProgramResult missing = runCensus({"-f", "report", "-q", "-"}, dir.path("absent.rle") + "\n");
  EXPECT_EQ(missing.out, "File not found.\n");
  EXPECT_EQ(missing.status, 1);
}

TEST(Census, SeveralReportsAreHeadedAsHeadDoes) {
  std::string blinker = examplePath("blinker.rle");
  std::string dead = fixturePath("cycle_dead.rle");  // its report has no line end
  std::string glider = fixturePath("cycle_glider.lif");
  ProgramResult r = runCensus({"-f", "report", "-q", blinker, dead, glider});
  EXPECT_EQ(r.out, "==> " + blinker + " <==\n" + kBlinkerReport + "\n==> " + dead + " <==\nPattern is empty\n==> " +
                       glider + " <==\nCannot determine period (maximum: 1200).\n");
  EXPECT_EQ(r.status, 0);
}

// The blinker's record, figure by figure from its report: 4 cells of period
// 2 and 1 of period 1, so rotor 4 of 5 active cells; 3 cells in each phase,
// 4 changing at each step. Its second phase is its first turned a quarter
// (the first of the turns that does it), and upright it is one column of
// value 7.
// The record of a blinker read from `file` into a `width` x `height`
// rectangle, with `warning` (null when empty), worked out by hand.
std::string blinkerRecord(const std::string& file, int width, int height, const std::string& warning) {
  return "{\"file\":\"" + file + "\",\"object\":0,\"x\":0,\"y\":0,\"width\":" + std::to_string(width) +
         ",\"height\":" + std::to_string(height) +
         ",\"cells\":3,\"status\":\"ok\","
         "\"message\":null,\"rule\":\"B3/S23\",\"period\":2,\"mixed\":false,\"max_cell_period\":2,"
         "\"cell_periods\":[{\"period\":2,\"count\":4},{\"period\":1,\"count\":1}],"
         "\"population_min\":3,\"population_max\":3,\"population_avg\":3.0,\"rotor\":4,\"stator\":1,"
         "\"active\":5,\"volatility\":0.8,\"strict_volatility\":0.8,\"heat_min\":4,\"heat_max\":4,"
         "\"heat_avg\":4.0,\"temperature\":0.8,\"rotor_temperature\":1.0,\"box_width\":3,"
         "\"box_height\":3,\"box_area\":9,\"rule_min\":\"B3/S2\",\"rule_max\":\"B345678/S02345678\","
         "\"mod\":1,\"kind\":\"oscillator\",\"transient\":0,\"dx\":0,\"dy\":0,\"speed\":null,"
         "\"direction\":null,\"mod_transform\":\"rot90\",\"int_rule_min\":\"B3i/S2i\","
         "\"int_rule_max\":\"B2-a345678/S01c2345678\",\"apgcode\":\"xp2_7\",\"final_population\":null,"
         "\"emits\":null,\"warning\":" +
         (warning.empty() ? "null" : "\"" + warning + "\"") +
         ",\"name\":null,\"author\":null,\"known\":null,\"known_as\":null,\"known_count\":null,\"file_bytes\":null}\n";
}

TEST(Census, BlinkerRecordIsWorkedOutByHand) {
  std::string path = examplePath("blinker.rle");
  ProgramResult r = runCensus({"-q", path});
  EXPECT_EQ(r.out, blinkerRecord(path, 3, 1, ""));
  EXPECT_EQ(r.status, 0);
}

// The name is the first #N line's text; Life 1.05's bare "#N" (the normal
// rule) names nothing.
TEST(Census, NameIsTheFilesNLine) {
  TempDir dir;
  struct Case {
    std::string path;
    json name;
  };
  const Case kCases[] = {
      {examplePath("beacon.rle"), "Beacon"},
      {examplePath("block.lif"), nullptr},
      {examplePath("blinker.rle"), nullptr},
      {dir.write("two.rle", "#N  First name \r\n#N Second\r\nx = 3, y = 1\r\n3o!\r\n"), "First name"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(jsonLines(runCensus({"-q", c.path}).out).at(0)["name"], c.name);
  }
}

std::string percentText(double fraction) {
  char text[32];
  snprintf(text, sizeof text, "%.2f%%", fraction * 100.0);
  return text;
}

std::string format(const char* pattern, double value) {
  char text[64];
  snprintf(text, sizeof text, pattern, value);
  return text;
}

// cyclomat's report, written again from a record's fields alone.
std::string reportFromRecord(const json& r) {
  std::ostringstream out;
  out << kReportHead;
  int active = r["active"];
  int rotor = r["rotor"];
  for (const json& entry : r["cell_periods"]) {
    int p = entry["period"];
    int count = entry["count"];
    char line[64];
    snprintf(line, sizeof line, "%4d  %6d  %6.2f%%", p, count, count * 100.0 / active);
    out << line;
    if (p > 1) out << format(" %6.2f%%", count * 100.0 / rotor);
    out << "\n";
  }
  out << "period=";
  if (r["mixed"]) {
    out << "MIXED; LCM: " << r["period"] << ", max: " << r["max_cell_period"] << "\n";
  } else {
    out << r["period"] << "\n";
  }
  out << "pop: min=" << r["population_min"] << ", max=" << r["population_max"]
      << ", avg=" << format("%.2f", r["population_avg"]) << " \n";
  out << "active cells: rotor=" << rotor << ", stator=" << r["stator"] << ", total=" << active << "\n";
  out << "volatility=" << percentText(r["volatility"]) << ", strict-volatility=" << percentText(r["strict_volatility"])
      << "\n";
  out << "heat: min=" << r["heat_min"] << ", max=" << r["heat_max"] << ", avg=" << format("%.2f", r["heat_avg"]) << "\n";
  out << "temperature=" << percentText(r["temperature"]) << ", rotor-temperature="
      << (r["rotor_temperature"].is_null() ? "n/a" : percentText(r["rotor_temperature"])) << "\n";
  out << "bounding box: " << r["box_width"] << " x " << r["box_height"] << " = " << r["box_area"] << "\n";
  out << "rule: " << r["rule_min"].get<std::string>();
  if (r["rule_min"] != r["rule_max"]) out << " - " << r["rule_max"].get<std::string>();
  out << "\n";
  return out.str();
}

TEST(Census, RecordFiguresAreTheReportsFigures) {
  std::vector<std::string> paths = examplePatterns();
  paths.push_back(fixturePath("cycle_blinker_and_p3.rle"));
  paths.push_back(fixturePath("census_tumbler.rle"));
  std::vector<std::string> args = {"-q"};
  args.insert(args.end(), paths.begin(), paths.end());
  std::vector<json> records = jsonLines(runCensus(args).out);
  ASSERT_EQ(records.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(records[i]["file"], paths[i]);
    std::string report = runProgram({paths[i]}).out;
    if (records[i]["status"] == "ok") {
      EXPECT_EQ(reportFromRecord(records[i]), report);
      for (const char* ratio : {"volatility", "strict_volatility", "temperature"}) {
        EXPECT_GE(records[i][ratio].get<double>(), 0.0);
        EXPECT_LE(records[i][ratio].get<double>(), 1.0);
      }
    } else {
      // The glider: no period on the grid, so none of the figures that
      // need cell periods; its period is the plane's.
      EXPECT_EQ(records[i]["status"], "no_period");
      EXPECT_EQ(records[i]["message"].get<std::string>() + "\n", report);
      EXPECT_EQ(records[i]["kind"], "spaceship");
      EXPECT_EQ(records[i]["period"], 4);
      for (const char* key : {"mixed", "cell_periods", "rotor", "stator", "active", "volatility", "temperature"}) {
        EXPECT_TRUE(records[i][key].is_null()) << key;
      }
    }
  }
}

struct ModCase {
  const char* path;  // under examples/, or under the fixtures with "fixture:"
  int period;
  bool mixed;
  int mod;
};

// Worked out from each oscillator's phases: the blinker's second phase is its
// first turned a quarter; the beacon's and the pulsar's phases differ in
// population; the tumbler is upside down after half its period; a blinker on
// the pulsar's diagonal is reflected in it after 3 generations, one beside it
// on its middle row never is.
const ModCase kModCases[] = {
    {"block.lif", 1, false, 1},
    {"blinker.rle", 2, false, 1},
    {"beacon.rle", 2, false, 2},
    {"pulsar.rle", 3, false, 3},
    {"fixture:census_tumbler.rle", 14, false, 7},
    {"fixture:census_pulsar_blinker_diagonal.rle", 6, true, 3},
    {"blinker-and-pulsar.rle", 6, true, 6},
};

TEST(Census, ModOfKnownOscillators) {
  for (const ModCase& c : kModCases) {
    SCOPED_TRACE(c.path);
    std::string name = c.path;
    std::string path = name.rfind("fixture:", 0) == 0 ? fixturePath(name.substr(8)) : examplePath(name);
    std::vector<json> records = jsonLines(runCensus({"-q", path}).out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["period"], c.period);
    EXPECT_EQ(records[0]["mixed"], c.mixed);
    EXPECT_EQ(records[0]["mod"], c.mod);
  }
}

struct IdentityCase {
  const char* path;  // under examples/, or under the fixtures with "fixture:"
  const char* kind;
  int period;
  int mod;
  const char* transform;
  const char* apgcode;
  json dx, dy;
  json speed, direction;
  json name;
};

// Every example and two of golly's ships. The codes: the published ones
// (block, beehive, blinker, toad, beacon, pulsar, pentadecathlon, figure
// eight, glider); the Day & Night plus "272" of its plus phase (its square
// "777", its X "525", its ring five wide); HighLife's p10 "9hr" of its first
// phase upside down (that phase's others "ihr", "rhi", "rh9"; phases 1 to 4
// need 4 to 6 characters; 5 to 9 mirror 0 to 4); the blinker and pulsar the
// pulsar's code with the upright blinker right of it in the middle strip,
// six blank columns away ("y27"), the orientation with the blinker on the
// left being 4 characters longer. The ships: the c/3 ship moves up 1 in 3
// generations, the 2c/5 ship 2 in 5, the knightship 1 left and 2 down in 6
// (checked against bgolly, with a block beside each ship as a fixed mark);
// the knightship's code is not checked (null).
const IdentityCase kIdentityCases[] = {
    {"beacon.rle", "oscillator", 2, 2, "identity", "xp2_318c", 0, 0, nullptr, nullptr, "Beacon"},
    {"beehive.lif", "still_life", 1, 1, "identity", "xs6_696", 0, 0, nullptr, nullptr, nullptr},
    {"blinker-and-pulsar.rle", "oscillator", 6, 6, "identity", "xp6_co9nas0san9oczgoldlo0oldlogy27z1047210127401",
     0, 0, nullptr, nullptr, "Blinker and pulsar"},
    {"blinker.rle", "oscillator", 2, 1, "rot90", "xp2_7", 0, 0, nullptr, nullptr, nullptr},
    {"block.lif", "still_life", 1, 1, "identity", "xs4_33", 0, 0, nullptr, nullptr, nullptr},
    {"day-and-night-plus.lif", "oscillator", 4, 4, "identity", "xp4_272", 0, 0, nullptr, nullptr, nullptr},
    {"figure-eight.rle", "oscillator", 8, 8, "identity", "xp8_gk2gb3z11", 0, 0, nullptr, nullptr, "Figure eight"},
    {"glider.lif", "spaceship", 4, 2, "flip_diagonal", "xq4_153", 1, 1, "c/4", "diagonal", nullptr},
    {"highlife-p10.rle", "oscillator", 10, 5, "flip_x", "xp10_9hr", 0, 0, nullptr, nullptr, "HighLife p10"},
    {"pentadecathlon.rle", "oscillator", 15, 15, "identity", "xp15_4r4z4r4", 0, 0, nullptr, nullptr, "Pentadecathlon"},
    {"pulsar.rle", "oscillator", 3, 3, "identity", "xp3_co9nas0san9oczgoldlo0oldlogz1047210127401", 0, 0, nullptr,
     nullptr, "Pulsar"},
    {"toad.rle", "oscillator", 2, 2, "identity", "xp2_7e", 0, 0, nullptr, nullptr, "Toad"},
    {"fixture:ident_c3_spaceship.rle", "spaceship", 3, 3, "identity", "xq3_3u0228mc53bgzof0882d6koq1", 0, -1, "c/3",
     "orthogonal", nullptr},
    {"fixture:ident_2c5_spaceship.rle", "spaceship", 5, 5, "identity",
     "xq5_rhlmggz3gggoar7zxpdm57zwmk8izw1ghe2zwmdb", 0, -2, "2c/5", "orthogonal", nullptr},
    {"fixture:ident_knightship.rle", "spaceship", 6, 6, "identity", nullptr, -1, 2, "(2,1)c/6", "oblique", nullptr},
};

TEST(CensusIdentity, ExamplesAndShips) {
  for (const IdentityCase& c : kIdentityCases) {
    SCOPED_TRACE(c.path);
    std::string name = c.path;
    std::string path = name.rfind("fixture:", 0) == 0 ? fixturePath(name.substr(8)) : examplePath(name);
    json r = jsonLines(runCensus({"-q", path}).out).at(0);
    EXPECT_EQ(r["kind"], c.kind);
    EXPECT_EQ(r["transient"], 0);
    EXPECT_EQ(r["period"], c.period);
    EXPECT_EQ(r["mod"], c.mod);
    EXPECT_EQ(r["mod_transform"], c.transform);
    if (c.apgcode != nullptr) {
      EXPECT_EQ(r["apgcode"], c.apgcode);
    }
    EXPECT_EQ(r["dx"], c.dx);
    EXPECT_EQ(r["dy"], c.dy);
    EXPECT_EQ(r["speed"], c.speed);
    EXPECT_EQ(r["direction"], c.direction);
    EXPECT_TRUE(r["warning"].is_null());
    EXPECT_EQ(r["name"], c.name);
  }
}

// What each kind sets: diehard dies in generation 130 and has no other
// figure; with --generations 100 it is unknown; an object of a rule with
// birth on 0 neighbours is not run.
TEST(CensusIdentity, FieldsOfEachKind) {
  TempDir dir;
  std::string diehard = dir.write("diehard.rle", "x = 8, y = 3\n6bo$2o$bo3b3o!\n");
  json dies = jsonLines(runCensus({"-q", diehard}).out).at(0);
  EXPECT_EQ(dies["kind"], "dies");
  EXPECT_EQ(dies["transient"], 130);
  for (const char* key : {"period", "mod", "dx", "dy", "speed", "apgcode", "population_min", "heat_avg", "box_area"}) {
    EXPECT_TRUE(dies[key].is_null()) << key;
  }
  json early = jsonLines(runCensus({"-q", "--generations", "100", diehard}).out).at(0);
  EXPECT_EQ(early["kind"], "unknown");
  EXPECT_TRUE(early["transient"].is_null());
  json b0 = jsonLines(runCensus({"-q", fixturePath("cycle_b0_cell.rle")}).out).at(0);
  EXPECT_TRUE(b0["kind"].is_null());
  EXPECT_TRUE(b0["apgcode"].is_null());
}

// A rule the census does not read, state letters, or a bounded grid's rule
// say so, an error record too; a collection's objects carry its file's
// warning. The figures are the reader's, and no object of a rule read as
// another is run on the plane.
TEST(CensusIdentity, WarningsOfRulesAndStates) {
  TempDir dir;
  struct Case {
    std::string path;
    bool split;
    const char* warning;  // null for none
    bool identified;
    const char* status;
  };
  const Case kCases[] = {
      // A domino is a still life of B2-a/S12, not of B2/S12.
      {dir.write("hensel.rle", "x = 2, y = 1, rule = B2-a/S12\n2o!\n"), false, nullptr, true, "ok"},
      {dir.write("states.rle", "x = 5, y = 1, rule = B3/S23\n3oCA!\n"), false,
       "The pattern has cells in states A to X, which are read as dead.", true, "ok"},
      {dir.write("torus.rle", "x = 3, y = 1, rule = B3/S23:T20,20\n3o4b3o!\n"), true,
       "The rule B3/S23:T20,20 was written for a bounded grid; the pattern was analysed on the census's own grid "
       "and on the unbounded plane.",
       true, "ok"},
      {dir.write("ltl.rle", "x = 3, y = 1, rule = R1,C0,M1,S2..3,B3..3,NM\n3o!\n"), false,
       "The rule R1,C0,M1,S2..3,B3..3,NM is not a B/S rule; it was read as B3/S0123.", false, "no_period"},
      // Generations, in state letters.
      {dir.write("letters.rle", "x = 3, y = 1, rule = 345/2/4\n3A!\n"), false,
       "The pattern has cells in states A to X, which are read as dead.", false, "error"},
      {dir.write("letters-split.rle", "x = 3, y = 1, rule = 345/2/4\n3A!\n"), true,
       "The pattern has cells in states A to X, which are read as dead.", false, "error"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> args = {"-q", c.path};
    if (c.split) args.insert(args.begin(), "--split");
    for (const json& r : jsonLines(runCensus(args).out)) {
      EXPECT_EQ(r["warning"], c.warning == nullptr ? json(nullptr) : json(c.warning));
      EXPECT_EQ(r["kind"].is_null(), !c.identified);
      EXPECT_EQ(r["status"], c.status);
    }
  }
}

// ---------------------------------------------------------------------------
// Reading: what the census makes of files that other readers read otherwise

constexpr char kPlacedWarning[] =
    "The blocks are laid where their #P lines say; cyclomat reads them stacked, one below another.";

std::string countWarning(int line) {
  return "A run count at the end of line " + std::to_string(line) +
         " is read as 1; other readers carry it to the next line.";
}

// A count at a line end starts again at 1, as cyclomat reads it; the record
// says that other readers carry it over, with --split too.
TEST(CensusReading, RunCountAtALineEndIsReadAsCyclomatReadsIt) {
  TempDir dir;
  std::string written = dir.write("short-lines.rle", "#C by another tool\r\nx = 13, y = 1\r\n1\r\n3o!\r\n");
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "--split" : "whole");
    std::vector<std::string> args = {"-q", written};
    if (split) args.insert(args.begin(), "--split");
    EXPECT_EQ(runCensus(args).out, blinkerRecord(written, 3, 1, countWarning(3)));
  }
  // Other readers see 3 and 12 cells in a row.
  const struct {
    std::string path;
    int cells;
  } kCases[] = {
      {dir.write("three.rle", "x = 3, y = 1\n3\no!\n"), 1},
      {dir.write("twelve.rle", "x = 12, y = 1\n1\n2o!\n"), 2},
  };
  for (const auto& c : kCases) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(c.path + (split ? " --split" : ""));
      std::vector<std::string> args = {"-q", c.path};
      if (split) args.insert(args.begin(), "--split");
      json r = jsonLines(runCensus(args).out).at(0);
      EXPECT_EQ(r["cells"], c.cells);
      EXPECT_EQ(r["width"], c.cells);
      EXPECT_EQ(r["kind"], "dies");
      EXPECT_EQ(r["warning"], countWarning(2));
    }
  }
}

// Run-length data without its '!' ends its last row as '!' would.
TEST(CensusReading, RunLengthWithoutItsEndHasItsLastRow) {
  TempDir dir;
  std::string row = dir.write("row.rle", "x = 3, y = 1\n3o\n");
  std::string column = dir.write("column.rle", "x = 2, y = 3\nbo$bo$bo\n");
  EXPECT_EQ(runCensus({"-q", row}).out, blinkerRecord(row, 3, 1, ""));
  EXPECT_EQ(runCensus({"-q", column}).out, blinkerRecord(column, 2, 3, ""));
}

// "#P x y" lines place Life 1.05 blocks in both readings of the census;
// cyclomat still reads them one below another.
TEST(CensusReading, LifeBlocksAreWhereTheirLinesPlaceThem) {
  TempDir dir;
  std::string two = dir.write("two-blocks.lif", "#Life 1.05\n#P 0 0\n**\n**\n#P 12 0\n**\n**\n");
  json whole = jsonLines(runCensus({"-q", two}).out).at(0);
  EXPECT_EQ(whole["width"], 14);
  EXPECT_EQ(whole["height"], 2);
  EXPECT_EQ(whole["cells"], 8);
  EXPECT_EQ(whole["kind"], "still_life");
  EXPECT_EQ(whole["apgcode"], "xs8_33y633");
  EXPECT_EQ(whole["warning"], kPlacedWarning);
  std::vector<json> parted = jsonLines(runCensus({"-q", "--split", two}).out);
  ASSERT_EQ(parted.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(parted[k]["x"], 12 * k);
    EXPECT_EQ(parted[k]["y"], 0);
    EXPECT_EQ(parted[k]["cells"], 4);
    EXPECT_EQ(parted[k]["apgcode"], "xs4_33");
    EXPECT_EQ(parted[k]["warning"], kPlacedWarning);
  }
  EXPECT_EQ(runProgram({two}).out, runProgram({dir.write("stacked.lif", "**\n**\n**\n**\n")}).out);

  // 34 blocks parted by blank lines, as golly reads them: 4060 cells in 749 x 338.
  const std::string breeder = "/usr/share/golly/Patterns/Life/Breeders/breeder.lif";
  if (access(breeder.c_str(), R_OK) != 0) GTEST_SKIP() << "golly's patterns are not installed";
  json grown = jsonLines(runCensus({"-q", breeder}).out).at(0);
  EXPECT_EQ(grown["width"], 749);
  EXPECT_EQ(grown["height"], 338);
  EXPECT_EQ(grown["cells"], 4060);
  long cells = 0;
  for (const json& r : jsonLines(runCensus({"-q", "--split", breeder}).out)) cells += r["cells"].get<long>();
  EXPECT_EQ(cells, 4060);
}

// A gun and an anti-gun of Day & Night: on the grid the rockets that the
// anti-gun lets through die at the border, on the plane they fly away.
TEST(CensusIdentity, PlaneCycleUnlikeTheGrids) {
  const std::string path = "/usr/share/golly/Patterns/Life-Like/Day-and-Night-gun-and-antigun.rle";
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "golly's patterns are not installed";
  json r = jsonLines(runCensus({"-q", path}).out).at(0);
  EXPECT_EQ(r["status"], "ok");
  EXPECT_EQ(r["period"], 800);
  EXPECT_EQ(r["kind"], "unknown");
  EXPECT_EQ(r["warning"],
            "On the unbounded plane it has no cycle within 1200 generations; the figures are those of the bounded "
            "grid (period 800).");
}

// The Gosper glider gun, in the phase with no glider near it.
const char* const kGosperGun =
    "x = 36, y = 9, rule = B3/S23\n24bo$22bobo$12b2o6b2o12b2o$11bo3bo4b2o12b2o$2o8bo5bo3b2o$2o8bo3bob2o4bobo$"
    "10bo5bo7bo$11bo3bo$12b2o!\n";

// The closing line counts the records by kind and their distinct codes.

TEST(CensusIdentity, ClosingLineCountsKinds) {
  TempDir dir;
  std::string blinker = readFile(examplePath("blinker.rle"));
  dir.write("a.rle", blinker);
  dir.write("b.rle", blinker);
  dir.write("c.rle", "x = 8, y = 3\n6bo$2o$bo3b3o!\n");
  dir.write("d.rle", "");
  dir.write("e.lif", ".*.\n..*\n***\n");
  dir.write("f.rle", kGosperGun);
  ProgramResult r = runCensus({dir.root});
  // The gun's code needs more generations than the default.
  EXPECT_EQ(r.err.substr(0, r.err.find(" in ")),
            "cyclomat-census: 6 records: 0 still lifes, 2 oscillators, 1 spaceship, 0 settle, 1 dies, 1 gun, "
            "0 puffers, 0 rakes, 0 unknown, 1 error; 2 distinct apgcodes; 6 files");
}

// Guns and rakes, their periods and ships checked against bgolly (the
// population grows by one ship each period from the transient on): the
// Gosper gun, its code needing 4800 + 60 generations after it; golly's p52
// glider gun and p165 MWSS gun; the Gosper gun with an eater in its stream
// repeats every 30 generations from 59 (bgolly: generations 59, 89 and 119
// are equal); golly's p270 rake, its box 22 or 23 cells taller each period
// as its c/3 engine outruns its c/4 gliders; the 10-cell block-laying
// switch engine, a puffer whose front repeats every 96 generations 8 cells
// up and left and whose blocks every 288 (a plain simulation), with its
// published code (its transient not checked: -1).
TEST(CensusIdentity, GunsPuffersRakesAndTheirShips) {
  TempDir dir;
  const std::string gosper = dir.write("gosper.rle", kGosperGun);
  const std::string switchEngine =
      dir.write("switch.rle", "x = 8, y = 6, rule = B3/S23\n6bob$4bob2o$4bobob$4bo3b$2bo5b$obo!\n");
  const std::string eaten = dir.write(
      "eaten.rle",
      "x = 44, y = 30, rule = B3/S23\n24bo$22bobo$12b2o6b2o12b2o$11bo3bo4b2o12b2o$2o8bo5bo3b2o$2o8bo3bob2o4bobo$"
      "10bo5bo7bo$11bo3bo$12b2o18$40b2o$40bobo$42bo$42b2o!\n");
  const std::string guns = "/usr/share/golly/Patterns/Life/Guns/";
  struct Case {
    std::string path;
    const char* generations;
    const char* kind;
    int transient;
    int period;
    const char* apgcode;  // null: none
    const char* ship;     // null: no ships emitted
    const char* speed;
    const char* direction;
    const char* engineSpeed;  // a rake's or a puffer's
  };
  const Case kCases[] = {
      {gosper, "6000", "gun", 0, 30, "yl30_1_5_74055a5f5e513fd2e62fb8d6117d3f03", "xq4_153", "c/4", "diagonal",
       nullptr},
      {gosper, "1200", "gun", 0, 30, nullptr, "xq4_153", "c/4", "diagonal", nullptr},
      {guns + "period-52-glider-gun.rle", "1200", "gun", 0, 52, nullptr, "xq4_153", "c/4", "diagonal", nullptr},
      {guns + "gun-p165mwss.rle", "1200", "gun", 0, 165, nullptr, "xq4_27dee6", "c/2", "orthogonal", nullptr},
      {eaten, "1200", "settles", 59, 30, "", nullptr, nullptr, nullptr, nullptr},
      {"/usr/share/golly/Patterns/Life/Rakes/p270-frothing-puffer-rake.rle", "1200", "rake", 0, 270, nullptr,
       "xq4_153", "c/4", "diagonal", "c/3"},
      {switchEngine, "10000", "puffer", -1, 288, "yl144_1_16_afb5f3db909e60548f086e22ee3353ac", "", nullptr,
       nullptr, "c/12"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path + " " + c.generations);
    if (access(c.path.c_str(), R_OK) != 0) continue;  // golly's patterns are not installed
    json r = jsonLines(runCensus({"-q", "-g", c.generations, c.path}).out).at(0);
    EXPECT_EQ(r["kind"], c.kind);
    if (c.transient >= 0) {
      EXPECT_EQ(r["transient"], c.transient);
    }
    EXPECT_EQ(r["period"], c.period);
    if (c.engineSpeed != nullptr) {
      EXPECT_EQ(r["speed"], c.engineSpeed);
      EXPECT_EQ(r["direction"], std::string(c.engineSpeed) == "c/12" ? "diagonal" : "orthogonal");
    }
    if (c.apgcode == nullptr) {
      EXPECT_TRUE(r["apgcode"].is_null());
    } else if (*c.apgcode != 0) {
      EXPECT_EQ(r["apgcode"], c.apgcode);
    }
    if (c.ship == nullptr) {
      EXPECT_TRUE(r["emits"].is_null());
      continue;
    }
    if (*c.ship == 0) {  // a puffer's debris is not listed
      EXPECT_EQ(r["emits"], json::array());
      continue;
    }
    ASSERT_EQ(r["emits"].size(), 1u);
    EXPECT_EQ(r["emits"][0]["apgcode"], c.ship);
    EXPECT_EQ(r["emits"][0]["speed"], c.speed);
    EXPECT_EQ(r["emits"][0]["direction"], c.direction);
    EXPECT_EQ(r["emits"][0]["count"], 1);
  }
}

// Golly's puffer train, whose debris settles some 1600 generations behind
// its c/2 engine against what settled before, batch against batch: bgolly's
// generation 6692 is 6272 moved 210 cells on, cell for cell, and 6482 is
// not 6272 moved 105, so its period is 420; its code from bgolly's
// populations. On its own: the least generation it is proven from takes
// long to find.
TEST(CensusIdentity, PufferWhoseDebrisSettlesAgainstOlderDebris) {
  const std::string path = "/usr/share/golly/Patterns/Life/Puffers/puffer-train.rle";
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "golly's patterns are not installed";
#ifdef __SANITIZE_ADDRESS__
  // A minute and a half optimised; many times that under the sanitizers.
  GTEST_SKIP() << "too slow under the sanitizers; the optimised suite runs it";
#endif
  json r = jsonLines(runCensus({"-q", "-g", "12000", path}).out).at(0);
  EXPECT_EQ(r["kind"], "puffer");
  EXPECT_EQ(r["period"], 420);
  EXPECT_EQ(std::abs(r["dx"].get<int>()) + std::abs(r["dy"].get<int>()), 210);
  EXPECT_EQ(r["speed"], "c/2");
  EXPECT_EQ(r["direction"], "orthogonal");
  EXPECT_EQ(r["apgcode"], "yl210_1_660_39a65dc046082fa7e3a9dc23d9fc4b15");
  EXPECT_EQ(r["emits"], json::array());
}

// A named pipe with no writer: cyclomat, and so a worker, waits on it forever.
std::string makeFifo(const TempDir& dir, const std::string& name) {
  std::string path = dir.path(name);
  mkfifo(path.c_str(), 0600);
  return path;
}

// Opening the pipe's other end lets whatever waits on it go on, so that no
// process of the test is left waiting, whatever happened.
void releaseFifo(const std::string& fifo) {
  int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  if (fd >= 0) close(fd);
}

TEST(Census, HangingWorkerCostsOneRecord) {
  TempDir dir;
  std::string fifo = makeFifo(dir, "hang.rle");
  std::string blinker = examplePath("blinker.rle");
  ProgramResult r = runCensus({"-q", "-j", "2", "--timeout", "0.3", blinker, fifo, blinker});
  releaseFifo(fifo);
  std::vector<json> records = jsonLines(r.out);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["status"], "ok");
  EXPECT_EQ(records[1]["file"], fifo);
  EXPECT_EQ(records[1]["status"], "error");
  EXPECT_EQ(records[1]["message"], "Timed out after 0.3 seconds.");
  EXPECT_EQ(records[2]["status"], "ok");
  EXPECT_EQ(r.status, 1);
}

// A FIFO is read once its writer comes, in both readings, and a pipe to its
// end; neither is trusted for a size. Each run is bounded by `timeout`.
TEST(CensusReading, PipesAndFifosAreReadToTheirEnd) {
  TempDir dir;
  std::string blinker = examplePath("blinker.rle");
  std::string fifo = makeFifo(dir, "fed.rle");
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "--split" : "whole");
    std::vector<std::string> args = {"-q", "-t", "60", fifo};
    if (split) args.insert(args.begin(), "--split");
    std::thread writer = feedFifo(fifo, readFile(blinker));
    ProgramResult r = runCensus(args);
    writer.join();
    EXPECT_EQ(r.out, blinkerRecord(fifo, 3, 1, ""));
  }
  RunOptions options;
  ProgramResult substituted = runExecutable(
      "/bin/bash", {"-c", "timeout 60 " CYCLOMAT_CENSUS_EXE " -q <(cat '" + blinker + "')"}, options);
  std::vector<json> records = jsonLines(substituted.out);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(substituted.out, blinkerRecord(records[0]["file"].get<std::string>(), 3, 1, ""));
  // A worker reads the census's own standard input.
  for (const char* split : {"", "--split "}) {
    SCOPED_TRACE(split);
    std::string command = "cat '" + blinker + "' | timeout 60 " CYCLOMAT_CENSUS_EXE " -q " + split + "/dev/stdin";
    EXPECT_EQ(runExecutable("/bin/sh", {"-c", command}, options).out, blinkerRecord("/dev/stdin", 3, 1, ""));
  }
}

// The worker of the census `parent`, once it has one (within a minute, for
// slow sanitizer builds on a busy machine).
pid_t waitForWorker(pid_t parent) {
  for (int attempt = 0; attempt < 6000; ++attempt) {
    std::vector<pid_t> workers = childProcesses(parent);
    if (!workers.empty()) return workers[0];
    usleep(10000);
  }
  return -1;
}

TEST(Census, CrashingWorkerCostsOneRecord) {
  TempDir dir;
  std::string fifo = makeFifo(dir, "crash.rle");
  std::string blinker = examplePath("blinker.rle");
  std::string outPath = dir.path("out.jsonl");
  pid_t census = fork();
  if (census == 0) {
    // Standard error to nowhere: no pipe of the test runner stays open.
    if (freopen(outPath.c_str(), "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
    execl(CYCLOMAT_CENSUS_EXE, "cyclomat-census", "-q", "-j", "1", "--timeout", "120", fifo.c_str(), blinker.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_t worker = waitForWorker(census);
  if (worker > 0) {
    usleep(100000);  // by now it waits for the pipe's writer; before, it dies all the same
    // An abort, as a failed check makes: the sanitizers' builds catch SIGSEGV themselves.
    kill(worker, SIGABRT);
  } else {
    kill(census, SIGKILL);
  }
  releaseFifo(fifo);
  int status = 0;
  waitpid(census, &status, 0);
  ASSERT_GT(worker, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::vector<json> records = jsonLines(readFile(outPath));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["status"], "error");
  EXPECT_EQ(records[0]["message"], "Worker ended by signal 6 (Aborted).");
  EXPECT_EQ(records[1]["status"], "ok");
  EXPECT_EQ(records[1]["file"], blinker);
}

// A soup of about 600 x 600 cells that runs the whole search (tens of
// milliseconds), so that the small files after it finish first.
std::string slowSoup() {
  std::string text = "x = 0, y = 0\n";
  uint32_t seed = 12345;
  for (int row = 0; row < 600; ++row) {
    for (int column = 0; column < 600; ++column) {
      seed = seed * 1103515245u + 12345u;
      text += (seed >> 16) & 1 ? 'o' : 'b';
      if (column % 60 == 59) text += '\n';
    }
    text += "$\n";
  }
  return text + "!\n";
}

TEST(Census, RecordsComeInInputOrderWhateverFinishesFirst) {
  TempDir dir;
  std::vector<std::string> expected = {dir.write("a-soup.rle", slowSoup())};
  std::string blinker = readFile(examplePath("blinker.rle"));
  for (int i = 0; i < 24; ++i) {
    char name[32];
    snprintf(name, sizeof name, "b%02d.rle", i);
    expected.push_back(dir.write(name, blinker));
  }
  std::vector<json> records = jsonLines(runCensus({"-q", "-j", "4", dir.root}).out);
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(records[i]["file"], expected[i]);
  EXPECT_EQ(records[0]["status"], "no_period");
}

TEST(Census, FoldersAreWalkedForPatternFilesInPathOrder) {
  TempDir dir;
  mkdir(dir.path("b").c_str(), 0700);
  mkdir(dir.path("b/c").c_str(), 0700);
  std::string blinker = readFile(examplePath("blinker.rle"));
  std::string first = dir.write("a.LIF", "***\n");
  std::string nested = dir.write("b/c/d.cells", "***\n");
  std::string second = dir.write("b/e.Rle", blinker);
  std::string third = dir.write("b.life", "***\n");
  dir.write("notes.txt", "***\n");
  dir.write("b/readme", "***\n");
  std::string named = dir.write("named.txt", blinker);  // named on the command line: taken
  ProgramResult r = runCensus({"-q", dir.root, "-"}, named + "\n\n" + examplePath("block.lif") + "\n");
  std::vector<std::string> files;
  for (const json& record : jsonLines(r.out)) files.push_back(record["file"]);
  // Sorted as byte strings, so "b.life" comes before "b/...".
  EXPECT_EQ(files, (std::vector<std::string>{first, third, nested, second, named, examplePath("block.lif")}));
  EXPECT_EQ(r.status, 0);
}

TEST(Census, MapsAreCyclomatsPicturesOneNamePerFile) {
  TempDir dir;
  mkdir(dir.path("one").c_str(), 0700);
  mkdir(dir.path("two").c_str(), 0700);
  std::string first = dir.write("one/osc.rle", readFile(examplePath("blinker.rle")));
  std::string second = dir.write("two/osc.rle", readFile(examplePath("pulsar.rle")));
  ProgramResult r = runCensus({"-q", "--maps", dir.path("maps/new"), first, second});
  EXPECT_EQ(r.status, 0);
  runProgram({first, dir.path("first.png")});
  runProgram({second, dir.path("second.png")});
  EXPECT_EQ(readFile(dir.path("maps/new/osc.png")), readFile(dir.path("first.png")));
  EXPECT_EQ(readFile(dir.path("maps/new/osc~2.png")), readFile(dir.path("second.png")));
}

TEST(Census, CsvQuotesTextAndJoinsCellPeriods) {
  TempDir dir;
  std::string name = dir.write("a,\"b\".rle", readFile(examplePath("blinker.rle")));
  ProgramResult r = runCensus({"-q", "-f", "csv", name, fixturePath("cycle_glider.lif")});
  std::string quoted = "\"" + dir.root + "/a,\"\"b\"\".rle\"";
  EXPECT_EQ(r.out,
            "file,object,x,y,width,height,cells,status,message,rule,period,mixed,max_cell_period,cell_periods,"
            "population_min,population_max,population_avg,rotor,stator,active,volatility,strict_volatility,"
            "heat_min,heat_max,heat_avg,temperature,rotor_temperature,box_width,box_height,box_area,rule_min,"
            "rule_max,mod,kind,transient,dx,dy,speed,direction,mod_transform,int_rule_min,int_rule_max,apgcode,"
            "final_population,emits,warning,name,author,known,known_as,known_count,file_bytes\n" +
                quoted +
                ",0,0,0,3,1,3,ok,,B3/S23,2,false,2,2:4 1:1,3,3,3.0,4,1,5,0.8,0.8,4,4,4.0,0.8,1.0,3,3,9,B3/S2,"
                "B345678/S02345678,1,oscillator,0,0,0,,,rot90,B3i/S2i,B2-a345678/S01c2345678,xp2_7,,,,,,,,,\n" +
                fixturePath("cycle_glider.lif") +
                ",0,0,0,3,3,5,no_period,Cannot determine period (maximum: 1200).,B3/S23,4,,,,5,5,5.0,,,,,,4,4,4.0,,,3,3,9,B3/S23,B3678/S0235678,2,spaceship,0,1,1,c/4,"
                "diagonal,flip_diagonal,B3aijn/S2ae3jnr,B2ikn34-r5-n678/S0234-k5678,xq4_153,,,,,,,,,\n");
}

// A name that a spreadsheet would run as a formula is quoted after an
// apostrophe; numbers that begin with a minus sign stay numbers. The glider
// flies north-west: the figures of cycle_glider.lif's, dx and dy negated.
TEST(Census, CsvQuotesFormulasButNotNegativeNumbers) {
  TempDir dir;
  std::string path = dir.write("nw.rle", "#N =HYPERLINK(\"http://x\",\"y\")\nx = 3, y = 3, rule = B3/S23\n3o$o$bo!\n");
  std::string csv = runCensus({"-q", "-f", "csv", path}).out;
  EXPECT_EQ(csv.substr(csv.find('\n') + 1),
            path + ",0,0,0,3,3,5,no_period,Cannot determine period (maximum: 1200).,B3/S23,4,,,,5,5,5.0,,,,,,4,4,"
                   "4.0,,,3,3,9,B3/S23,B3678/S0235678,2,spaceship,0,-1,-1,c/4,diagonal,flip_diagonal,"
                   "B3aijn/S2ae3jnr,B2ikn34-r5-n678/S0234-k5678,xq4_153,,,,"
                   "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",,,,,\n");
}

// The R-pentomino settles at 1103 with 116 cells, 6 gliders flying off
// (checked against bgolly): the ships are a list in JSON and its JSON text
// in CSV.
TEST(Census, SettlingWithShipsListsThem) {
  TempDir dir;
  std::string name = dir.write("r.rle", "x = 3, y = 3, rule = B3/S23\nb2o$2ob$bo!\n");
  ProgramResult jsonl = runCensus({"-q", name});
  nlohmann::ordered_json record = nlohmann::ordered_json::parse(jsonl.out);
  EXPECT_EQ(record["kind"], "settles");
  EXPECT_EQ(record["transient"], 1103);
  EXPECT_EQ(record["period"], 2);
  EXPECT_EQ(record["final_population"], 116);
  EXPECT_EQ(record["emits"].dump(), "[{\"apgcode\":\"xq4_153\",\"speed\":\"c/4\",\"direction\":\"diagonal\",\"count\":6}]");
  ProgramResult csv = runCensus({"-q", "-f", "csv", name});
  EXPECT_NE(csv.out.find(",116,\"[{\"\"apgcode\"\":\"\"xq4_153\"\",\"\"speed\"\":\"\"c/4\"\",\"\"direction\"\":"
                         "\"\"diagonal\"\",\"\"count\"\":6}]\","),
            std::string::npos);
}

// A name that is not UTF-8 is written the same way in JSON and CSV, its
// stray byte as U+FFFD, and its bytes are kept in hex beside it.
TEST(Census, NameThatIsNotUtf8KeepsItsBytes) {
  TempDir dir;
  std::string path = dir.write("a\xff.rle", readFile(examplePath("blinker.rle")));
  std::string shown = dir.root + "/a\xef\xbf\xbd.rle";
  std::string hex;
  for (unsigned char c : path) {
    char digits[3];
    snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  EXPECT_EQ(hex.substr(hex.size() - 12), "61ff2e726c65");  // "a", 0xff, ".rle"
  json record = jsonLines(runCensus({"-q", path}).out).at(0);
  EXPECT_EQ(record["file"], shown);
  EXPECT_EQ(record["file_bytes"], hex);
  std::string csv = runCensus({"-q", "-f", "csv", path}).out;
  std::string row = csv.substr(csv.find('\n') + 1);
  EXPECT_EQ(row.substr(0, row.find(',')), shown);
  EXPECT_EQ(row.substr(row.rfind(',') + 1), hex + "\n");
}

// The objects of the hand-made collection, by the cells they hold: those of
// one known oscillator get that oscillator's record from a file of its own.
TEST(CensusSplit, EachObjectIsRecordedAsAFileOfItsOwn) {
  TempDir dir;
  std::string collection = fixturePath("split_collection.rle");
  ProgramResult r = runCensus({"-q", "--split", "--maps", dir.path("maps"), collection});
  EXPECT_EQ(r.status, 0);
  std::vector<json> records = jsonLines(r.out);
  ASSERT_EQ(records.size(), 9u);
  struct Alone {
    size_t object;
    std::string file;  // a file holding just the object's cells, in the same phase
  };
  const Alone kAlone[] = {
      {0, examplePath("blinker.rle")},
      {1, examplePath("toad.rle")},
      {4, dir.write("upright.lif", "*\n*\n*\n")},
      {5, examplePath("blinker.rle")},
      {7, examplePath("block.lif")},
  };
  for (const Alone& a : kAlone) {
    SCOPED_TRACE(a.object);
    json alone = jsonLines(runCensus({"-q", a.file}).out).at(0);
    json record = records[a.object];
    EXPECT_EQ(record["object"], a.object);
    EXPECT_EQ(record["file"], collection);
    // An object of a split file has no name of its own.
    EXPECT_TRUE(record["name"].is_null());
    for (const char* key : {"file", "object", "x", "y", "name"}) {
      record.erase(key);
      alone.erase(key);
    }
    EXPECT_EQ(record, alone);
  }
  // The glider that hits the block, and the one that flies away.
  for (size_t object : {2u, 8u}) {
    EXPECT_EQ(records[object]["status"], "no_period");
    EXPECT_EQ(records[object]["message"], "Cannot determine period (maximum: 1200).");
  }
  EXPECT_EQ(records[8]["x"], 46);
  EXPECT_EQ(records[8]["y"], 46);
  // One picture per object with a period, named by its number.
  EXPECT_EQ(readFile(dir.path("maps/split_collection-5.png")), readFile(dir.path("maps/split_collection-0.png")));
  runProgram({examplePath("blinker.rle"), dir.path("blinker.png")});
  EXPECT_EQ(readFile(dir.path("maps/split_collection-0.png")), readFile(dir.path("blinker.png")));
  struct stat status;
  EXPECT_NE(stat(dir.path("maps/split_collection-2.png").c_str(), &status), 0);
}

TEST(CensusSplit, ReportsAreHeadedByObject) {
  TempDir dir;
  std::string two = dir.write("two.rle", "x = 0, y = 0\n3o10b2o$13b2o!\n");
  ProgramResult r = runCensus({"-q", "--split", "-f", "report", two});
  EXPECT_EQ(r.out, "==> " + two + " (object 0) <==\n" + kBlinkerReport + "\n==> " + two + " (object 1) <==\n" +
                       runProgram({examplePath("block.lif")}).out);
}

// Files that are not split: each gives one error record, with cyclomat's
// message or the plain reason.
TEST(CensusSplit, UnsplittableFilesGiveOneErrorRecord) {
  TempDir dir;
  struct Case {
    std::string path;
    const char* message;
    int status;
  };
  const Case kCases[] = {
      {dir.path("absent.rle"), "File not found.", 1},
      {dir.write("empty.rle", ""), "Pattern is empty.", 0},
      {dir.write("dead.rle", "x = 3, y = 1\n3b!\n"), "Pattern is empty", 0},
      {dir.write("b0.rle", "x = 3, y = 1, rule = B013/S23\n3o!\n"),
       "Can't split a pattern whose rule has birth on 0 neighbours (B0): every cell of the plane meets every "
       "other.",
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    ProgramResult r = runCensus({"-q", "--split", "-"}, c.path + "\n");
    std::vector<json> records = jsonLines(r.out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["status"], "error");
    EXPECT_EQ(records[0]["object"], 0);
    EXPECT_EQ(records[0]["message"], c.message);
    EXPECT_EQ(r.status, c.status);
  }
}

// Two gliders head for each other along a diagonal, 37 cells apart: the gap
// closes half a cell a generation, so they meet after about 70 generations
// and nothing is left. Run for only 60, the split never sees them meet.
TEST(CensusSplit, GenerationsAreTheSplitsHorizonToo) {
  TempDir dir;
  std::string path = dir.write("collide.rle", "x = 41, y = 41\nbo$2bo$3o36$38b3o$38bo$39bo!\n");
  std::vector<json> whole = jsonLines(runCensus({"-q", "--split", path}).out);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0]["kind"], "dies");
  std::vector<json> parted = jsonLines(runCensus({"-q", "--split", "--generations", "60", path}).out);
  ASSERT_EQ(parted.size(), 2u);
  for (const json& r : parted) {
    EXPECT_EQ(r["kind"], "spaceship");
    EXPECT_EQ(r["speed"], "c/4");
  }
}

// A methuselah of two pieces whose box keeps growing (as bgolly shows): the
// split gives it up and its record's warning says why.
TEST(CensusSplit, AnObjectNotPartedSaysWhy) {
  TempDir dir;
  std::string path = dir.write("ark.rle", "x = 32, y = 29\n27bo$28bo$29bo$28bo$27bo$29b3o20$2o$2bo$2bo$3b4o!\n");
  std::vector<json> records = jsonLines(runCensus({"-q", "--split", path}).out);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["cells"], 16);
  EXPECT_EQ(records[0]["warning"], "The split did not part this object, which kept growing over the generations run.");
}

std::string decodeBase64(const std::string& text) {
  const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  int bits = 0;
  unsigned value = 0;  // the bits not yet taken, at most 14 of them
  for (char c : text) {
    size_t digit = kAlphabet.find(c);
    if (digit == std::string::npos) break;  // '=' padding ends it
    value = (value << 6 | static_cast<unsigned>(digit)) & 0x3fffu;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return bytes;
}

// The page's pictures are the maps that --maps writes, byte for byte, in
// record order.
// The page's maps hold one pixel per cell: each has the colour of that cell's
// square in the map that --maps writes (its top left pixel, clear of the
// generation-0 mark).
TEST(CensusPage, MapsHaveTheColoursOfTheWrittenMaps) {
  TempDir dir;
  std::string blinker = examplePath("blinker.rle");
  std::string pulsar = examplePath("pulsar.rle");
  ProgramResult r = runCensus({"-q", "-f", "html", "--maps", dir.path("maps"), blinker, pulsar});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> pictures;
  const std::string kPrefix = "data:image/png;base64,";
  for (size_t at = r.out.find(kPrefix); at != std::string::npos; at = r.out.find(kPrefix, at + 1)) {
    size_t start = at + kPrefix.size();
    pictures.push_back(decodeBase64(r.out.substr(start, r.out.find_first_of("\"' )", start) - start)));
  }
  ASSERT_EQ(pictures.size(), 2u);
  const std::string written[] = {readFile(dir.path("maps/blinker.png")), readFile(dir.path("maps/pulsar.png"))};
  for (int i = 0; i < 2; ++i) {
    gdImagePtr cells = gdImageCreateFromPngPtr(static_cast<int>(pictures[i].size()), &pictures[i][0]);
    gdImagePtr map = gdImageCreateFromPngPtr(static_cast<int>(written[i].size()), const_cast<char*>(written[i].data()));
    ASSERT_TRUE(cells != nullptr && map != nullptr);
    const int scale = gdImageSX(map) / gdImageSX(cells);
    EXPECT_EQ(gdImageSX(cells) * scale, gdImageSX(map));
    EXPECT_EQ(gdImageSY(cells) * scale, gdImageSY(map));
    int differing = 0;
    for (int y = 0; y < gdImageSY(cells); ++y) {
      for (int x = 0; x < gdImageSX(cells); ++x) {
        int a = gdImageGetTrueColorPixel(cells, x, y);
        int b = gdImageGetTrueColorPixel(map, x * scale, y * scale);
        if ((a & 0xffffff) != (b & 0xffffff)) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
    gdImageDestroy(cells);
    gdImageDestroy(map);
  }
}

struct UsageCase {
  std::vector<std::string> args;
  const char* message;  // the first line on standard error
};

const UsageCase kUsageCases[] = {
    {{}, "cyclomat-census: no paths given"},
    {{"--format", "xml", "x"}, "cyclomat-census: unknown format 'xml'"},
    {{"-j", "0", "x"}, "cyclomat-census: invalid job count '0' (a whole number from 1 to 4096)"},
    {{"-j", "2x", "x"}, "cyclomat-census: invalid job count '2x' (a whole number from 1 to 4096)"},
    {{"--timeout", "-1", "x"}, "cyclomat-census: invalid timeout '-1' (seconds, above 0)"},
    {{"--bogus", "x"}, "cyclomat-census: unknown option '--bogus'"},
    {{"-qz", "x"}, "cyclomat-census: unknown option '-z'"},
    {{"--h", "x"}, "cyclomat-census: option '--h' is ambiguous; possibilities: '--html-thumbnails' '--help'"},
    {{"--memory", "12Q", "x"}, "cyclomat-census: invalid memory size '12Q' (such as 512M or 2G, at least 1M, or none)"},
    {{"x", "--maps"}, "cyclomat-census: option '--maps' needs a value"},
    {{"-g", "0", "x"}, "cyclomat-census: invalid generation count '0' (a whole number from 1 to 1000000)"},
    {{"--generations", "1000001", "x"},
     "cyclomat-census: invalid generation count '1000001' (a whole number from 1 to 1000000)"},
    {{"-g", "1\x1b[2J", "x"},
     "cyclomat-census: invalid generation count '1\\x1b[2J' (a whole number from 1 to 1000000)"},
    {{"/nonexistent/path.rle"}, "cyclomat-census: no such file or folder: '/nonexistent/path.rle'"},
};

TEST(Census, UsageErrorsNameTheProblemThenTheUsage) {
  for (const UsageCase& c : kUsageCases) {
    SCOPED_TRACE(c.message);
    ProgramResult r = runCensus(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1, 23), "usage: cyclomat-census ");
    EXPECT_EQ(r.status, 2);
  }
  ProgramResult version = runCensus({"--version"});
  EXPECT_EQ(version.out, "cyclomat-census 1.0.0\n");
  EXPECT_EQ(version.status, 0);
  ProgramResult help = runCensus({"--help"});
  EXPECT_EQ(help.out.substr(0, 23), "usage: cyclomat-census ");
  EXPECT_EQ(help.status, 0);
}

}  // namespace
}  // namespace cyclomat_test
