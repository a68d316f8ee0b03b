// Run sequence: the fixed steps of a run, each stopping at the single clean-up.
#include "app/run_analysis.h"

#include <cstdio>
#include <cstdlib>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "app/report.h"
#include "engine/generation_step.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"
#include "pattern/line_reader.h"
#include "pattern/pattern_file.h"
#include "pattern/pattern_format.h"
#include "pattern/rule_table.h"
#include "periodmap/period_map.h"

namespace cyclomat {

namespace {

// The run's own buffers besides the module tables; null until allocated.
struct RunBuffers {
  char* patternText;
  int patternLength;
};

RunBuffers gRun;

void resetRunState() {
  resetRules();
  emptyGenerationStore();
  // A new text may reuse the old one's address; the reader must not resume there.
  resetLineReader();
  gRun.patternText = nullptr;
  gRun.patternLength = 0;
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

void printOutOfMemory() { printf("Out of memory.\n"); }

void cleanUp() {
  releaseGenerations();
  free(gPeriodHistogram);
  free(gPopulation);
  free(gHeat);
  free(gNeighbourSums);
  free(gCellPeriodMap);
  free(gRun.patternText);
  gPeriodHistogram = nullptr;
  gPopulation = nullptr;
  gHeat = nullptr;
  gNeighbourSums = nullptr;
  gCellPeriodMap = nullptr;
  gRun.patternText = nullptr;
}

// Steps 3 onwards; returns at the first failure, after printing its message.
void analysePatternFile(const char* patternFile, const char* imageFile) {
  gRun.patternText = readPatternFile(patternFile, &gRun.patternLength);
  if (gRun.patternText == nullptr) return;
  if (gRun.patternLength < 1) {
    printf("Pattern is empty.\n");
    return;
  }

  int width = 0;
  int height = 0;
  int format = Picture;
  measurePattern(gRun.patternText, gRun.patternLength, &width, &height, &format);
  resetLineReader();
  if (width > kMaxPatternSize || height > kMaxPatternSize) {
    printf("Pattern too large (maximum size: %d x %d)\n", kMaxPatternSize, kMaxPatternSize);
    return;
  }
  setGridGeometry(width, height);
  if (!reserveGenerations(3)) return printOutOfMemory();
  decodePattern(gRun.patternText, gRun.patternLength, format);

  gNeighbourSums = allocateZeroed<uint8_t>(gGrid.cellCount);
  gCellPeriodMap = allocateZeroed<uint16_t>(gGrid.cellCount);
  if (gNeighbourSums == nullptr || gCellPeriodMap == nullptr) return printOutOfMemory();

  gPeriod = findPeriod();
  // calloc(0) may return null, so the per-generation arrays get at least one entry.
  gPopulation = allocateZeroed<int>(gPeriod > 0 ? gPeriod : 1);
  gHeat = allocateZeroed<int>(gPeriod > 0 ? gPeriod : 1);
  gPeriodHistogram = allocateZeroed<int>(gPeriod + 1);
  if (gPopulation == nullptr || gHeat == nullptr || gPeriodHistogram == nullptr) {
    return printOutOfMemory();
  }
  if (gPeriod < 1) {
    printf("Cannot determine period (maximum: %d).\n", kMaxGenerations);
    return;
  }

  if (!computeCycle(gPeriod)) return printOutOfMemory();
  if (!analyseCycle()) {
    printf("Pattern is empty");
    return;
  }
  if (imageFile[0] != '\0' && !renderPeriodMap(imageFile)) {
    printf("Can't write image file (%s)\n", imageFile);
  }
  printReport();
}

}  // namespace

int runAnalysis(int argc, char** argv) {
  resetRunState();
  if (argc != 2 && argc != 3) {
    // A program started with no argv[0] still gets a usage line, not a null %s.
    printf("usage: %s <file.lif> [<outut-image.png>]\n", argc > 0 && argv[0] != nullptr ? argv[0] : "");
    return 1;
  }
  // The image name is used whole, whatever its length.
  const char* imageFile = argc == 3 ? argv[2] : "";
  analysePatternFile(argv[1], imageFile);
  cleanUp();
  return 1;
}

}  // namespace cyclomat
