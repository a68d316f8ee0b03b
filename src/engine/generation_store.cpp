// Generation store: creation and release of the byte planes, and comparison.
#include "engine/generation_store.h"

#include <cstdlib>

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

int sameGeneration(int a, int b) {
  const uint8_t* planeA = gStore.planes[a];
  const uint8_t* planeB = gStore.planes[b];
  int shiftA = a % kGenerationsPerPlane;
  int shiftB = b % kGenerationsPerPlane;
  for (int i = 0; i < gGrid.cellCount; ++i) {
    if (((planeA[i] >> shiftA) & 1) != ((planeB[i] >> shiftB) & 1)) return 0;
  }
  return 1;
}

}  // namespace cyclomat
