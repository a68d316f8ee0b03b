// Census known-object tests: catalogues of each form against records of
// known codes, other rules and "ov_" codes; names and authors; stamp
// collections written and read back; --distinct.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "census_support.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using nlohmann::json;

// Two blocks 250 cells apart: a still life whose box is too large for a code.
constexpr char kFarBlocks[] = "x = 252, y = 252\n2o$2o249$250b2o$250b2o!\n";
constexpr char kHighLifeBlock[] = "x = 2, y = 2, rule = B36/S23\n2o$2o!\n";

// The census's three records: a Life blinker (xp2_7), a HighLife block
// (xs4_33 under B36/S23), and the far blocks (ov_s8).
struct Records {
  TempDir dir;
  std::vector<std::string> paths;
  Records() {
    paths = {examplePath("blinker.rle"), dir.write("highlife-block.rle", kHighLifeBlock),
             dir.write("far-blocks.rle", kFarBlocks)};
  }
};

// What each of the three records is given: known (null, true or false),
// known_as, known_count.
struct Expected {
  json known;
  json knownAs;
  json knownCount;
};

TEST(CensusKnown, EachCatalogueFormAgainstCodesRulesAndOversizedObjects) {
  Records records;
  TempDir dir;
  mkdir(dir.path("patterns").c_str(), 0755);
  dir.write("patterns/a.rle", "#N First blinker\nx = 3, y = 1\n3o!\n");
  dir.write("patterns/b.rle", "#N Second blinker\nx = 1, y = 3\no$o$o!\n");
  dir.write("patterns/c.rle", "#N Life block\nx = 2, y = 2\n2o$2o!\n");
  dir.write("patterns/far.rle", kFarBlocks);
  const std::string collection = dir.write("collection.rle", "#N Three\nx = 27, y = 2\n2o10b3o10b2o$2o23b2o!\n");
  const std::string lines = dir.write(
      "earlier.jsonl",
      "{\"rule\":\"B3/S23\",\"apgcode\":\"xp2_7\",\"name\":\"Blinker\"}\n"
      "{\"rule\":\"B3/S23\",\"apgcode\":\"xp2_7\",\"name\":\"Other\"}\n"
      "{\"rule\":\"B3/S23\",\"apgcode\":\"xs4_33\",\"name\":null}\n"
      "{\"rule\":\"B3/S23\",\"apgcode\":null,\"name\":\"No code\"}\n"
      "{\"rule\":\"B3/S23\",\"apgcode\":\"ov_s8\",\"name\":\"Far\"}\n");
  const std::string catagolue = dir.write(
      "b3s23.csv", "\"apgcode\",\"occurrences\"\n\"xs4_33\",\"1283749521\"\n\"xp2_7\",\"1234\"\n\"ov_s8\",\"5\"\n");
  const std::string list = dir.write(
      "list.txt", "# Life objects\nxp2_7 blinker\nxp2_7\tother name\n\nxs4_33\nov_s8 far blocks\n");
  const std::string highLifeList = dir.write("highlife.txt", "#R b36s23\n# HighLife\nxs4_33   HighLife block \n");
  const std::string unnamed = dir.write("unnamed.txt", "xp2_7\n");
  const std::string earlier = dir.write("census.jsonl", runCensus({"-q", "--split", dir.path("patterns")}).out);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    Expected blinker;
    Expected highLifeBlock;
    Expected farBlocks;
  };
  const json no = false;
  const json yes = true;
  const json none;
  const Case kCases[] = {
      {"no catalogue", {}, {none, none, none}, {none, none, none}, {none, none, none}},
      {"JSON Lines", {"--known", lines}, {yes, "Blinker", none}, {no, none, none}, {no, none, none}},
      {"an earlier census", {"--known", earlier}, {yes, "First blinker", none}, {no, none, none}, {no, none, none}},
      {"a Catagolue census of Life",
       {"--known", catagolue},
       {yes, none, 1234},
       {no, none, none},
       {no, none, none}},
      {"a Catagolue census of HighLife",
       {"--known", catagolue, "--known-rule", "b36s23"},
       {no, none, none},
       {yes, none, 1283749521},
       {no, none, none}},
      {"a list", {"--known", list}, {yes, "blinker", none}, {no, none, none}, {no, none, none}},
      {"a list of HighLife", {"--known", highLifeList}, {no, none, none}, {yes, "HighLife block", none}, {no, none, none}},
      {"a folder", {"--known", dir.path("patterns")}, {yes, "First blinker", none}, {no, none, none}, {no, none, none}},
      {"a collection", {"--known", collection}, {yes, none, none}, {no, none, none}, {no, none, none}},
      // The first name found, whichever catalogue has it; the count of the one that has it.
      {"two catalogues", {"--known", unnamed, "--known", list, "--known", catagolue},
       {yes, "blinker", 1234}, {no, none, none}, {no, none, none}},
      {"two catalogues the other way", {"--known", lines, "--known", list},
       {yes, "Blinker", none}, {no, none, none}, {no, none, none}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.arguments;
    args.push_back("-q");
    args.insert(args.end(), records.paths.begin(), records.paths.end());
    ProgramResult r = runCensus(args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::vector<json> written = jsonLines(r.out);
    ASSERT_EQ(written.size(), 3u);
    const Expected* expected[] = {&c.blinker, &c.highLifeBlock, &c.farBlocks};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(written[k]["file"]);
      EXPECT_EQ(written[k]["known"], expected[k]->known);
      EXPECT_EQ(written[k]["known_as"], expected[k]->knownAs);
      EXPECT_EQ(written[k]["known_count"], expected[k]->knownCount);
    }
  }
}

