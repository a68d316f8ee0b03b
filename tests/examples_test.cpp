// Whole-program reports of the example patterns that the README offers, and
// the README's sample report checked against the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "test_support.h"

namespace cyclomat_test {
namespace {

struct ExampleCase {
  const char* file;
  bool report;       // the output is a report: kReportHead, then `rest`
  const char* rest;  // the rest of standard output
};

// Every figure was worked out by hand for the small patterns and, for all of
// them, by a separate simulation of the bounded grid.
static const ExampleCase kExamples[] = {
    // still life: one row, no rotor column, rotor temperature n/a
    {"block.lif", true, kBlockReportBody},
    // still life whose dead cells never see three neighbours: no birth count occurs in the rule
    {"beehive.lif", true,
     "   1       6  100.00%\n"
     "period=1\n"
     "pop: min=6, max=6, avg=6.00 \n"
     "active cells: rotor=0, stator=6, total=6\n"
     "volatility=0.00%, strict-volatility=100.00%\n"
     "heat: min=0, max=0, avg=0.00\n"
     "temperature=0.00%, rotor-temperature=n/a\n"
     "bounding box: 4 x 3 = 12\n"
     "rule: B/S2 - B34678/S012345678\n"},
    // period 2 with a two-cell stator
    {"toad.rle", true,
     "   2       8   80.00% 100.00%\n"
     "   1       2   20.00%\n"
     "period=2\n"
     "pop: min=6, max=6, avg=6.00 \n"
     "active cells: rotor=8, stator=2, total=10\n"
     "volatility=80.00%, strict-volatility=80.00%\n"
     "heat: min=8, max=8, avg=8.00\n"
     "temperature=80.00%, rotor-temperature=100.00%\n"
     "bounding box: 4 x 4 = 16\n"
     "rule: B3/S2 - B345678/S0235678\n"},
    // period 2 whose population changes, 8 and 6
    {"beacon.rle", true,
     "   2       2   25.00% 100.00%\n"
     "   1       6   75.00%\n"
     "period=2\n"
     "pop: min=6, max=8, avg=7.00 \n"
     "active cells: rotor=2, stator=6, total=8\n"
     "volatility=25.00%, strict-volatility=25.00%\n"
     "heat: min=2, max=2, avg=2.00\n"
     "temperature=25.00%, rotor-temperature=100.00%\n"
     "bounding box: 4 x 4 = 16\n"
     "rule: B3/S23 - B35678/S01235678\n"},
    // period 3, populations 48, 56 and 72
    {"pulsar.rle", true,
     "   3      64   72.73% 100.00%\n"
     "   1      24   27.27%\n"
     "period=3\n"
     "pop: min=48, max=72, avg=58.67 \n"
     "active cells: rotor=64, stator=24, total=88\n"
     "volatility=72.73%, strict-volatility=72.73%\n"
     "heat: min=32, max=56, avg=42.67\n"
     "temperature=48.48%, rotor-temperature=66.67%\n"
     "bounding box: 15 x 15 = 225\n"
     "rule: B3/S23 - B3578/S023678\n"},
    // period 15, every active cell has the full period
    {"pentadecathlon.rle", true,
     "  15      80  100.00% 100.00%\n"
     "period=15\n"
     "pop: min=12, max=40, avg=20.93 \n"
     "active cells: rotor=80, stator=0, total=80\n"
     "volatility=100.00%, strict-volatility=100.00%\n"
     "heat: min=8, max=54, avg=22.40\n"
     "temperature=28.00%, rotor-temperature=28.00%\n"
     "bounding box: 16 x 9 = 144\n"
     "rule: B3/S23 - B3/S023\n"},
    // period 8, every active cell has the full period
    {"figure-eight.rle", true,
     "   8      42  100.00% 100.00%\n"
     "period=8\n"
     "pop: min=12, max=26, avg=17.75 \n"
     "active cells: rotor=42, stator=0, total=42\n"
     "volatility=100.00%, strict-volatility=100.00%\n"
     "heat: min=6, max=22, avg=16.50\n"
     "temperature=39.29%, rotor-temperature=39.29%\n"
     "bounding box: 10 x 10 = 100\n"
     "rule: B3/S23 - B378/S237\n"},
    // no cell has period 6, so the period is MIXED
    {"blinker-and-pulsar.rle", true,
     "   3      64   68.82%  94.12%\n"
     "   2       4    4.30%   5.88%\n"
     "   1      25   26.88%\n"
     "period=MIXED; LCM: 6, max: 3\n"
     "pop: min=51, max=75, avg=61.67 \n"
     "active cells: rotor=68, stator=25, total=93\n"
     "volatility=73.12%, strict-volatility=0.00%\n"
     "heat: min=36, max=60, avg=46.67\n"
     "temperature=50.18%, rotor-temperature=68.63%\n"
     "bounding box: 22 x 15 = 330\n"
     "rule: B3/S23 - B3578/S023678\n"},
    // rule from the header: HighLife needs birth on six
    {"highlife-p10.rle", true,
     "  10      20   76.92%  80.00%\n"
     "   5       5   19.23%  20.00%\n"
     "   1       1    3.85%\n"
     "period=10\n"
     "pop: min=8, max=10, avg=9.00 \n"
     "active cells: rotor=25, stator=1, total=26\n"
     "volatility=96.15%, strict-volatility=76.92%\n"
     "heat: min=2, max=11, avg=6.40\n"
     "temperature=24.62%, rotor-temperature=25.60%\n"
     "bounding box: 5 x 6 = 30\n"
     "rule: B36/S23 - B3678/S023678\n"},
    // rule from a #R line in the picture notation
    {"day-and-night-plus.lif", true,
     "   4      12   92.31% 100.00%\n"
     "   1       1    7.69%\n"
     "period=4\n"
     "pop: min=5, max=9, avg=7.00 \n"
     "active cells: rotor=12, stator=1, total=13\n"
     "volatility=92.31%, strict-volatility=92.31%\n"
     "heat: min=4, max=8, avg=6.00\n"
     "temperature=46.15%, rotor-temperature=50.00%\n"
     "bounding box: 5 x 5 = 25\n"
     "rule: B3/S348 - B35678/S034678\n"},
    // a spaceship meets the edge of the grid and never comes back
    {"glider.lif", false,
     "Cannot determine period (maximum: 1200).\n"},
};

// Checked, with the same figures, in report_test.cpp.
const char kBlinker[] = "blinker.rle";

TEST(Examples, EachPrintsItsReport) {
  for (const ExampleCase& c : kExamples) {
    SCOPED_TRACE(c.file);
    ProgramResult r = runProgram({examplePath(c.file)});
    EXPECT_EQ(r.out, (c.report ? std::string(kReportHead) : std::string()) + c.rest);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// A new example needs its expected output here.
TEST(Examples, EveryExampleFileIsChecked) {
  std::set<std::string> checked = {kBlinker};
  for (const ExampleCase& c : kExamples) checked.insert(c.file);
  std::set<std::string> present;
  for (const auto& entry : std::filesystem::directory_iterator(examplePath(""))) {
    present.insert(entry.path().filename().string());
  }
  EXPECT_EQ(present, checked);
}

// The README shows the blinker's report, indented as a code block; it must be
// what the program prints.
TEST(Examples, ReadmeShowsTheBlinkersActualReport) {
  ProgramResult r = runProgram({examplePath(kBlinker)});
  ASSERT_EQ(r.out.rfind(kReportHead, 0), 0u) << r.out;
  std::istringstream lines(r.out);
  std::string indented;
  for (std::string line; std::getline(lines, line);) indented += "    " + line + "\n";
  std::string readme = readFile(examplePath("../README.md"));
  EXPECT_NE(readme.find(indented), std::string::npos) << "README lacks:\n" << indented;
}

}  // namespace
}  // namespace cyclomat_test
