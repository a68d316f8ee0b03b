// Generation store: creation and release of the byte planes, and comparison
// of two generations eight cells a word.
#include "engine/generation_store.h"

#include <cstdlib>

#include "engine/word_ops.h"

namespace cyclomat {

GridGeometry gGrid;
GenerationStore gStore;

void setGridGeometry(int patternWidth, int patternHeight) {
  gGrid.width = patternWidth + 2 * kGridMargin;
  gGrid.height = patternHeight + 2 * kGridMargin;
  gGrid.cellCount = gGrid.width * gGrid.height;
}

void emptyGenerationStore() {
  for (int g = 0; g < kMaxGenerations; ++g) gStore.planes[g] = nullptr;
}

int reserveGenerations(int n) {
  if (n > kMaxGenerations) n = kMaxGenerations;
  for (int g = 0; g < n; ++g) {
    int owner = g - g % kGenerationsPerPlane;
    if (g == owner) {
      if (gStore.planes[g] == nullptr) {
        gStore.planes[g] = static_cast<uint8_t*>(calloc(static_cast<size_t>(gGrid.cellCount), 1));
        if (gStore.planes[g] == nullptr) return 0;
      }
    } else {
      gStore.planes[g] = gStore.planes[owner];
    }
  }
  return 1;
}

void releaseGenerations() {
  for (int g = 0; g < kMaxGenerations; g += kGenerationsPerPlane) {
    if (gStore.planes[g] != nullptr) {
      free(gStore.planes[g]);
      for (int k = g; k < g + kGenerationsPerPlane; ++k) gStore.planes[k] = nullptr;
    }
  }
}

namespace {

constexpr int kCompareBlockBytes = 256;

// The OR over a block of (bit a ^ bit b) of each byte, eight cells a word.
CYCLOMAT_VECTOR_CLONES uint64_t blockDifference(const uint8_t* planeA, int shiftA, const uint8_t* planeB,
                                                int shiftB, int bytes) {
  uint64_t difference = 0;
  for (int i = 0; i < bytes; i += 8) {
    difference |= ((load8(planeA + i) >> shiftA) ^ (load8(planeB + i) >> shiftB)) & kByteLanes;
  }
  return difference;
}

}  // namespace

int sameGeneration(int a, int b) {
  const uint8_t* planeA = gStore.planes[a];
  const uint8_t* planeB = gStore.planes[b];
  const int shiftA = a % kGenerationsPerPlane;
  const int shiftB = b % kGenerationsPerPlane;
  const int cellCount = gGrid.cellCount;
  // Whole blocks first, in index order, stopping after the block that holds
  // the first difference; then the last few cells one by one.
  int i = 0;
  for (; i + kCompareBlockBytes <= cellCount; i += kCompareBlockBytes) {
    if (blockDifference(planeA + i, shiftA, planeB + i, shiftB, kCompareBlockBytes) != 0) return 0;
  }
  for (; i < cellCount; ++i) {
    if (((planeA[i] >> shiftA) & 1) != ((planeB[i] >> shiftB) & 1)) return 0;
  }
  return 1;
}

}  // namespace cyclomat
