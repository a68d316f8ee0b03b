// Rule class tests: the letter table's classes, their sizes, and the rules
// they make stepped beside bgolly's reading of the same isotropic rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "pattern/isotropic_rule.h"
#include "pattern/rule_classes.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using cyclomat::kNeighbourClassCount;
using cyclomat::kNeighbourClasses;

struct ClassSize {
  int count;
  char letter;
  int configurations;
};

// The number of distinct configurations of each class; 5, 6 and 7 mirror
// 3, 2 and 1.
const ClassSize kSizes[] = {
    {0, '\0', 1}, {1, 'c', 4}, {1, 'e', 4},
    {2, 'c', 4}, {2, 'e', 4}, {2, 'k', 8}, {2, 'a', 8}, {2, 'i', 2}, {2, 'n', 2},
    {3, 'c', 4}, {3, 'e', 4}, {3, 'k', 4}, {3, 'a', 4}, {3, 'i', 4}, {3, 'n', 8}, {3, 'y', 4}, {3, 'q', 8},
    {3, 'j', 8}, {3, 'r', 8},
    {4, 'c', 1}, {4, 'e', 1}, {4, 'k', 8}, {4, 'a', 8}, {4, 'i', 4}, {4, 'n', 8}, {4, 'y', 8}, {4, 'q', 4},
    {4, 'j', 8}, {4, 'r', 8}, {4, 't', 4}, {4, 'w', 4}, {4, 'z', 4},
    {5, 'c', 4}, {5, 'e', 4}, {5, 'k', 4}, {5, 'a', 4}, {5, 'i', 4}, {5, 'n', 8}, {5, 'y', 4}, {5, 'q', 8},
    {5, 'j', 8}, {5, 'r', 8},
    {6, 'c', 4}, {6, 'e', 4}, {6, 'k', 8}, {6, 'a', 8}, {6, 'i', 2}, {6, 'n', 2},
    {7, 'c', 4}, {7, 'e', 4}, {8, '\0', 1},
};

TEST(RuleClasses, EveryClassHasItsConfigurationsAndTheyMakeAllNeighbourhoods) {
  ASSERT_EQ(sizeof(kSizes) / sizeof(kSizes[0]), static_cast<size_t>(kNeighbourClassCount));
  int members[kNeighbourClassCount] = {};
  for (int c = 0; c < cyclomat::kConfigurationCount; ++c) {
    if ((c & cyclomat::kCentreBit) != 0) continue;
    const int k = cyclomat::neighbourClassOf(c);
    ASSERT_GE(k, 0) << c;
    EXPECT_EQ(kNeighbourClasses[k].count, __builtin_popcount(static_cast<unsigned>(c))) << c;
    ++members[k];
  }
  int total = 0;
  for (const ClassSize& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.count) + size.letter);
    const int k = cyclomat::findNeighbourClass(size.count, size.letter);
    ASSERT_GE(k, 0);
    EXPECT_EQ(members[k], size.configurations);
    EXPECT_EQ(cyclomat::neighbourClassOf(cyclomat::representativeOf(k)), k);
    // The centre does not change a configuration's class.
    EXPECT_EQ(cyclomat::neighbourClassOf(cyclomat::representativeOf(k) | cyclomat::kCentreBit), k);
    total += members[k];
  }
  EXPECT_EQ(total, 256);
}

TEST(RuleClasses, HighCountsAreTheComplementsOfLowOnes) {
  struct Picture {
    const char* picture;
    int count;
    char letter;
  };
  static const Picture kPictures[] = {
      {".o./oxo/oo.", 5, 'c'}, {"o../oxo/ooo", 6, 'a'}, {"o.o/oxo/ooo", 7, 'e'},
      {"oo./.x./..o", 3, 'q'}, {"o../oxo/..o", 4, 'z'}, {"..o/oxo/...", 3, 'r'},
      // Turned and mirrored images of a representative.
      {"o../.xo/...", 2, 'k'}, {".../.x./oo.", 2, 'a'}, {"o../ox./o..", 3, 'i'},
  };
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.picture);
    EXPECT_EQ(cyclomat::neighbourClassOf(cyclomat::configurationOfPicture(p.picture)),
              cyclomat::findNeighbourClass(p.count, p.letter));
  }
}

