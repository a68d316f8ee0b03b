// Forms benchmark: times the engine and analysis forms that the program uses
// against the per-cell reference forms, on the same pattern files in one
// process, and checks on the way that both forms agree.
//
//   cyclomat_forms_bench [--budget SECONDS] NAME=PATTERN ...
//   cyclomat_forms_bench [--budget SECONDS] --map-rule   the map rule's lines alone, and its record
//   cyclomat_forms_bench --dense-field RULE              the dense field's text
//
// For each pattern it prints one line per operation: the median time of the
// reference forms, that of the program's forms, and the speed-up.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "census/census_analysis.h"
#include "census/census_output.h"
#include "engine/generation_step.h"
#include "engine/generation_store.h"
#include "engine/packed_step.h"
#include "engine/period_search.h"
#include "engine/work_parts.h"
#include "pattern/rule_map.h"
#include "pattern/rule_table.h"
#include "reference/reference_forms.h"
#include "test_support.h"

namespace cyclomat_bench {

using namespace cyclomat;

// One set of the timed operations: the program's own or the reference.
struct Forms {
  const char* name;
  void (*step)(int src, int dst);
  int (*same)(int a, int b);
  int (*findPeriod)();
  int (*computeCycle)(int period);
  int (*collectStats)();
  void (*classify)();
};

// The search and the cycle as a run takes them, leaving out the state it does not read.
const Forms kProgramForms = {"program",
                             stepGeneration,
                             sameGeneration,
                             [] { return findPeriod(false); },
                             [](int period) { return computeCycle(period, false); },
                             collectCycleStats,
                             classifyCellPeriods};
const Forms kReferenceForms = {"reference",
                               cyclomat_reference::stepGenerationReference,
                               cyclomat_reference::sameGenerationReference,
                               cyclomat_reference::findPeriodReference,
                               cyclomat_reference::computeCycleReference,
                               cyclomat_reference::collectCycleStatsReference,
                               cyclomat_reference::classifyCellPeriodsReference};

constexpr int kStepBatch = 40;        // steps per timed run of the step
constexpr int kCompareBatch = 10;     // comparisons per timed run
constexpr int kMinRuns = 3;
constexpr int kMaxRuns = 15;
constexpr double kSingleRunLimit = 5.0;  // seconds: one run this long is enough

double gBudgetSeconds = 1.0;  // timed seconds per operation and form, after kMinRuns
std::string gPatternText;     // the pattern of the case being measured
const Forms* gForms = nullptr;  // the forms being timed

struct Timing {
  double median;  // seconds per timed run
  int runs;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs prepare (untimed) and work (timed) until the budget is spent, within
// kMinRuns ... kMaxRuns runs; a single run over kSingleRunLimit ends it.
Timing timeMedian(void (*prepare)(), void (*work)()) {
  std::vector<double> runs;
  double total = 0.0;
  while (static_cast<int>(runs.size()) < kMaxRuns) {
    prepare();
    auto start = std::chrono::steady_clock::now();
    work();
    double seconds = secondsSince(start);
    runs.push_back(seconds);
    total += seconds;
    if (seconds > kSingleRunLimit) break;
    if (static_cast<int>(runs.size()) >= kMinRuns && total >= gBudgetSeconds) break;
  }
  std::sort(runs.begin(), runs.end());
  size_t n = runs.size();
  double median = n % 2 == 1 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2.0;
  return {median, static_cast<int>(n)};
}

void loadPattern() {
  cyclomat_test::tearDownRun();
  if (!cyclomat_test::setUpPattern(gPatternText)) {
    printf("pattern too large for the grid\n");
    exit(1);
  }
}

// The search's order of slots: 0 -> 1, then 1 -> 2 and 2 -> 1 in turn.
void stepBatch() {
  for (int i = 0; i < kStepBatch; ++i) {
    int source = i == 0 ? 0 : (i % 2 == 1 ? 1 : 2);
    gForms->step(source, i % 2 == 0 ? 1 : 2);
  }
}

// Slot 1 an exact copy of generation 0, so that a comparison scans the whole grid.
void loadPatternAndCopy() {
  loadPattern();
  for (int i = 0; i < gGrid.cellCount; ++i) setCell(1, i, cellAlive(0, i));
}

void compareBatch() {
  for (int i = 0; i < kCompareBatch; ++i) {
    if (!gForms->same(0, 1)) {
      printf("%s comparison: a copy of generation 0 differs from it\n", gForms->name);
      exit(1);
    }
  }
}

int gFoundPeriod = 0;
void searchPeriod() { gFoundPeriod = gForms->findPeriod(); }

// The per-generation arrays as the run allocates them; computeCycle makes the planes.
void loadPatternForCycle() {
  loadPattern();
  cyclomat_test::allocateCycleArrays(gFoundPeriod);
}
void computeWholeCycle() { gForms->computeCycle(gFoundPeriod); }

void nothing() {}
void collectStats() { gForms->collectStats(); }
void classifyCells() { gForms->classify(); }

// What both forms must agree on, each taken after that form's last run: the
// search's outcome, the generations of the cycle, and the analysis of the
// cycle (both forms analyse the one the program's forms computed last).
struct Results {
  int period;
  RuleUsage usage;
  uint64_t cycleHash;
  CycleStats stats;
  std::vector<int> population;
  std::vector<int> heat;
  std::vector<int> histogram;
  std::vector<uint16_t> cellPeriods;
};

void takeSearchResults(Results* results) {
  results->period = gFoundPeriod;
  results->usage = gRuleUsage;
}

// FNV-1a over every plane of the cycle.
void takeCycleResults(Results* results) {
  uint64_t hash = 14695981039346656037ull;
  for (int g = 0; g < gFoundPeriod; g += kGenerationsPerPlane) {
    const uint8_t* plane = gStore.planes[g];
    for (int i = 0; i < gGrid.cellCount; ++i) hash = (hash ^ plane[i]) * 1099511628211ull;
  }
  results->cycleHash = hash;
}

void takeAnalysisResults(Results* results) {
  int p = gFoundPeriod;
  results->stats = gCycleStats;
  results->population.assign(gPopulation, gPopulation + p);
  results->heat.assign(gHeat, gHeat + p);
  results->histogram.assign(gPeriodHistogram, gPeriodHistogram + p + 1);
  results->cellPeriods.assign(gCellPeriodMap, gCellPeriodMap + gGrid.cellCount);
}

bool sameResults(const Results& a, const Results& b) {
  return a.period == b.period && memcmp(&a.usage, &b.usage, sizeof a.usage) == 0 &&
         a.cycleHash == b.cycleHash && memcmp(&a.stats, &b.stats, sizeof a.stats) == 0 && a.population == b.population &&
         a.heat == b.heat && a.histogram == b.histogram && a.cellPeriods == b.cellPeriods;
}

struct Operation {
  const char* name;
  const char* unit;  // what one reported time covers
  int perRun;        // units per timed run
  void (*prepare)();
  void (*work)();
  bool needsCycle;  // only for a pattern with a period, on the cycle left by the one before
  void (*takeResults)(Results* results);  // after the last run of each form, or null
};

const Operation kOperations[] = {
    {"step", "1 step", kStepBatch, loadPattern, stepBatch, false, nullptr},
    {"comparison", "1 full", kCompareBatch, loadPatternAndCopy, compareBatch, false, nullptr},
    {"period search", "whole", 1, loadPattern, searchPeriod, false, takeSearchResults},
    {"cycle", "whole", 1, loadPatternForCycle, computeWholeCycle, true, takeCycleResults},
    {"cycle stats", "whole", 1, nothing, collectStats, true, nullptr},
    {"cell periods", "whole", 1, collectStats, classifyCells, true, takeAnalysisResults},
};

void printTime(double seconds) {
  if (seconds < 1e-3) {
    printf(" %8.1f us", seconds * 1e6);
  } else if (seconds < 1.0) {
    printf(" %8.2f ms", seconds * 1e3);
  } else {
    printf(" %8.2f s ", seconds);
  }
}

// Times every operation with both forms, the reference first; returns false
// when the forms disagree.
bool benchCase(const char* name) {
  Results results[2]{};
  const Forms* forms[2] = {&kReferenceForms, &kProgramForms};
  for (const Operation& operation : kOperations) {
    if (operation.needsCycle && gFoundPeriod < 1) continue;
    Timing timings[2];
    for (int f = 0; f < 2; ++f) {
      gForms = forms[f];
      timings[f] = timeMedian(operation.prepare, operation.work);
      if (operation.takeResults != nullptr) operation.takeResults(&results[f]);
    }
    printf("%-8s %-14s %-7s", name, operation.name, operation.unit);
    printTime(timings[0].median / operation.perRun);
    printTime(timings[1].median / operation.perRun);
    printf(" %9.1fx %5d/%-5d\n", timings[0].median / timings[1].median, timings[0].runs,
           timings[1].runs);
    fflush(stdout);
  }
  cyclomat_test::tearDownRun();
  if (!sameResults(results[0], results[1])) {
    printf("%-8s MISMATCH: the program's forms and the reference forms disagree\n", name);
    return false;
  }
  return true;
}

// The packed step alone, as the period search and the cycle computation run
// it: kPackedBatch generations from generation 0 between two packed grids,
// every tile computed in the first step and those whose neighbourhood
// changed after it. Each kernel available is timed, and their last grids and
// rule usage must agree.
constexpr int kPackedBatch = 40;

struct PackedRun {
  PackedLayout layout;
  std::vector<uint64_t> grids[2];
  std::vector<uint8_t> flags[3];
  std::vector<int> sameSince;
};

PackedRun gPacked;

void loadPatternPacked() {
  loadPattern();
  PackedLayout layout = packedLayoutOfGrid();
  gPacked.layout = layout;
  for (auto& grid : gPacked.grids) grid.assign(packedGridBytes(layout) / sizeof(uint64_t), 0);
  for (auto& flags : gPacked.flags) flags.assign(tileFlagBytes(layout), 0);
  gPacked.sameSince.assign(tileCounterBytes(layout) / sizeof(int), 0);
  packGeneration(layout, 0, true, gPacked.grids[0].data());
}

void stepPackedBatch() {
  PackedSteps steps = {gPacked.layout, gPacked.flags[0].data(), gPacked.flags[1].data(), nullptr, nullptr, 0, 2, 1,
                       gPacked.sameSince.data()};
  steps.sparse = gPacked.flags[2].data();  // as a run's steps choose their kernel per tile
  beginPackedSteps(steps, gPacked.grids[0].data());
  for (int g = 0; g < kPackedBatch; ++g) {
    stepPacked(steps, gPacked.grids[g % 2].data(), gPacked.grids[(g + 1) % 2].data());
  }
}

struct PackedResult {
  std::vector<uint64_t> last;
  RuleUsage usage;
};

// Returns false when the kernels disagree.
bool benchPackedStep(const char* name) {
  const StepKernel kernels[2] = {StepKernel::kPortable, StepKernel::kAvx2};
  const char* kernelNames[2] = {"portable", "avx2"};
  PackedResult results[2];
  Timing timings[2] = {};
  int measured = 0;
  for (int f = 0; f < 2; ++f) {
    if (!selectStepKernel(kernels[f])) continue;
    timings[f] = timeMedian(loadPatternPacked, stepPackedBatch);
    results[f] = {gPacked.grids[kPackedBatch % 2], gRuleUsage};
    ++measured;
  }
  selectStepKernel(StepKernel::kPortable);
  printf("%-8s %-14s %-7s", name, "packed step", "1 step");
  printTime(timings[0].median / kPackedBatch);
  if (measured == 2) {
    printTime(timings[1].median / kPackedBatch);
    printf(" %9.1fx %5d/%-5d\n", timings[0].median / timings[1].median, timings[0].runs, timings[1].runs);
  } else {
    printf(" %11s %10s %5d\n", "(no avx2)", "-", timings[0].runs);
  }
  fflush(stdout);
  cyclomat_test::tearDownRun();
  if (measured == 2 && (results[0].last != results[1].last ||
                        memcmp(&results[0].usage, &results[1].usage, sizeof(RuleUsage)) != 0)) {
    printf("%-8s MISMATCH: the %s and %s step kernels disagree\n", name, kernelNames[0], kernelNames[1]);
    return false;
  }
  return true;
}

// A dense field for the packed step: 2000 x 2000 cells, each alive with
// chance 1/2 (fixed seed), in an RLE text of one row a line.
std::string denseFieldText(const char* rule = "B3/S23") {
  std::mt19937 engine(20261222);
  std::string text = std::string("x = 2000, y = 2000, rule = ") + rule + "\n";
  for (int y = 0; y < 2000; ++y) {
    for (int x = 0; x < 2000; ++x) text += (engine() & 1) != 0 ? 'o' : 'b';
    text += y + 1 < 2000 ? "$\n" : "!\n";
  }
  return text;
}

// The map of B3/S2-i34q, from its configurations: born on 3 neighbours,
// surviving on 2 but the two opposite ones (W and E, N and S), on 3, and on
// 4 in the class of NW, N, W and SE (every rotation and reflection of it).
RuleMap tlifeMap() {
  // Neighbour d of the eight around the cell, NW first in reading order, is
  // at (row, column) kAt[d] of the 3 x 3 block; its configuration bit 8 - (3 row + column).
  const int kAt[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
  auto bitAt = [](int row, int column) { return 1 << (8 - (3 * row + column)); };
  bool inClass4q[kConfigurationCount] = {};
  for (int t = 0; t < 8; ++t) {
    int index = 0;
    const int live[4] = {0, 1, 3, 7};  // NW, N, W, SE
    for (int d : live) {
      int row = kAt[d][0] - 1;
      int column = kAt[d][1] - 1;
      for (int turn = 0; turn < t % 4; ++turn) {
        const int was = row;
        row = column;
        column = -was;
      }
      if (t >= 4) column = -column;
      index |= bitAt(row + 1, column + 1);
    }
    inClass4q[index] = true;
  }
  RuleMap map = {};
  for (int i = 0; i < kConfigurationCount; ++i) {
    const bool alive = (i & kCentreBit) != 0;
    const int count = __builtin_popcount(static_cast<unsigned>(i & ~kCentreBit));
    const bool opposite =
        i == (bitAt(1, 0) | bitAt(1, 2) | kCentreBit) || i == (bitAt(0, 1) | bitAt(2, 1) | kCentreBit);
    if (!alive) {
      map.next[i] = count == 3 ? 1 : 0;
    } else {
      map.next[i] = (count == 2 && !opposite) || count == 3 || (count == 4 && inClass4q[i & ~kCentreBit]) ? 1 : 0;
    }
  }
  return map;
}

// The dense field under B3/S2-i34q as a map: the packed step alone (AVX2
// where the processor has it: a map's kernel is the same for both), and the
// period search, 1200 steps and comparisons that find no period, on one
// thread and with threads as a run on this grid takes them.
void benchTlife() {
  gPatternText = denseFieldText();
  setRuleMap(tlifeMap());
  selectStepKernel(StepKernel::kAvx2);
  const Timing step = timeMedian(loadPatternPacked, stepPackedBatch);
  printf("%-8s %-14s %-7s %11s", "tlife", "map step", "1 step", "-");
  printTime(step.median / kPackedBatch);
  printf(" %10s %5d\n", "-", step.runs);
  gForms = &kProgramForms;
  const Timing search = timeMedian(loadPattern, searchPeriod);
  printf("%-8s %-14s %-7s %11s", "tlife", "map search", "whole", "-");
  printTime(search.median);
  printf(" %10s %5d   (period %d)\n", "-", search.runs, gFoundPeriod);
  // As a run on this grid takes it: with threads to share the steps.
  beginPartThreads(kMostPartWorkers);
  const Timing shared = timeMedian(loadPattern, searchPeriod);
  endPartThreads();
  printf("%-8s %-14s %-7s %11s", "tlife", "map search", "threads", "-");
  printTime(shared.median);
  printf(" %10s %5d   (%d threads)\n", "-", shared.runs, kMostPartWorkers);
  fflush(stdout);
  clearRuleMap();
  selectStepKernel(StepKernel::kPortable);
  cyclomat_test::tearDownRun();
}

// The dense field under B3/S2-i34q as the census analyses a file of it, from
// its text in memory (a file of it would pass the file-size limit): the
// notes and the rule read, the cells read, the engine set up, the search, the
// record's fields, the object on the plane, and the record's JSON line.
std::string gCensusLine;
void analyseAsCensus() {
  AnalysisRequest request;
  request.file = "tlife.rle";
  gCensusLine = jsonLine(analyseFileText(gPatternText, request));
}

void benchTlifeCensus() {
  gPatternText = denseFieldText("B3/S2-i34q");
  const Timing whole = timeMedian(nothing, analyseAsCensus);
  printf("%-8s %-14s %-7s %11s", "tlife", "census run", "whole", "-");
  printTime(whole.median);
  printf(" %10s %5d   (%zu bytes of text)\n", "-", whole.runs, gPatternText.size());
  fflush(stdout);
}

int benchMain(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--dense-field") == 0) {
    // The dense field's text under a rule, for bgolly.
    fputs(denseFieldText(argv[2]).c_str(), stdout);
    return 0;
  }
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "--budget") == 0) {
    gBudgetSeconds = atof(argv[2]);
    first = 3;
  }
  if (first + 1 == argc && strcmp(argv[first], "--map-rule") == 0) {
    // The map rule's lines alone, and the census's record of the field.
    benchTlife();
    benchTlifeCensus();
    puts(gCensusLine.c_str());
    return 0;
  }
  if (first >= argc) {
    printf("usage: %s [--budget SECONDS] NAME=PATTERN ...\n", argv[0]);
    return 2;
  }
  printf("%-8s %-14s %-7s %11s %11s %10s %11s\n", "case", "operation", "per", "reference",
         "program", "speed-up", "runs");
  bool agree = true;
  for (int a = first; a < argc; ++a) {
    std::string argument = argv[a];
    size_t equals = argument.find('=');
    std::string name = argument.substr(0, equals);
    gPatternText = cyclomat_test::readFile(argument.substr(equals + 1));
    gFoundPeriod = 0;
    agree = benchCase(name.c_str()) && agree;
  }
  printf("\nstep kernels alone: the packed step, %d generations from generation 0; reference: the portable kernel, "
         "program: the AVX2 kernel\n", kPackedBatch);
  gPatternText = denseFieldText();
  agree = benchPackedStep("dense") && agree;
  benchTlife();
  benchTlifeCensus();
  for (int a = first; a < argc; ++a) {
    std::string argument = argv[a];
    size_t equals = argument.find('=');
    gPatternText = cyclomat_test::readFile(argument.substr(equals + 1));
    agree = benchPackedStep(argument.substr(0, equals).c_str()) && agree;
  }
  return agree ? 0 : 1;
}

}  // namespace cyclomat_bench

int main(int argc, char** argv) { return cyclomat_bench::benchMain(argc, argv); }
