// Census rule tests: records of the rules the census reads beyond B/S
// (isotropic, MAP, History, bounded-grid suffixes) and of those it leaves
// unread, checked against worked figures and bgolly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "pattern/isotropic_rule.h"
#include "pattern/map_rule_text.h"
#include "census_support.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using nlohmann::json;

constexpr char kPatterns[] = "/usr/share/golly/Patterns";

bool havePatterns() { return access(kPatterns, R_OK) == 0; }

json onlyRecord(const std::vector<std::string>& args) {
  std::vector<json> records = jsonLines(runCensus(args).out);
  EXPECT_EQ(records.size(), 1u);
  return records.empty() ? json() : records[0];
}

// The figures that do not depend on how the rule is written.
const char* const kFigures[] = {"period", "cell_periods", "population_min", "population_max", "population_avg",
                                "rotor", "stator", "heat_avg", "box_area", "mod", "kind", "dx", "dy",
                                "mod_transform", "apgcode"};

// The blinker under B3/S23 written three ways: the figures are Life's.
TEST(CensusRules, LifeWrittenAsIsotropicOrMapHasLifesFigures) {
  TempDir dir;
  const std::string life = onlyRecord({"-q", examplePath("blinker.rle")}).dump();
  const json plain = json::parse(life);
  const json isotropic = onlyRecord({"-q", dir.write("int.rle", "x = 3, y = 1, rule = B3_S2-3\n3o!\n")});
  const std::string mapText =
      "MAPARYXfhZofugWaH7oaIDogBZofuhogOiAaIDogIAAgAAWaH7oaIDogGiA6ICAAIAAaIDogIAAgACAAIAAAAAAAA";
  const json map = onlyRecord({"-q", dir.write("map.rle", "x = 3, y = 1, rule = " + mapText + "\n3o!\n")});
  for (const char* field : kFigures) {
    EXPECT_EQ(isotropic[field], plain[field]) << field;
    EXPECT_EQ(map[field], plain[field]) << field;
  }
  EXPECT_EQ(isotropic["rule"], "B3/S23");
  EXPECT_EQ(isotropic["rule_min"], "B3/S2");
  EXPECT_EQ(isotropic["int_rule_min"], "B3i/S2i");
  EXPECT_EQ(map["rule"], mapText);
  EXPECT_TRUE(map["int_rule_min"].is_null());
  EXPECT_TRUE(map["warning"].is_null());
  // The MAP range lies outside the isotropic one: its least rule holds only
  // configurations of the least isotropic rule, its greatest every one of
  // the greatest.
  cyclomat::RuleMap low;
  cyclomat::RuleMap high;
  ASSERT_TRUE(cyclomat::readMapRule(map["rule_min"].get<std::string>(), &low));
  ASSERT_TRUE(cyclomat::readMapRule(map["rule_max"].get<std::string>(), &high));
  cyclomat::IsotropicRule intLow;
  cyclomat::IsotropicRule intHigh;
  std::string error;
  ASSERT_TRUE(cyclomat::readIsotropicRule("B3i/S2i", &intLow, &error));
  ASSERT_TRUE(cyclomat::readIsotropicRule("B2-a345678/S01c2345678", &intHigh, &error));
  const cyclomat::RuleMap lowClasses = cyclomat::mapOfIsotropicRule(intLow);
  const cyclomat::RuleMap highClasses = cyclomat::mapOfIsotropicRule(intHigh);
  int lowCount = 0;
  for (int c = 0; c < cyclomat::kConfigurationCount; ++c) {
    EXPECT_LE(low.next[c], lowClasses.next[c]) << c;
    EXPECT_GE(high.next[c], highClasses.next[c]) << c;
    lowCount += low.next[c];
  }
  // In each phase the centre, which survives, and the two cells born beside
  // it, each of its own configuration.
  EXPECT_EQ(lowCount, 6);
}

// An invalid isotropic rule is an error record that says why.
TEST(CensusRules, InvalidRuleIsAnErrorRecord) {
  TempDir dir;
  for (bool split : {false, true}) {
    std::vector<std::string> args = {"-q", dir.write("bad.rle", "x = 3, y = 1, rule = B2a-e/S12\n3o!\n")};
    if (split) args.insert(args.begin(), "--split");
    const json r = onlyRecord(args);
    EXPECT_EQ(r["status"], "error");
    EXPECT_EQ(r["message"], "The rule B2a-e/S12 is not valid: 2 has letters and negated letters.");
    EXPECT_TRUE(r["rule"].is_null());
  }
}