// A catalogue's isotropic rule, written as Catagolue writes it, names the
// records' canonical rule: a block is a still life of tlife (each cell's three
// neighbours form a 3a, which S2-i34q keeps) and not the same as Life's.
TEST(CensusKnown, IsotropicRulesAreComparedInCanonicalForm) {
  TempDir dir;
  const std::string list = dir.write("tlife.txt", "#R b3s2-i34q\nxs4_33 tlife block\n");
  const std::string tlife = dir.write("tlife-block.rle", "x = 2, y = 2, rule = B3_S2-i3-4q\n2o$2o!\n");
  const std::string life = dir.write("life-block.rle", "x = 2, y = 2\n2o$2o!\n");
  ProgramResult r = runCensus({"-q", "--known", list, tlife, life});
  EXPECT_EQ(r.status, 0);
  std::vector<json> written = jsonLines(r.out);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0]["rule"], "B3/S2-i34q");
  EXPECT_EQ(written[0]["known"], true);
  EXPECT_EQ(written[0]["known_as"], "tlife block");
  EXPECT_EQ(written[1]["known"], false);
}

TEST(CensusKnown, ClosingLineCountsKnownAndNew) {
  Records records;
  TempDir dir;
  const std::string list = dir.write("list.txt", "xp2_7\nov_s8\n");
  std::vector<std::string> args = {"--known", list, "-j", "1"};
  args.insert(args.end(), records.paths.begin(), records.paths.end());
  ProgramResult r = runCensus(args);
  // The far blocks are not known, nor counted as new: their code names no one object.
  EXPECT_NE(r.err.find("; 3 distinct apgcodes; 1 known, 1 new; 3 files in "), std::string::npos) << r.err;
  ProgramResult without = runCensus({records.paths[0]});
  EXPECT_EQ(without.err.find(" new"), std::string::npos) << without.err;
}

TEST(CensusKnown, CatalogueThatCannotBeReadStopsBeforeAnyWork) {
  TempDir dir;
  const std::string blinker = examplePath("blinker.rle");
  struct Case {
    std::string catalogue;
    std::string message;
  };
  const Case kCases[] = {
      {dir.path("absent.txt"), "can't read the catalogue '" + dir.path("absent.txt") + "': No such file or directory"},
      {dir.path("absent.rle"), "can't read the catalogue '" + dir.path("absent.rle") + "': No such file or directory"},
      {dir.write("bad.txt", "xp2_7 blinker\n(not a code)\n"),
       "catalogue '" + dir.path("bad.txt") + "', line 2: not an apgcode: '(not'"},
      {dir.write("bad2.txt", "xp2_7\nblinker!\n"),
       "catalogue '" + dir.path("bad2.txt") + "', line 2: not an apgcode: 'blinker!'"},
      {dir.write("bad.jsonl", "{\"rule\":\"B3/S23\",\"apgcode\":\"xp2_7\"}\n{\"rule\":\"B3/S23\",\"apg"),
       "catalogue '" + dir.path("bad.jsonl") + "', line 2: not a census record"},
      {dir.write("other.jsonl", "{\"file\":\"a.rle\"}\n"),
       "catalogue '" + dir.path("other.jsonl") + "', line 1: not a census record"},
      {dir.write("bad.csv", "\"apgcode\",\"occurrences\"\n\"xs4_33\",\"many\"\n"),
       "catalogue '" + dir.path("bad.csv") + "', line 2: not an apgcode and its occurrences"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.catalogue);
    ProgramResult r = runCensus({"--known", blinker, "--known", c.catalogue, "--maps", dir.path("maps"), blinker});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cyclomat-census: " + c.message + "\n");
    EXPECT_EQ(r.status, 1);
    // Not even the maps folder is made.
    struct stat status;
    EXPECT_NE(stat(dir.path("maps").c_str(), &status), 0);
  }
}

