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

size_t periodMapBytes() { return static_cast<size_t>(gGrid.cellCount) * sizeof(uint16_t); }

RunStatus printOutOfMemory() {
  printf("Out of memory.\n");
  return RunRefused;
}

void cleanUp() {
  releaseGenerations();
  free(gPeriodHistogram);
  free(gPopulation);
  free(gHeat);
  releaseNeighbourSums(gNeighbourSums);
  releaseHugeBuffer(gCellPeriodMap, periodMapBytes());
  free(gRun.patternText);
  gPeriodHistogram = nullptr;
  gPopulation = nullptr;
  gHeat = nullptr;
  gNeighbourSums = nullptr;
  gCellPeriodMap = nullptr;
  gRun.patternText = nullptr;
}

}  // namespace

RunStatus analysePatternFile(const char* patternFile, const char* imageFile) {
  gRun.patternText = readPatternFile(patternFile, &gRun.patternLength);
  if (gRun.patternText == nullptr) return RunRefused;
  return analysePatternText(gRun.patternText, gRun.patternLength, imageFile);
}

// Steps 4 onwards; returns at the first failure, after printing its message.
RunStatus analysePatternText(const char* text, int length, const char* imageFile) {
  if (length < 1) {
    printf("Pattern is empty.\n");
    return RunRefused;
  }

  int width = 0;
  int height = 0;
  int format = Picture;
  measurePattern(text, length, &width, &height, &format);
  resetLineReader();
  if (width > kMaxPatternSize || height > kMaxPatternSize) {
    printf("Pattern too large (maximum size: %d x %d)\n", kMaxPatternSize, kMaxPatternSize);
    return RunRefused;
  }
  setGridGeometry(width, height);
  if (!reserveGenerations(3)) return printOutOfMemory();
  decodePattern(text, length, format);

  gNeighbourSums = allocateNeighbourSums();
  gCellPeriodMap = static_cast<uint16_t*>(allocateHugeBuffer(periodMapBytes()));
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
    return RunNoPeriod;
  }

  if (!computeCycle(gPeriod)) return printOutOfMemory();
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