// A glider written in LifeHistory's states, and a blinker on a torus.
TEST(CensusRules, HistoryCellsAndBoundedGridsReadAsLife) {
  const json glider = onlyRecord({"-q", fixturePath("history_glider.rle")});
  EXPECT_EQ(glider["rule"], "B3/S23");
  EXPECT_EQ(glider["cells"], 5);
  EXPECT_EQ(glider["kind"], "spaceship");
  EXPECT_EQ(glider["period"], 4);
  EXPECT_EQ(glider["apgcode"], "xq4_153");
  EXPECT_EQ(glider["int_rule_min"], "B3aijn/S2ae3jnr");
  EXPECT_EQ(glider["int_rule_max"], "B2ikn34-r5-n678/S0234-k5678");
  EXPECT_TRUE(glider["warning"].is_null());
  TempDir dir;
  const json torus = onlyRecord({"-q", dir.write("torus.rle", "x = 3, y = 1, rule = B3/S23:T20,20\n3o!\n")});
  EXPECT_EQ(torus["rule"], "B3/S23");
  EXPECT_EQ(torus["period"], 2);
  EXPECT_EQ(torus["rule_min"], "B3/S2");
  EXPECT_EQ(torus["warning"],
            "The rule B3/S23:T20,20 was written for a bounded grid; the pattern was analysed on the census's own grid "
            "and on the unbounded plane.");
  if (!havePatterns()) GTEST_SKIP() << "golly's patterns are not installed";
  // Golly's glider on a 31 x 20 torus, in LifeHistory.
  const json golly = onlyRecord({"-q", std::string(kPatterns) + "/Life/Bounded-Grids/torus.rle"});
  EXPECT_EQ(golly["rule"], "B3/S23");
  EXPECT_EQ(golly["kind"], "spaceship");
  EXPECT_EQ(golly["apgcode"], "xq4_153");
  EXPECT_EQ(golly["warning"],
            "The rule LifeHistory:T31,20 was written for a bounded grid; the pattern was analysed on the census's own "
            "grid and on the unbounded plane.");
}

// A Generations file of golly's (345/3/6), in state letters: its error
// record says why.
TEST(CensusRules, GenerationsFileSaysWhyItIsEmpty) {
  if (!havePatterns()) GTEST_SKIP() << "golly's patterns are not installed";
  const json r = onlyRecord({"-q", std::string(kPatterns) + "/Generations/Delta.rle"});
  EXPECT_EQ(r["status"], "error");
  EXPECT_EQ(r["message"], "Pattern is empty");
  EXPECT_EQ(r["warning"], "The pattern has cells in states A to X, which are read as dead.");
}

struct JustFriendsObject {
  const char* file;
  int object;
  const char* kind;
  int period;
  int dx;
  int dy;
};

// Period and displacement checked against bgolly (each object run alone
// for its period and its divisors, beside a domino as a fixed mark).
const JustFriendsObject kJustFriends[] = {
    {"oscillators.rle", 0, "oscillator", 10, 0, 0},  {"oscillators.rle", 2, "oscillator", 20, 0, 0},
    {"oscillators.rle", 3, "oscillator", 34, 0, 0},  {"oscillators.rle", 5, "still_life", 1, 0, 0},
    {"spaceships.rle", 0, "spaceship", 3, -1, 0},    {"spaceships.rle", 2, "spaceship", 4, -1, 0},
    {"spaceships.rle", 16, "spaceship", 5, -1, 0},
};

TEST(CensusRules, JustFriendsCollectionsPartedUnderTheirRule) {
  if (!havePatterns()) GTEST_SKIP() << "golly's patterns are not installed";
  const std::string folder = std::string(kPatterns) + "/Non-Totalistic/JustFriends/";
  std::map<std::string, std::vector<json>> records;
  for (const char* file : {"oscillators.rle", "spaceships.rle"}) {
    records[file] = jsonLines(runCensus({"-q", "--split", folder + file}).out);
  }
  std::map<std::string, int> kinds;
  for (const auto& file : records) {
    for (const json& r : file.second) {
      ++kinds[file.first + " " + r["kind"].get<std::string>()];
      EXPECT_EQ(r["rule"], "B2-a/S12");
      EXPECT_EQ(r["rule_min"], r["int_rule_min"]);
      EXPECT_TRUE(r["warning"].is_null());
    }
  }
  const std::map<std::string, int> kKinds = {{"oscillators.rle oscillator", 165},
                                             {"oscillators.rle still_life", 221},
                                             {"spaceships.rle spaceship", 34}};
  EXPECT_EQ(kinds, kKinds);
  for (const JustFriendsObject& o : kJustFriends) {
    SCOPED_TRACE(std::string(o.file) + " " + std::to_string(o.object));
    const json& r = records[o.file].at(static_cast<size_t>(o.object));
    EXPECT_EQ(r["kind"], o.kind);
    EXPECT_EQ(r["period"], o.period);
    EXPECT_EQ(r["dx"], o.dx);
    EXPECT_EQ(r["dy"], o.dy);
  }
}

}  // namespace
}  // namespace cyclomat_test
