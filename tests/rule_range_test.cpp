// Rule range tests: the configurations that one period of an object uses,
// and the least and greatest isotropic rules that evolve it the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/rule_range.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"
#include "pattern/isotropic_rule.h"
#include "pattern/map_rule_text.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

struct RangeCase {
  const char* name;
  std::vector<std::string> rows;  // generation 0, 'o' alive
  int period;                     // of the cycle, a spaceship's with its displacement
  const char* low;
  const char* high;
};

// Worked for B3/S23.
const RangeCase kRanges[] = {
    {"block", {"oo", "oo"}, 1, "B/S3a", "B1e2-a345678/S012345678"},
    {"beehive", {".oo.", "o..o", ".oo."}, 1, "B/S2ck", "B2-ae345-y678/S012345678"},
    {"blinker", {"ooo"}, 2, "B3i/S2i", "B2-a345678/S01c2345678"},
    {"toad", {".ooo", "ooo."}, 2, "B3aijq/S2ak", "B2cin345678/S0234-ar5678"},
    {"glider", {".o.", "..o", "ooo"}, 4, "B3aijn/S2ae3jnr", "B2ikn34-r5-n678/S0234-k5678"},
    {"LWSS", {".o..o", "o....", "o...o", "oooo."}, 4, "B3aij/S2eik3aijnr", "B2kn345-a67e8/S1e234-aw5-jy6-kn78"},
};

constexpr int kSide = 24;

// One generation of the raster under the map; the outermost ring stays dead.
std::vector<uint8_t> step(const std::vector<uint8_t>& cells, const cyclomat::RuleMap& map) {
  std::vector<uint8_t> next(cells.size(), 0);
  for (int y = 1; y < kSide - 1; ++y) {
    for (int x = 1; x < kSide - 1; ++x) {
      int c = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) c = c << 1 | cells[(y + dy) * kSide + x + dx];
      }
      next[y * kSide + x] = map.next[c];
    }
  }
  return next;
}

TEST(RuleRange, SixObjectsOfLife) {
  cyclomat::IsotropicRule life;
  std::string error;
  ASSERT_TRUE(cyclomat::readIsotropicRule("B3/S23", &life, &error));
  const cyclomat::RuleMap map = cyclomat::mapOfIsotropicRule(life);
  for (const RangeCase& c : kRanges) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> cells(kSide * kSide, 0);
    for (size_t y = 0; y < c.rows.size(); ++y) {
      for (size_t x = 0; x < c.rows[y].size(); ++x) cells[(y + 8) * kSide + x + 8] = c.rows[y][x] == 'o';
    }
    cyclomat::ConfigurationUsage usage = {};
    for (int g = 0; g < c.period; ++g) {
      cyclomat::markConfigurations(cells.data(), kSide, 1, 1, kSide - 2, 1, kSide - 2, &usage);
      cells = step(cells, map);
    }
    cyclomat::IsotropicRule low;
    cyclomat::IsotropicRule high;
    cyclomat::isotropicRange(usage, map, &low, &high);
    EXPECT_EQ(cyclomat::isotropicRuleText(low), c.low);
    EXPECT_EQ(cyclomat::isotropicRuleText(high), c.high);
    // The MAP range is the wider: a class met in part is not wholly in the
    // least MAP rule, nor wholly out of the greatest.
    cyclomat::RuleMap lowMap;
    cyclomat::RuleMap highMap;
    cyclomat::mapRange(usage, map, &lowMap, &highMap);
    const cyclomat::RuleMap lowClasses = cyclomat::mapOfIsotropicRule(low);
    const cyclomat::RuleMap highClasses = cyclomat::mapOfIsotropicRule(high);
    for (int k = 0; k < cyclomat::kConfigurationCount; ++k) {
      EXPECT_LE(lowMap.next[k], lowClasses.next[k]) << k;
      EXPECT_GE(highMap.next[k], highClasses.next[k]) << k;
      if (usage.used[k]) {
        EXPECT_EQ(lowMap.next[k], map.next[k]) << k;
        EXPECT_EQ(highMap.next[k], map.next[k]) << k;
      }
    }
    EXPECT_EQ(highMap.next[0], 0);
  }
}

// The grid's cycle read cell by cell for as many generations as its
// neighbourhood's periods need is the cycle read whole, generation by
// generation: a pentadecathlon beside a blinker and a block (period 30, four
// planes of generations), and a toad.
TEST(RuleRange, GridCycleAsEveryGenerationReadWhole) {
  struct Cycle {
    const char* text;
    int period;
  };
  static const Cycle kCycles[] = {
      {"x = 10, y = 10\n2bo4bo$2ob4ob2o$2bo4bo6$3o4b2o$7b2o!\n", 30},
      {"x = 4, y = 2\nb3o$3o!\n", 2},
  };
  for (const Cycle& cycle : kCycles) {
    SCOPED_TRACE(cycle.text);
    ASSERT_TRUE(analysePattern(cycle.text));
    ASSERT_EQ(cyclomat::gPeriod, cycle.period);
    const cyclomat::ConfigurationUsage fast = cyclomat::gridCycleConfigurations(cyclomat::gPeriod);
    cyclomat::ConfigurationUsage whole = {};
    for (int g = 0; g < cyclomat::gPeriod; ++g) {
      cyclomat::markConfigurations(cyclomat::gStore.planes[g], cyclomat::gGrid.width, cyclomat::generationMask(g), 1,
                                   cyclomat::gGrid.height - 2, 1, cyclomat::gGrid.width - 2, &whole);
    }
    int used = 0;
    for (int c = 0; c < cyclomat::kConfigurationCount; ++c) {
      EXPECT_EQ(fast.used[c], whole.used[c]) << c;
      used += whole.used[c] ? 1 : 0;
    }
    EXPECT_GT(used, 10);
    tearDownRun();
  }
}

}  // namespace
}  // namespace cyclomat_test
