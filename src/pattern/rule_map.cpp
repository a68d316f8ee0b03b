// Rule map: the engines' switch between birth/survival sums and a map of
// every neighbourhood.
#include "pattern/rule_map.h"

namespace cyclomat {

bool gRuleMapActive = false;
RuleMap gRuleMap = {};
PreparedRuleMap gPreparedRuleMap = {};

PreparedRuleMap prepareRuleMap(const RuleMap& map) {
  PreparedRuleMap prepared = {};
  for (int key = 0; key < kMapKeyCount; ++key) {
    const int alive = key / 9;
    const int count = key % 9;
    // The key's configurations by their next state, each as its neighbours
    // in term order.
    int liveNext[256];
    int deadNext[256];
    int liveCount = 0;
    int deadCount = 0;
    for (int neighbours = 0; neighbours < 256; ++neighbours) {
      if (__builtin_popcount(static_cast<unsigned>(neighbours)) != count) continue;
      int index = alive * kCentreBit;
      for (int i = 0; i < 8; ++i) index |= ((neighbours >> i) & 1) * kTermNeighbours[i];
      if (map.next[index] != 0) {
        liveNext[liveCount++] = neighbours;
      } else {
        deadNext[deadCount++] = neighbours;
      }
    }
    // The base is the larger side, the terms the smaller (on a tie, the live one).
    const bool liveBase = liveCount > deadCount;
    prepared.base[key] = liveBase ? 1 : 0;
    const int* terms = liveBase ? deadNext : liveNext;
    const int termCount = liveBase ? deadCount : liveCount;
    for (int t = 0; t < termCount; ++t) {
      const int neighbours = count <= 4 ? terms[t] : ~terms[t] & 0xFF;
      prepared.terms[prepared.termCount++] = {static_cast<uint8_t>(key), static_cast<uint8_t>(neighbours)};
    }
  }
  return prepared;
}

void setRuleMap(const RuleMap& map) {
  gRuleMap = map;
  gPreparedRuleMap = prepareRuleMap(map);
  gRuleMapActive = true;
}

void clearRuleMap() { gRuleMapActive = false; }

}  // namespace cyclomat