// One generation of a dead-bordered field under a rule map, cell by cell.
std::vector<std::string> stepField(const std::vector<std::string>& field, const cyclomat::RuleMap& map) {
  const int h = static_cast<int>(field.size());
  const int w = static_cast<int>(field[0].size());
  auto alive = [&](int y, int x) { return y >= 0 && y < h && x >= 0 && x < w && field[y][x] == 'o'; };
  std::vector<std::string> next(field.size(), std::string(field[0].size(), 'b'));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int c = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) c = c << 1 | (alive(y + dy, x + dx) ? 1 : 0);
      }
      if (map.next[c] != 0) next[y][x] = 'o';
    }
  }
  return next;
}

// The field's live cells as RLE rows trimmed to their box, as bgolly writes
// them ("obo$2o!"): runs of b and o, rows ended by $.
std::string boxRle(const std::vector<std::string>& field) {
  int top = -1, bottom = -1, left = 1 << 30, right = -1;
  for (int y = 0; y < static_cast<int>(field.size()); ++y) {
    size_t first = field[y].find('o');
    if (first == std::string::npos) continue;
    if (top < 0) top = y;
    bottom = y;
    left = std::min(left, static_cast<int>(first));
    right = std::max(right, static_cast<int>(field[y].rfind('o')));
  }
  if (top < 0) return "!";
  std::string rle;
  int blankRows = 0;
  for (int y = top; y <= bottom; ++y) {
    std::string row = field[y].substr(left, right - left + 1);
    row = row.substr(0, row.find_last_of('o') + 1);
    if (row.empty()) {
      ++blankRows;
      continue;
    }
    if (y > top) rle += (blankRows + 1 > 1 ? std::to_string(blankRows + 1) : "") + "$";
    blankRows = 0;
    for (size_t i = 0; i < row.size();) {
      size_t j = i;
      while (j < row.size() && row[j] == row[i]) ++j;
      if (j - i > 1) rle += std::to_string(j - i);
      rle += row[i];
      i = j;
    }
  }
  return rle + "!";
}

// The data of an RLE text on one line, without its header and comments.
std::string rleData(const std::string& text) {
  std::string data;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line[0] != '#' && line[0] != 'x') data += line;
    start = end + 1;
  }
  return data;
}

TEST(RuleClasses, RandomIsotropicRulesStepAsBgollySteps) {
  const char kBgolly[] = "/usr/bin/bgolly";
  if (access(kBgolly, X_OK) != 0) GTEST_SKIP() << "bgolly is not installed";
  std::mt19937 random(26);
  TempDir dir;
  for (int trial = 0; trial < 12; ++trial) {
    cyclomat::IsotropicRule rule = {};
    for (int part = 0; part < 2; ++part) {
      for (int k = 1 - part; k < kNeighbourClassCount; ++k) rule.in[part][k] = random() % 3 == 0;
    }
    const std::string text = cyclomat::isotropicRuleText(rule);
    SCOPED_TRACE(text);
    // A 12 x 12 field in the middle of a dead one wide enough for 4 steps.
    std::vector<std::string> field(20, std::string(20, 'b'));
    for (int y = 4; y < 16; ++y) {
      for (int x = 4; x < 16; ++x) field[y][x] = random() % 2 == 0 ? 'o' : 'b';
    }
    std::string start = "x = 20, y = 20, rule = " + text + "\n";
    for (const std::string& row : field) start += row + "$\n";
    start += "!\n";
    const cyclomat::RuleMap map = cyclomat::mapOfIsotropicRule(rule);
    for (int g = 0; g < 4; ++g) field = stepField(field, map);
    const std::string in = dir.write("in.rle", start);
    ProgramResult run = runExecutable(kBgolly, {"-m", "4", "-q", "-q", "-o", dir.path("out.rle"), in}, {});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(rleData(readFile(dir.path("out.rle"))), boxRle(field));
  }
}

}  // namespace
}  // namespace cyclomat_test
