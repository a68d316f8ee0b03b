// Settling ships: checkpoints every kCheckpointGap generations; between
// them the rest's key is the whole digest less the ships' digests, which the
// ships' phases give without running them.
#include "identify/settling_ships.h"

#include <map>
#include <tuple>

#include "identify/speed_notation.h"

namespace cyclomat {

namespace {

// Checkpoints of larger generations are skipped: their clusters cost more
// than the steps between them, and such growth rarely settles.
constexpr uint64_t kCheckpointMostCells = 20000;

// The ships at generation `from` + s: their digests and population summed.
void shipSums(const std::vector<ShipCluster>& ships, int64_t s, uint64_t* digest, uint64_t* population) {
  *digest = 0;
  *population = 0;
  for (const ShipCluster& ship : ships) {
    *digest ^= shipDigestAt(ship, s);
    *population += static_cast<uint64_t>(shipPopulationAt(ship, s));
  }
}

void checkpoint(int g, const SparseWorld& world, SettlingWatch* watch) {
  std::vector<TileImage> tiles;
  std::vector<CellRun> runs;
  worldRuns(world, &tiles, &runs);
  std::vector<ShipCluster> ships;
  std::vector<CellRun> rest;
  sortClusters(runs, watch->rule, &watch->shapes, &ships, &rest);
  if (!rest.empty()) keepClearShips(&ships, &rest);
  if (rest.empty() || ships.empty()) {
    watch->tracking = false;
    return;
  }
  if (watch->tracking && ships.size() == watch->ships.size()) {
    // The same ships, gone on since the last checkpoint: keep tracking.
    uint64_t before = 0, beforePopulation = 0, now = 0, nowPopulation = 0;
    shipSums(watch->ships, g - watch->from, &before, &beforePopulation);
    shipSums(ships, 0, &now, &nowPopulation);
    if (before == now && beforePopulation == nowPopulation) return;
  }
  watch->tracking = true;
  watch->from = g;
  watch->ships = ships;
  watch->rest = rest;
  watch->seen.clear();
}

// The remainder's phases of one cycle, from generation `from`: digests,
// populations, and the clusters of every cell it has from `from` on.
struct RemainderCycle {
  std::vector<uint64_t> digests;
  std::vector<uint64_t> populations;
  std::vector<BoxPath> clusters;
  std::vector<PlaneCell> first;  // generation t's cells
};

// The least generation h <= `from` from which the object is the
// remainder's cycle (taken backwards from `from`) and the ships, these
// escaping: the object runs again from 0, each generation tried by its
// digest and then cell for cell. Once this holds it holds for every later
// generation, so the first that passes is the least.
int earliestSettling(const SettlingWatch& watch, const RemainderCycle& cycle) {
  const int period = static_cast<int>(cycle.digests.size());
  SparseWorld world;
  initSparseWorld(&world, watch.rule, 0);
  for (const PlaneCell& cell : watch.start) addSparseCell(&world, cell.x, cell.y);
  startSparseRun(&world);
  std::vector<TileImage> tiles;
  std::vector<CellRun> runs;
  for (int h = 0; h < watch.from; ++h) {
    if (h > 0) stepSparseWorld(&world);
    const int64_t s = h - watch.from;
    const int phase = static_cast<int>(((s % period) + period) % period);
    uint64_t digest = 0;
    uint64_t population = 0;
    shipSums(watch.ships, s, &digest, &population);
    const PlaneSums sums = planeSumsOf(world);
    if (sums.digest != (digest ^ cycle.digests[static_cast<size_t>(phase)]) ||
        sums.population != population + cycle.populations[static_cast<size_t>(phase)]) {
      continue;
    }
    if (!shipsEscape(watch.ships, s, cycle.clusters)) continue;
    std::vector<CellRun> expected = runsAfter(cycle.first, watch.rule, phase);
    for (const ShipCluster& ship : watch.ships) appendShipRuns(ship, s, &expected);
    normaliseRuns(&expected);
    worldRuns(world, &tiles, &runs);
    if (runs == expected) return h;
  }
  return watch.from;
}

enum class Proof { NoRepeat, Proven, Refuted };

// Runs the rest alone from `from` to g: when generation g is generation t
// again and the ships' paths clear the boxes of the clusters of every cell
// it has from `from` on, the object settles; when they do not, these ships
// are not all escaping (Refuted).
Proof proveSettling(int t, int g, SettlingWatch* watch) {
  SparseWorld world;
  initSparseWorld(&world, watch->rule, kKeepEnvelope);
  addSparseRuns(&world, watch->rest);
  startSparseRun(&world);
  RemainderCycle cycle;
  std::vector<TileImage> image;
  for (int h = watch->from; h <= g; ++h) {
    if (h > watch->from) stepSparseWorld(&world);
    const PlaneSums sums = planeSumsOf(world);
    if (sums.population == 0) return Proof::NoRepeat;
    if (h >= t && h < g) {
      cycle.digests.push_back(sums.digest);
      cycle.populations.push_back(sums.population);
    }
    if (h == t) sparseWorldImage(world, &image);
  }
  if (!sparseWorldMatches(world, image)) return Proof::NoRepeat;
  flushSparseEnvelope(&world);
  cycle.clusters = restingClusters(runsOfRows(world.envelope));
  if (!shipsEscape(watch->ships, 0, cycle.clusters)) return Proof::Refuted;
  std::vector<SparseRow> rows;
  rowsOfTiles(image, &rows);
  cellsOfRows(rows, &cycle.first);
  SettledShips& result = watch->result;
  result.found = true;
  result.transient = t > watch->from ? t : earliestSettling(*watch, cycle);
  result.period = g - t;
  result.finalPopulation = static_cast<int64_t>(watch->populations[static_cast<size_t>(result.transient)]);
  result.remainder = cycle.first;
  result.emits = groupShips(watch->ships);
  return Proof::Proven;
}

}  // namespace

uint64_t sumsKey(uint64_t digest, uint64_t population) {
  uint64_t x = digest ^ (population * 0x9E3779B97F4A7C15ULL);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 29;
  return x;
}

std::vector<EmittedShips> groupShips(const std::vector<ShipCluster>& ships) {
  std::map<std::tuple<std::string, std::string, std::string>, int> counts;
  for (const ShipCluster& ship : ships) {
    const ShipShape& shape = *ship.shape;
    ++counts[{shape.apgcode, speedOf(shape.dx, shape.dy, shape.period), directionOf(shape.dx, shape.dy)}];
  }
  std::vector<EmittedShips> groups;
  for (const auto& entry : counts) {
    groups.push_back({std::get<0>(entry.first), std::get<1>(entry.first), std::get<2>(entry.first), entry.second});
  }
  return groups;
}

void startSettlingWatch(const std::vector<PlaneCell>& cells, const SparseRule& rule, SettlingWatch* watch) {
  *watch = SettlingWatch();
  watch->start = cells;
  watch->rule = rule;
}

bool watchSettling(int g, const SparseWorld& world, const PlaneSums& sums, SettlingWatch* watch) {
  watch->populations.push_back(sums.population);
  if (g > 0 && g % kCheckpointGap == 0) {
    if (sums.population <= kCheckpointMostCells) {
      checkpoint(g, world, watch);
    } else {
      watch->tracking = false;
    }
  }
  if (!watch->tracking) return false;
  uint64_t digest = 0;
  uint64_t population = 0;
  shipSums(watch->ships, g - watch->from, &digest, &population);
  if (population >= sums.population) return false;
  const uint64_t key = sumsKey(sums.digest ^ digest, sums.population - population);
  auto range = watch->seen.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    const Proof proof = proveSettling(it->second, g, watch);
    if (proof == Proof::Proven) return true;
    if (proof == Proof::Refuted) {
      watch->tracking = false;
      return false;
    }
  }
  watch->seen.emplace(key, g);
  return false;
}

}  // namespace cyclomat
