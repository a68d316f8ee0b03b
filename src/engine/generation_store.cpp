// Generation store: creation and release of the byte planes, and comparison
// of two generations eight cells a word.
#include "engine/generation_store.h"

#include <cstdlib>

#include "engine/huge_pages.h"
#include "engine/word_ops.h"

namespace cyclomat {

GridGeometry gGrid;
GenerationStore gStore;

void setGridGeometry(int patternWidth, int patternHeight) {
  gGrid.width = patternWidth + 2 * kGridMargin;
  gGrid.height = patternHeight + 2 * kGridMargin;
  gGrid.cellCount = gGrid.width * gGrid.height;
}

namespace {

constexpr int kMaxPlanes = kMaxGenerations / kGenerationsPerPlane;

// The planes one reservation creates come from one 2 MB-aligned buffer, which
// the first of them holds: gBufferBytes[q] is the size of the buffer that
// plane q starts, and 0 for a plane inside one. A plane put into the store by
// other means (gBufferBytes[q] = kOwnAllocation) is freed on its own.
constexpr size_t kOwnAllocation = ~static_cast<size_t>(0);
size_t gBufferBytes[kMaxPlanes];

void forgetAllocations() {
  for (int q = 0; q < kMaxPlanes; ++q) gBufferBytes[q] = kOwnAllocation;
}

}  // namespace

void emptyGenerationStore() {
  for (int g = 0; g < kMaxGenerations; ++g) gStore.planes[g] = nullptr;
  forgetAllocations();
}

int reserveGenerations(int n) {
  if (n > kMaxGenerations) n = kMaxGenerations;
  // The owning slots below n that have no plane yet get one each, all from
  // one zero-filled buffer; its pages become resident as the planes are written.
  int missing = 0;
  for (int g = 0; g < n; g += kGenerationsPerPlane) missing += gStore.planes[g] == nullptr ? 1 : 0;
  if (missing > 0) {
    const size_t planeBytes = static_cast<size_t>(gGrid.cellCount);
    const size_t bufferBytes = static_cast<size_t>(missing) * planeBytes;
    uint8_t* block = static_cast<uint8_t*>(allocateHugeBuffer(bufferBytes));
    if (block == nullptr) return 0;
    touchPagesTogether(block, bufferBytes);
    uint8_t* next = block;
    for (int g = 0; g < n; g += kGenerationsPerPlane) {
      if (gStore.planes[g] != nullptr) continue;
      gStore.planes[g] = next;
      gBufferBytes[g / kGenerationsPerPlane] = next == block ? bufferBytes : 0;
      next += planeBytes;
    }
  }
  for (int g = 0; g < n; ++g) gStore.planes[g] = gStore.planes[g - g % kGenerationsPerPlane];
  return 1;
}

void releaseGenerations() {
  for (int g = 0; g < kMaxGenerations; g += kGenerationsPerPlane) {
    const size_t bytes = gBufferBytes[g / kGenerationsPerPlane];
    if (gStore.planes[g] == nullptr || bytes == 0) continue;
    if (bytes == kOwnAllocation) {
      free(gStore.planes[g]);
    } else {
      releaseHugeBuffer(gStore.planes[g], bytes);
    }
  }
  for (int g = 0; g < kMaxGenerations; ++g) gStore.planes[g] = nullptr;
  forgetAllocations();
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
