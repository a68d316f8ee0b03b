// Generation step: scatter neighbour counts from live cells, then apply the rule.
#include "engine/generation_step.h"

#include <cstring>

#include "engine/generation_store.h"
#include "pattern/rule_table.h"

namespace cyclomat {

uint8_t* gNeighbourSums = nullptr;

void stepGeneration(int src, int dst) {
  const int width = gGrid.width;
  const int height = gGrid.height;
  uint8_t* sums = gNeighbourSums;
  memset(sums, 0, static_cast<size_t>(gGrid.cellCount));

  // Every live interior cell of src adds 1 to its eight neighbours and 9 to
  // itself, so an interior counter ends as that cell's neighbour sum.
  const uint8_t* from = gStore.planes[src];
  const uint8_t fromMask = generationMask(src);
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      int i = y * width + x;
      if ((from[i] & fromMask) == 0) continue;
      uint8_t* above = sums + i - width;
      uint8_t* below = sums + i + width;
      ++above[-1];
      ++above[0];
      ++above[1];
      ++sums[i - 1];
      sums[i] = static_cast<uint8_t>(sums[i] + 9);
      ++sums[i + 1];
      ++below[-1];
      ++below[0];
      ++below[1];
    }
  }

  uint8_t* to = gStore.planes[dst];
  const uint8_t toMask = generationMask(dst);
  const uint8_t keepMask = static_cast<uint8_t>(~toMask);
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      int i = y * width + x;
      int s = sums[i];
      gRuleUsage.flags[s] = 1;
      to[i] = static_cast<uint8_t>(gRuleTable.entries[s] != 0 ? (to[i] | toMask) : (to[i] & keepMask));
    }
  }
}

}  // namespace cyclomat
