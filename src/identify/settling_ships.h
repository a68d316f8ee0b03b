// Settling ships: an object that settles while ships fly off it for ever (a
// methuselah, a soup that throws gliders). Watched generation by generation
// as the plane run goes: at each checkpoint the clusters that are ships are
// taken out, and the rest is tracked by its digest, the ships' own taken
// from the whole; a repeat of the rest is then proven alone, cell for cell,
// and the ships' escape by the geometry of their paths.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "identify/escaping_ships.h"
#include "identify/plane_cycle.h"

namespace cyclomat {

// The generations between checkpoints, where the clusters are sorted into
// ships and the rest.
constexpr int kCheckpointGap = 128;

// A hash key of a digest and a population together.
uint64_t sumsKey(uint64_t digest, uint64_t population);

// Ships of one apgcode, speed and direction.
struct EmittedShips {
  std::string apgcode;
  std::string speed;
  std::string direction;
  int count;
};

// Ships of `ships`, grouped, ordered by apgcode, speed and direction.
std::vector<EmittedShips> groupShips(const std::vector<ShipCluster>& ships);

// What was proven: from generation `transient` the object is a remainder
// with a cycle of `period` without displacement (`remainder` one of its
// phases) and ships that escape; `finalPopulation` counts every cell then.
struct SettledShips {
  bool found = false;
  int transient = 0;
  int period = 0;
  int64_t finalPopulation = 0;
  std::vector<PlaneCell> remainder;
  std::vector<EmittedShips> emits;
};

struct SettlingWatch {
  std::vector<PlaneCell> start;
  SparseRule rule;
  ShipShapes shapes;
  std::vector<uint64_t> populations;  // of each generation so far
  // The ships taken out at checkpoint `from` and the rest's runs then.
  bool tracking = false;
  int from = 0;
  std::vector<ShipCluster> ships;
  std::vector<CellRun> rest;
  std::unordered_multimap<uint64_t, int> seen;  // rest's key -> generation
  SettledShips result;
};

void startSettlingWatch(const std::vector<PlaneCell>& cells, const SparseRule& rule, SettlingWatch* watch);

// Takes generation g of the object's run; true once `result` is found.
bool watchSettling(int g, const SparseWorld& world, const PlaneSums& sums, SettlingWatch* watch);

}  // namespace cyclomat
