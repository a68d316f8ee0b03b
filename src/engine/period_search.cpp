// Period search and cycle computation on packed generations. The packed
// working grids live in the NeighbourSums buffer, which the byte step uses only
// as scratch; at the end the buffer, slots 1 and 2 and the planes of the cycle
// hold exactly what stepping generation by generation leaves there.
#include "engine/period_search.h"

#include <cstdlib>
#include <cstring>

#include "engine/generation_step.h"
#include "engine/generation_store.h"
#include "engine/huge_pages.h"
#include "engine/packed_step.h"
#include "pattern/rule_table.h"

namespace cyclomat {

int gPeriod = 0;

namespace {

constexpr int kCycleGrids = kGenerationsPerPlane;
constexpr int kSearchGrids = 3;

// The working pieces of a sequence of packed steps.
struct Scratch {
  uint64_t* grids[kCycleGrids];
  uint8_t* flags[4];
  int* sameSince;
  uint8_t* extra;  // the allocation for what did not fit into NeighbourSums, or null
};

// Carves gridCount packed grids, flagCount flag arrays and the counters out of
// NeighbourSums, small pieces first; whatever does not fit there comes from
// one allocation. Returns false when that allocation fails.
bool carveScratch(const PackedLayout& layout, int gridCount, int flagCount, Scratch* scratch) {
  const size_t capacity = neighbourSumsCapacity();
  const size_t gridBytes = packedGridBytes(layout);
  const size_t smallBytes = static_cast<size_t>(flagCount) * tileFlagBytes(layout) + tileCounterBytes(layout);
  const bool smallInSums = smallBytes <= capacity;
  size_t used = smallInSums ? smallBytes : 0;
  int gridsInSums = 0;
  while (gridsInSums < gridCount && used + gridBytes <= capacity) {
    used += gridBytes;
    ++gridsInSums;
  }
  const size_t extraBytes = static_cast<size_t>(gridCount - gridsInSums) * gridBytes + (smallInSums ? 0 : smallBytes);
  scratch->extra = nullptr;
  if (extraBytes > 0) {
    scratch->extra = static_cast<uint8_t*>(malloc(extraBytes));
    if (scratch->extra == nullptr) return false;
  }
  // With threads to share the steps, the part of the sums that the pieces
  // take is made resident at once, each 2 MB by one thread, rather than by
  // several threads at once as their first steps write it.
  touchPagesTogether(gNeighbourSums, used);
  uint8_t* inSums = gNeighbourSums;
  uint8_t* outside = scratch->extra;
  uint8_t*& smallArea = smallInSums ? inSums : outside;
  for (int f = 0; f < flagCount; ++f) {
    scratch->flags[f] = smallArea;
    smallArea += tileFlagBytes(layout);
  }
  scratch->sameSince = reinterpret_cast<int*>(smallArea);
  smallArea += tileCounterBytes(layout);
  for (int g = 0; g < gridCount; ++g) {
    uint8_t*& area = g < gridsInSums ? inSums : outside;
    scratch->grids[g] = reinterpret_cast<uint64_t*>(area);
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

int findPeriod(bool stepState) {
  const PackedLayout layout = packedLayoutOfGrid();
  Scratch scratch;
  if (!carveScratch(layout, kSearchGrids, 4, &scratch)) return findPeriodByteSteps();
  // Generation g is in generations[g % 2]. The packed generations have a
  // dead border, as a step sees it; the border is compared apart.
  uint64_t* start = scratch.grids[0];
  uint64_t* generations[2] = {scratch.grids[1], scratch.grids[2]};
  packGeneration(layout, 0, true, start);
  memcpy(generations[0], start, layout.gridWords * sizeof(uint64_t));
  clearBorderRows(layout, generations[1]);
  const bool borderAgreesInSlot[3] = {true, borderAgrees(1), borderAgrees(2)};

  PackedSteps steps = {layout, scratch.flags[0], scratch.flags[1], start, scratch.flags[2], 0, 2, 1,
                       scratch.sameSince};
  steps.sparse = scratch.flags[3];
  beginPackedSteps(steps, generations[0]);
  int last = 0;
  int period = 0;
  while (last < kMaxGenerations && period == 0) {
    stepPacked(steps, generations[last % 2], generations[(last + 1) % 2]);
    ++last;
    if (steps.startDiffCount == 0 && borderAgreesInSlot[searchSlot(last)]) period = last;
  }

  if (!stepState) {
    free(scratch.extra);
    return period;
  }
  // Slots 1 and 2 get the last odd and the last even generation computed.
  int odd = last % 2 == 1 ? last : last - 1;
  int even = last % 2 == 0 ? last : last - 1;
  unpackIntoPlane(layout, generations[odd % 2], gStore.planes[1], 1);
  if (even >= 2) unpackIntoPlane(layout, generations[even % 2], gStore.planes[2], 2);
  free(scratch.extra);
  // A period found means a cycle computation next, whose packed grids fill
  // the sums buffer to its end: its last page is best had whole now. Without
  // one, the sums are the last thing written, and only their live rows need
  // pages.
  if (period > 0) {
    adviseNeighbourSumsTail();
    fillNeighbourSums(searchSlot(last - 1));
  } else {
    fillNeighbourSumsSparing(searchSlot(last - 1));
  }
  return period;
}

int computeCycle(int period, bool stepState) {
  const int planeCount = (period + kGenerationsPerPlane - 1) / kGenerationsPerPlane;
  bool fresh[kMaxGenerations / kGenerationsPerPlane] = {};
  for (int q = 0; q < planeCount; ++q) fresh[q] = gStore.planes[q * kGenerationsPerPlane] == nullptr;
  if (!reserveGenerations(period)) return 0;
  if (period < 2) return 1;

  const PackedLayout layout = packedLayoutOfGrid();
  // The eight packed grids of the cycle fill the sums buffer to its end.
  adviseNeighbourSumsTail();
  Scratch scratch;
  if (!carveScratch(layout, kCycleGrids, 3, &scratch)) {
    const RuleUsage usage = gRuleUsage;
    for (int i = 0; i + 1 < period; ++i) stepGeneration(i, i + 1);
    gRuleUsage = usage;
    return 1;
  }
  // Generation g is in gens[g % 8]; after every eighth generation, and after
  // the last, the group is written into its plane in one pass.
  uint64_t* const* gens = scratch.grids;
  packGeneration(layout, 0, true, gens[0]);
  for (int j = 1; j < kCycleGrids; ++j) clearBorderRows(layout, gens[j]);
  PackedSteps steps = {layout, scratch.flags[0], scratch.flags[1], nullptr, nullptr, 0, kCycleGrids, 1,
                       scratch.sameSince};
  steps.recordUsage = false;
  steps.sparse = scratch.flags[2];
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
  free(scratch.extra);
  if (stepState) fillNeighbourSums(period - 2);
  return 1;
}

}  // namespace cyclomat
