// Run sequence: the fixed steps of a run, each stopping at the single clean-up.
#include "app/run_analysis.h"

#include <cstdio>
#include <cstdlib>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "app/report.h"
#include "engine/generation_step.h"
#include "engine/generation_store.h"
#include "engine/huge_pages.h"
#include "engine/period_search.h"
#include "engine/thread_loans.h"
#include "engine/work_parts.h"
#include "pattern/line_reader.h"
#include "pattern/pattern_file.h"
#include "pattern/pattern_format.h"
#include "pattern/rule_table.h"
#include "periodmap/period_map.h"

namespace cyclomat {

namespace {

void resetRunState() {
  resetRules();
  emptyGenerationStore();
  // A new text may reuse the old one's address; the reader must not resume there.
  resetLineReader();
  gNeighbourSums = nullptr;
  gCellPeriodMap = nullptr;
  gPopulation = nullptr;
  gHeat = nullptr;
  gPeriodHistogram = nullptr;
  gPeriod = 0;
}

template <typename T>
T* allocateZeroed(int count) {
  return static_cast<T*>(calloc(static_cast<size_t>(count), sizeof(T)));
}

// From this many cells on, a run shares its steps and its analysis among
// threads. None of today's grids does: measured on 15 cores, from a million
// cells to the largest grid, threads took 2 to 3 times the CPU time of one
// core with six of them and 1.2 to 1.9 times with two or three, for at most
// 2.8 times less wall time (bench/threads.sh): they wait for one another at
// every step, and their parts run slower side by side than one core runs
// them all. A build for the benchmark may set another threshold
// (CYCLOMAT_SHARED_GRID_CELLS) to measure them again.
constexpr long kLargestGridCells =
    static_cast<long>(kMaxPatternSize + 2 * kGridMargin) * (kMaxPatternSize + 2 * kGridMargin);
#ifdef CYCLOMAT_SHARED_GRID_CELLS
constexpr long kSharedGridCells = CYCLOMAT_SHARED_GRID_CELLS;
#else
constexpr long kSharedGridCells = kLargestGridCells + 1;
#endif

size_t periodMapBytes() { return static_cast<size_t>(gGrid.cellCount) * sizeof(uint16_t); }

RunStatus printOutOfMemory() {
  printf("Out of memory.\n");
  return RunRefused;
}

void cleanUp() {
  endPartThreads();
  releaseGenerations();
  free(gPeriodHistogram);
  free(gPopulation);
  free(gHeat);
  releaseNeighbourSums(gNeighbourSums);
  releaseHugeBuffer(gCellPeriodMap, periodMapBytes());
  gPeriodHistogram = nullptr;
  gPopulation = nullptr;
  gHeat = nullptr;
  gNeighbourSums = nullptr;
  gCellPeriodMap = nullptr;
}

// Steps 4 to 10: the pattern measured, its grid set up and generation 0
// decoded. Returns false after printing the refusal.
bool loadPattern(const char* text, int length) {
  if (length < 1) {
    printf("Pattern is empty.\n");
    return false;
  }
  int width = 0;
  int height = 0;
  int format = Picture;
  measurePattern(text, length, &width, &height, &format);
  resetLineReader();
  if (width > kMaxPatternSize || height > kMaxPatternSize) {
    printf("Pattern too large (maximum size: %d x %d)\n", kMaxPatternSize, kMaxPatternSize);
    return false;
  }
  setGridGeometry(width, height);
  if (!reserveGenerations(3)) {
    printOutOfMemory();
    return false;
  }
  decodePattern(text, length, format);
  return true;
}

// Steps 12 onwards, on the decoded generation 0; returns at the first
// failure, after printing its message.
RunStatus analyseLoadedPattern(const char* imageFile) {
  // The sums are the steps' scratch and the map is written whole after the
  // steps: the map's buffer holds both, one after the other, on the same pages.
  gCellPeriodMap = static_cast<uint16_t*>(allocateHugeBuffer(periodMapBytes()));
  if (gCellPeriodMap == nullptr) return printOutOfMemory();
  gNeighbourSums = borrowNeighbourSums(gCellPeriodMap, periodMapBytes());
  if (gGrid.cellCount >= kSharedGridCells) {
    beginPartThreads(usableCores());
  }

  // Past the search and the cycle, the run reads only the cycle: the steps
  // may leave out the rest of their state.
  gPeriod = findPeriod(false);
  // calloc(0) may return null, so the per-generation arrays get at least one entry.
  gPopulation = allocateZeroed<int>(gPeriod > 0 ? gPeriod : 1);
  gHeat = allocateZeroed<int>(gPeriod > 0 ? gPeriod : 1);
  gPeriodHistogram = allocateZeroed<int>(gPeriod + 1);
  if (gPopulation == nullptr || gHeat == nullptr || gPeriodHistogram == nullptr) {
    return printOutOfMemory();
  }
  if (gPeriod < 1) {
    printf("Cannot determine period (maximum: %d).\n", kMaxGenerations);
    return RunNoPeriod;
  }

  if (!computeCycle(gPeriod, false)) return printOutOfMemory();
  // The steps are over: the sums' pages are the map's from here on.
  releaseNeighbourSums(gNeighbourSums);
  gNeighbourSums = nullptr;
  // The analysis writes every entry of the map.
  touchPagesTogether(gCellPeriodMap, periodMapBytes());
  if (!analyseCycle()) {
    printf("Pattern is empty");
    return RunRefused;
  }
  if (imageFile[0] != '\0' && !renderPeriodMap(imageFile)) {
    printf("Can't write image file (%s)\n", imageFile);
  }
  printReport();
  return RunAnalysed;
}

}  // namespace

RunStatus analysePatternFile(const char* patternFile, const char* imageFile) {
  int length = 0;
  char* text = readPatternFile(patternFile, &length);
  if (text == nullptr) return RunRefused;
  const bool loaded = loadPattern(text, length);
  // Decoding was the text's last use; its pages go back before the cycle's.
  releasePatternText(text);
  return loaded ? analyseLoadedPattern(imageFile) : RunRefused;
}

RunStatus analysePatternText(const char* text, int length, const char* imageFile) {
  return loadPattern(text, length) ? analyseLoadedPattern(imageFile) : RunRefused;
}

void beginRun() { resetRunState(); }

void endRun() { cleanUp(); }

int runAnalysis(int argc, char** argv) {
  beginRun();
  if (argc != 2 && argc != 3) {
    // A program started with no argv[0] still gets a usage line, not a null %s.
    printf("usage: %s <file.lif> [<outut-image.png>]\n", argc > 0 && argv[0] != nullptr ? argv[0] : "");
    return 1;
  }
  // The image name is used whole, whatever its length.
  const char* imageFile = argc == 3 ? argv[2] : "";
  analysePatternFile(argv[1], imageFile);
  endRun();
  return 1;
}

}  // namespace cyclomat
