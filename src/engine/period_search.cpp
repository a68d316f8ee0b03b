// Period search and cycle computation on packed generations. The packed
// working grids live in the NeighbourSums buffer, which the byte step uses only
// as scratch; at the end the buffer, slots 1 and 2 and the planes of the cycle
// hold exactly what stepping generation by generation leaves there.
#include "engine/period_search.h"

#include <cstdlib>
#include <cstring>

#include "engine/generation_step.h"
#include "engine/generation_store.h"
#include "engine/packed_step.h"

namespace cyclomat {

int gPeriod = 0;

namespace {

constexpr int kCycleGrids = kGenerationsPerPlane;
constexpr int kSearchGrids = 3;

// Packed grids and tile flag arrays carved out of NeighbourSums; whatever does
// not fit there comes from one allocation in *extra (null when none was
// needed). Returns false when that allocation fails.
bool carveScratch(const PackedLayout& layout, int gridCount, uint64_t** grids, int flagCount,
                  uint8_t** flags, uint8_t** extra) {
  const size_t capacity = static_cast<size_t>(gGrid.cellCount);
  const size_t gridBytes = packedGridBytes(layout);
  const size_t flagBytes = tileFlagBytes(layout);
  const size_t allFlagBytes = static_cast<size_t>(flagCount) * flagBytes;
  const bool flagsInSums = allFlagBytes <= capacity;
  size_t used = flagsInSums ? allFlagBytes : 0;
  int gridsInSums = 0;
  while (gridsInSums < gridCount && used + gridBytes <= capacity) {
    used += gridBytes;
    ++gridsInSums;
  }
  size_t extraBytes = static_cast<size_t>(gridCount - gridsInSums) * gridBytes + (flagsInSums ? 0 : allFlagBytes);
  *extra = nullptr;
  if (extraBytes > 0) {
    *extra = static_cast<uint8_t*>(malloc(extraBytes));
    if (*extra == nullptr) return false;
  }
  uint8_t* inSums = gNeighbourSums;
  uint8_t* outside = *extra;
  uint8_t*& flagArea = flagsInSums ? inSums : outside;
  for (int f = 0; f < flagCount; ++f) {
    flags[f] = flagArea;
    flagArea += flagBytes;
  }
  for (int g = 0; g < gridCount; ++g) {
    uint8_t*& area = g < gridsInSums ? inSums : outside;
    grids[g] = reinterpret_cast<uint64_t*>(area);
    area += gridBytes;
  }
  return true;
}

// The slot a step of the search reads: generation 0, then 1 and 2 in turn.
int searchSlot(int generation) {
  if (generation == 0) return 0;
  return generation % 2 == 1 ? 1 : 2;
}

// 1 when generation 0 and generation g agree on every border cell. A step
// never writes the border, so a generation of the search can equal
// generation 0 only if its slot's border already does.
bool borderAgrees(int g) {
  const int width = gGrid.width;
  const int height = gGrid.height;
  for (int y = 0; y < height; ++y) {
    const int step = y == 0 || y == height - 1 ? 1 : width - 1;
    for (int x = 0; x < width; x += step) {
      if (cellAlive(0, y * width + x) != cellAlive(g, y * width + x)) return false;
    }
  }
  return true;
}

// The plain search, for the case that no scratch could be had.
int findPeriodByteSteps() {
  for (int i = 0; i < kMaxGenerations; ++i) {
    int target = searchSlot(i + 1);
    stepGeneration(searchSlot(i), target);
    if (sameGeneration(0, target)) return i + 1;
  }
  return 0;
}

}  // namespace

int findPeriod() {
  const PackedLayout layout = packedLayoutOfGrid();
  uint64_t* grids[kSearchGrids];
  uint8_t* flags[3];
  uint8_t* extra = nullptr;
  if (!carveScratch(layout, kSearchGrids, grids, 3, flags, &extra)) return findPeriodByteSteps();
  // Generation g is in generations[g % 2]. The packed generations have a
  // dead border, as a step sees it; the border is compared apart.
  uint64_t* start = grids[0];
  uint64_t* generations[2] = {grids[1], grids[2]};
  packGeneration(layout, 0, true, start);
  memcpy(generations[0], start, layout.gridWords * sizeof(uint64_t));
  clearBorderRows(layout, generations[1]);
  const bool borderAgreesInSlot[3] = {true, borderAgrees(1), borderAgrees(2)};

  PackedSteps steps = {layout, flags[0], flags[1], start, flags[2], 0, false};
  beginPackedSteps(steps, generations[0]);
  int last = 0;
  int period = 0;
  while (last < kMaxGenerations && period == 0) {
    stepPacked(steps, generations[last % 2], generations[(last + 1) % 2]);
    ++last;
    if (steps.startDiffCount == 0 && borderAgreesInSlot[searchSlot(last)]) period = last;
  }

  // Slots 1 and 2 get the last odd and the last even generation computed.
  int odd = last % 2 == 1 ? last : last - 1;
  int even = last % 2 == 0 ? last : last - 1;
  unpackIntoPlane(layout, generations[odd % 2], gStore.planes[1], 1);
  if (even >= 2) unpackIntoPlane(layout, generations[even % 2], gStore.planes[2], 2);
  free(extra);
  fillNeighbourSums(searchSlot(last - 1));
  return period;
}

int computeCycle(int period) {
  const int planeCount = (period + kGenerationsPerPlane - 1) / kGenerationsPerPlane;
  bool fresh[kMaxGenerations / kGenerationsPerPlane] = {};
  for (int q = 0; q < planeCount && q < kMaxGenerations / kGenerationsPerPlane; ++q) {
    fresh[q] = gStore.planes[q * kGenerationsPerPlane] == nullptr;
  }
  if (!reserveGenerations(period)) return 0;
  if (period < 2) return 1;

  const PackedLayout layout = packedLayoutOfGrid();
  uint64_t* gens[kCycleGrids];
  uint8_t* flags[2];
  uint8_t* extra = nullptr;
  if (!carveScratch(layout, kCycleGrids, gens, 2, flags, &extra)) {
    for (int i = 0; i + 1 < period; ++i) stepGeneration(i, i + 1);
    return 1;
  }
  // Generation g is in gens[g % 8]; after every eighth generation, and after
  // the last, the group is written into its plane in one pass.
  packGeneration(layout, 0, true, gens[0]);
  for (int j = 1; j < kCycleGrids; ++j) clearBorderRows(layout, gens[j]);
  PackedSteps steps = {layout, flags[0], flags[1], nullptr, nullptr, 0, true};
  beginPackedSteps(steps, gens[0]);
  for (int g = 1; g < period; ++g) {
    stepPacked(steps, gens[(g - 1) % kCycleGrids], gens[g % kCycleGrids]);
    if (g % kGenerationsPerPlane != kGenerationsPerPlane - 1 && g != period - 1) continue;
    const int first = g - g % kGenerationsPerPlane;
    unsigned writeMask = 0;
    for (int h = first > 0 ? first : 1; h <= g; ++h) writeMask |= 1u << (h - first);
    writePlaneGroup(layout, gens, gStore.planes[first], static_cast<uint8_t>(writeMask),
                    fresh[first / kGenerationsPerPlane]);
  }
  free(extra);
  fillNeighbourSums(period - 2);
  return 1;
}

}  // namespace cyclomat