// The name is the file's for the one object of a file that holds one; the
// author is the file's for each of its objects.
TEST(CensusKnown, NamesAndAuthorsOfFilesAndTheirObjects) {
  TempDir dir;
  const std::string one = dir.write("one.rle", "#N First\n#O Someone, 2020\n#O Second line\nx = 3, y = 1\n3o!\n");
  const std::string two = dir.write("two.rle", "#N Pair\n#O  Them \nx = 23, y = 1\n3o17b3o!\n");
  const std::string bare = dir.write("bare.rle", "#O\nx = 3, y = 1\n3o!\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<json, json>> namesAndAuthors;
  };
  const json none;
  const Case kCases[] = {
      {{one, two, bare}, {{"First", "Someone, 2020"}, {"Pair", "Them"}, {none, none}}},
      {{"--split", one, two, bare}, {{"First", "Someone, 2020"}, {none, "Them"}, {none, "Them"}, {none, none}}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = c.args;
    args.push_back("-q");
    std::vector<json> records = jsonLines(runCensus(args).out);
    ASSERT_EQ(records.size(), c.namesAndAuthors.size());
    for (size_t k = 0; k < records.size(); ++k) {
      SCOPED_TRACE(records[k]["file"].get<std::string>() + " object " + records[k]["object"].dump());
      EXPECT_EQ(records[k]["name"], c.namesAndAuthors[k].first);
      EXPECT_EQ(records[k]["author"], c.namesAndAuthors[k].second);
    }
  }
}

// Worked out by hand: the blinker's phases reach a row above and below its
// cells, so its row begins two rows down; the block stands 10 cells to its
// right; the second blinker is a repeat and goes.
TEST(CensusStamps, CollectionOfTwoObjectsWorkedOutByHand) {
  TempDir dir;
  const std::string blinker = dir.write("blinker.rle", "#N Blinker\n#O J. Conway\nx = 3, y = 1\n3o!\n");
  const std::string again = dir.write("again.rle", "x = 1, y = 3\no$o$o!\n");
  const std::string block = dir.write("block.rle", "x = 2, y = 2\n2o$2o!\n");
  ProgramResult r = runCensus({"-q", "--distinct", "--format", "rle", blinker, again, block});
  // Comment lines stay within 70 bytes (the temporary folder's name has 25).
  EXPECT_EQ(r.out, "#C at (0, 2): " + blinker + ", object 0\n#C at (0, 0), xp2_7, \"Blinker\", by J. Conway\n" +
                       "#C at (13, 0): " + block + ", object 0\n#C at (0, 0), xs4_33\n" +
                       "x = 15, y = 3, rule = B3/S23\n13b2o$13b2o$3o!\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

std::vector<std::pair<std::string, std::string>> codesAndKinds(const std::vector<json>& records) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const json& r : records) found.push_back({r["apgcode"].get<std::string>(), r["kind"].get<std::string>()});
  std::sort(found.begin(), found.end());
  return found;
}

// Ships go their way without meeting the other stamps; read back, the
// collection holds the same objects.
TEST(CensusStamps, CollectionReadBackGivesTheSameObjects) {
  TempDir dir;
  std::vector<std::string> args = {"-q", "--split", "--distinct"};
  for (const char* name : {"beacon.rle", "beehive.lif", "blinker-and-pulsar.rle", "blinker.rle", "block.lif",
                           "figure-eight.rle", "glider.lif", "pentadecathlon.rle", "pulsar.rle", "toad.rle"}) {
    args.push_back(examplePath(name));
  }
  // A lightweight spaceship going left, into the stamps before it, and a
  // glider going up and left (a repeat of glider.lif's).
  args.push_back(dir.write("ships.rle", "x = 19, y = 4\nbo2bo11b3o$o15bo$o3bo12bo$4o!\n"));
  // A name longer than a reader's line.
  args.push_back(dir.write("named.rle", "#N " + std::string(600, 'n') + "\nx = 3, y = 3\n2o$obo$bo!\n"));
  std::vector<json> distinct = jsonLines(runCensus(args).out);
  args.insert(args.begin(), {"--format", "rle"});
  ProgramResult written = runCensus(args);
  ASSERT_EQ(written.status, 0) << written.err;
  std::istringstream lines(written.out);
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(line.size(), 70u) << line;
  const std::string collection = dir.write("collection.rle", written.out);
  std::vector<json> readBack = jsonLines(runCensus({"-q", "--split", collection}).out);
  EXPECT_EQ(codesAndKinds(readBack), codesAndKinds(distinct));
  EXPECT_EQ(distinct.size(), 11u);
}

TEST(CensusStamps, RecordsOfSeveralRulesStopTheCollection) {
  ProgramResult r = runCensus({"-q", "--format", "rle", examplePath("blinker.rle"), examplePath("highlife-p10.rle"),
                               examplePath("block.lif")});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cyclomat-census: can't write records of several rules as one RLE: B3/S23, B36/S23\n");
  EXPECT_EQ(r.status, 2);
}

// Records without an apgcode all stay; so do "ov_" codes, which name no one
// object.
TEST(CensusStamps, DistinctKeepsTheFirstOfEachRuleAndCode) {
  TempDir dir;
  const std::string blinker = examplePath("blinker.rle");
  const std::string empty = dir.write("empty.rle", "");
  const std::string far = dir.write("far.rle", kFarBlocks);
  const std::string highLife = dir.write("highlife-block.rle", kHighLifeBlock);
  const std::string block = examplePath("block.lif");
  ProgramResult r =
      runCensus({"-q", "--distinct", blinker, empty, far, block, blinker, empty, far, highLife, block});
  std::vector<std::string> files;
  for (const json& record : jsonLines(r.out)) files.push_back(record["file"]);
  EXPECT_EQ(files, (std::vector<std::string>{blinker, empty, far, block, empty, far, highLife}));
}

}  // namespace
}  // namespace cyclomat_test
