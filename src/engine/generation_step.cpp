// Generation step on the byte planes: every cell's neighbour sum as a byte,
// gathered from its 3 x 3 neighbourhood, then the rule applied to the interior.
// The period search and the cycle computation step packed generations instead
// (packed_step.cpp); this form serves single steps between any two generations.
#include "engine/generation_step.h"

#include <algorithm>
#include <cstring>

#include "engine/generation_store.h"
#include "engine/huge_pages.h"
#include "engine/word_ops.h"
#include "engine/work_parts.h"
#include "pattern/rule_map.h"
#include "pattern/rule_table.h"

namespace cyclomat {

uint8_t* gNeighbourSums = nullptr;

namespace {

// The buffer of the last allocateNeighbourSums or borrowNeighbourSums and
// its size, while it is not released, and whether it is borrowed.
uint8_t* gAllocatedSums = nullptr;
size_t gAllocatedBytes = 0;
bool gSumsBorrowed = false;

// 1 when the cell is an interior cell alive in the source; border cells and
// places outside the grid count as dead.
int liveInterior(const uint8_t* plane, uint8_t mask, int y, int x) {
  if (y < 1 || y > gGrid.height - 2 || x < 1 || x > gGrid.width - 2) return 0;
  return (plane[y * gGrid.width + x] & mask) != 0;
}

// The counter of a cell on or next to the border: 9 for itself when it is a
// live interior cell, plus its live interior neighbours. On the border this is
// the partial count that scattering from the interior leaves there.
uint8_t sumNearBorder(const uint8_t* plane, uint8_t mask, int y, int x) {
  int sum = 9 * liveInterior(plane, mask, y, x);
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dy != 0 || dx != 0) sum += liveInterior(plane, mask, y + dy, x + dx);
    }
  }
  return static_cast<uint8_t>(sum);
}

// Columns 2 ... width - 3 of one row at least two rows from the border: every
// cell of the neighbourhood is an interior cell.
CYCLOMAT_VECTOR_CLONES void sumInnerRow(const uint8_t* plane, uint8_t mask, int width, int y, uint8_t* out) {
  const uint8_t* above = plane + (y - 1) * width;
  const uint8_t* here = plane + y * width;
  const uint8_t* below = plane + (y + 1) * width;
  for (int x = 2; x < width - 2; ++x) {
    int around = ((above[x - 1] & mask) != 0) + ((above[x] & mask) != 0) + ((above[x + 1] & mask) != 0) +
                 ((here[x - 1] & mask) != 0) + ((here[x + 1] & mask) != 0) +
                 ((below[x - 1] & mask) != 0) + ((below[x] & mask) != 0) + ((below[x + 1] & mask) != 0);
    out[x] = static_cast<uint8_t>(around + 9 * ((here[x] & mask) != 0));
  }
}

// 1 when every byte is 0.
CYCLOMAT_VECTOR_CLONES bool allZero(const uint8_t* bytes, int count) {
  uint64_t any = 0;
  int i = 0;
  for (; i + 8 <= count; i += 8) any |= load8(bytes + i);
  for (; i < count; ++i) any |= bytes[i];
  return any == 0;
}

// Applies the rule to the interior cells of one row; returns the set of sums
// that occurred, bit s for sum s.
CYCLOMAT_VECTOR_CLONES uint32_t applyRuleRow(const uint8_t* sums, uint32_t ruleBits, uint8_t toMask,
                                             int width, uint8_t* to) {
  uint32_t seen = 0;
  for (int x = 1; x < width - 1; ++x) {
    uint32_t s = sums[x];
    seen |= 1u << s;
    uint32_t next = (ruleBits >> s) & 1;
    to[x] = static_cast<uint8_t>((to[x] & ~toMask) | (next * toMask));
  }
  return seen;
}

// Applies the map rule to the interior cells of row y; the configuration of
// each cell is gathered from the source plane, its border counting as dead.
void applyMapRow(const uint8_t* plane, uint8_t fromMask, uint8_t toMask, int y, uint8_t* to) {
  const int width = gGrid.width;
  for (int x = 1; x < width - 1; ++x) {
    int index = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) index = index * 2 + liveInterior(plane, fromMask, y + dy, x + dx);
    }
    const uint8_t next = gRuleMap.next[index];
    to[x] = static_cast<uint8_t>((to[x] & ~toMask) | (next * toMask));
  }
}

}  // namespace

