// Period search: steps generation 0 forward, alternating slots 1 and 2.
#include "engine/period_search.h"

#include "engine/generation_step.h"
#include "engine/generation_store.h"

namespace cyclomat {

int gPeriod = 0;

int findPeriod() {
  for (int i = 0; i < kMaxGenerations; ++i) {
    int source = i == 0 ? 0 : (i % 2 == 1 ? 1 : 2);
    int target = i % 2 == 0 ? 1 : 2;
    stepGeneration(source, target);
    if (sameGeneration(0, target)) return i + 1;
  }
  return 0;
}

int computeCycle(int period) {
  if (!reserveGenerations(period)) return 0;
  for (int i = 0; i + 1 < period; ++i) stepGeneration(i, i + 1);
  return 1;
}

}  // namespace cyclomat