uint8_t* allocateNeighbourSums() {
  gAllocatedBytes = static_cast<size_t>(gGrid.cellCount);
  gAllocatedSums = static_cast<uint8_t*>(allocateHugeBufferLazyTail(gAllocatedBytes, true));
  gSumsBorrowed = false;
  return gAllocatedSums;
}

uint8_t* borrowNeighbourSums(void* buffer, size_t bytes) {
  gAllocatedBytes = bytes;
  gAllocatedSums = static_cast<uint8_t*>(buffer);
  gSumsBorrowed = true;
  return gAllocatedSums;
}

void adviseNeighbourSumsTail() {
  if (gNeighbourSums != nullptr && gNeighbourSums == gAllocatedSums) adviseHugeTail(gAllocatedSums, gAllocatedBytes);
}

void releaseNeighbourSums(uint8_t* sums) {
  if (sums == nullptr || sums != gAllocatedSums) return;
  if (!gSumsBorrowed) releaseHugeBuffer(sums, gAllocatedBytes);
  gAllocatedSums = nullptr;
}

size_t neighbourSumsCapacity() {
  const size_t cells = static_cast<size_t>(gGrid.cellCount);
  if (gNeighbourSums == nullptr || gNeighbourSums != gAllocatedSums || gAllocatedBytes < cells) return cells;
  return hugeBufferCapacity(gAllocatedBytes);
}

namespace {

// Rows of sums one loop thread fills at a time.
constexpr int kSumRowsPerPart = 32;

void fillSums(int src, bool spareDeadRows) {
  const int width = gGrid.width;
  const int height = gGrid.height;
  const uint8_t* plane = gStore.planes[src];
  const uint8_t mask = generationMask(src);
  // Each row's sums depend only on the plane: the rows may be filled by the
  // loop threads, each into rows of its own.
  auto fillRows = [&](int firstRow, int endRow, int) {
    uint8_t fresh[kMaxPatternSize + 2 * kGridMargin];
    for (int y = firstRow; y < endRow; ++y) {
      if (y <= 1 || y >= height - 2) {
        for (int x = 0; x < width; ++x) fresh[x] = sumNearBorder(plane, mask, y, x);
      } else {
        sumInnerRow(plane, mask, width, y, fresh);
        const int edgeColumns[4] = {0, 1, width - 2, width - 1};
        for (int x : edgeColumns) fresh[x] = sumNearBorder(plane, mask, y, x);
      }
      uint8_t* row = gNeighbourSums + y * width;
      if (spareDeadRows && allZero(fresh, width) && allZero(row, width)) continue;
      memcpy(row, fresh, static_cast<size_t>(width));
    }
  };
  forEachChunk(height, kSumRowsPerPart, fillRows);
}

}  // namespace

void fillNeighbourSums(int src) { fillSums(src, false); }

void fillNeighbourSumsSparing(int src) { fillSums(src, true); }

void stepGeneration(int src, int dst) {
  fillNeighbourSums(src);
  if (gRuleMapActive) {
    // A map rule records no sums. A shared plane is no matter: the step
    // reads the source's bit of each byte and writes the target's.
    const uint8_t* from = gStore.planes[src];
    uint8_t* to = gStore.planes[dst];
    for (int y = 1; y < gGrid.height - 1; ++y) {
      applyMapRow(from, generationMask(src), generationMask(dst), y, to + y * gGrid.width);
    }
    return;
  }
  uint32_t ruleBits = 0;
  for (int s = 0; s < kNeighbourSumCount; ++s) {
    if (gRuleTable.entries[s] != 0) ruleBits |= 1u << s;
  }
  const int width = gGrid.width;
  uint8_t* to = gStore.planes[dst];
  uint32_t seen = 0;
  for (int y = 1; y < gGrid.height - 1; ++y) {
    const int row = y * width;
    seen |= applyRuleRow(gNeighbourSums + row, ruleBits, generationMask(dst), width, to + row);
  }
  for (int s = 0; s < kNeighbourSumCount; ++s) {
    if ((seen >> s) & 1) gRuleUsage.flags[s] = 1;
  }
}

}  // namespace cyclomat
