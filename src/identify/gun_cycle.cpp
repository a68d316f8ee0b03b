// Gun cycle: the proof runs the engine E (generation h less the ships that
// have left it) alone for a period: it must be E again with a batch N of
// ships beside it, clusters of their own. With m the periods until a batch's
// path clears the box of what E does in its first period (the batch on its
// way out left aside), and the ships that had left clear it too, the whole
// generation h runs m + 1 periods, and each generation of the last is E's
// first period with the batches and ships where their own runs put them.
// Then, period after period, the engine with its m youngest batches does
// what it did in that period, and every older ship flies clear of it; all
// ships share one velocity, so two ships of any batches (or of those that
// had left at h) stay as far apart as they start, which is decided once for
// each pair over every number of periods between them.
#include "identify/gun_cycle.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <utility>

#include "identify/linear_growth_code.h"
#include "identify/shift_digest.h"
#include "plane/run_clusters.h"

namespace cyclomat {

namespace {

constexpr int64_t kRegionMargin = 16;
constexpr int kMostLag = 64;  // periods a batch may take to clear the engine
constexpr int kMostTries = 3;  // periods looked into
constexpr int kMostGrowthPeriod = 400;
constexpr int kGrowthWindow = 200;
constexpr int kMostMultiple = 3;
constexpr int64_t kNearEngine[] = {16, 320};  // still lifes this near a puffer's engine are taken as its
constexpr int kMostCommonPeriod = 240;  // of two pieces compared phase by phase

struct RegionSums {
  CellBox region;
  uint64_t digest;
  uint64_t population;
};

void addRegionTile(void* context, uint64_t key, const uint64_t* rows) {
  RegionSums* sums = static_cast<RegionSums*>(context);
  const CellBox& region = sums->region;
  const int32_t tx = static_cast<int32_t>(static_cast<uint32_t>(key));
  const int32_t ty = static_cast<int32_t>(static_cast<uint32_t>(key >> 32));
  const int64_t x = int64_t{tx} * kTileSize;
  const int64_t y = int64_t{ty} * kTileSize;
  if (x > region.right || x + kTileSize - 1 < region.left || y > region.bottom || y + kTileSize - 1 < region.top) {
    return;
  }
  uint64_t mask = ~uint64_t{0};
  if (region.left > x) mask &= ~uint64_t{0} << (region.left - x);
  if (region.right < x + kTileSize - 1) mask &= ~uint64_t{0} >> (kTileSize - 1 - (region.right - x));
  uint64_t masked[kTileSize];
  for (int r = 0; r < kTileSize; ++r) masked[r] = y + r >= region.top && y + r <= region.bottom ? rows[r] & mask : 0;
  TileSummary summary;
  summariseTile(masked, tilePlace(tx, ty), &summary);
  sums->digest ^= summary.digest;
  sums->population += summary.population;
}

uint64_t regionKey(const SparseWorld& world, const CellBox& region) {
  RegionSums sums = {region, 0, 0};
  visitSparseTiles(world, addRegionTile, &sums);
  return sumsKey(sums.digest, sums.population);
}

using Cells = std::vector<std::pair<int64_t, int64_t>>;  // (y, x), sorted

// The engine's move in one period.
struct Move {
  int64_t dx;
  int64_t dy;
};

Cells cellsOfRuns(const std::vector<CellRun>& runs) {
  Cells cells;
  for (const CellRun& r : runs) {
    for (int64_t x = r.x0; x <= r.x1; ++x) cells.push_back({r.y, x});
  }
  return cells;
}

std::vector<CellRun> runsOfCells(const Cells& cells) {
  std::vector<CellRun> runs;
  for (const auto& cell : cells) {
    if (!runs.empty() && runs.back().y == cell.first && runs.back().x1 + 1 == cell.second) {
      runs.back().x1 = cell.second;
    } else {
      runs.push_back({cell.first, cell.second, cell.second});
    }
  }
  return runs;
}

std::vector<CellRun> currentRuns(const SparseWorld& world) {
  std::vector<TileImage> tiles;
  std::vector<CellRun> runs;
  worldRuns(world, &tiles, &runs);
  return runs;
}

void startWorld(SparseWorld* world, const SparseRule& rule, const std::vector<CellRun>& runs) {
  initSparseWorld(world, rule, 0);
  addSparseRuns(world, runs);
  startSparseRun(world);
}

bool sameVelocity(const ShipShape& a, const ShipShape& b) {
  return a.dx * b.period == b.dx * a.period && a.dy * b.period == b.dy * a.period;
}

int clusterCount(const std::vector<CellRun>& runs) {
  int count = 0;
  labelRuns(runs, kClusterReach, &count);
  return count;
}

// True when every cell of `inner` is alive in `outer`.
bool coveredBy(const std::vector<CellRun>& inner, const std::vector<CellRun>& outer) {
  for (const CellRun& r : inner) {
    auto it = std::upper_bound(outer.begin(), outer.end(), CellRun{r.y, r.x0, r.x0}, runBefore);
    if (it == outer.begin()) return false;
    --it;
    if (it->y != r.y || it->x0 > r.x0 || it->x1 < r.x1) return false;
  }
  return true;
}

CellBox movedBox(const CellBox& box, int64_t dx, int64_t dy) {
  return {box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
}

// Ships of later batches (or ships that had left) never come near ships of
// earlier ones: `older` taken a period after `age` against `younger` at
// `age`, over any number of periods more; all share one velocity.
bool batchesStayApart(const std::vector<ShipCluster>& older, const std::vector<ShipCluster>& younger, int period,
                      const Move& move, int64_t olderAge, int64_t age) {
  for (const ShipCluster& a : older) {
    // A batch is one period older than the next and left where the engine
    // was a period before.
    const BoxPath path = shipPathAt(a, olderAge + period);
    const BoxPath apart = {movedBox(path.box, -move.dx, -move.dy), path.dx * period - move.dx * path.period,
                           path.dy * period - move.dy * path.period, path.period * period};
    for (const ShipCluster& b : younger) {
      if (!pathsStayApart(apart, restingPath(shipPathAt(b, age).box))) return false;
    }
  }
  return true;
}

// The engine's path from period k on.
BoxPath enginePathAt(const CellBox& box, const Move& move, int period, int64_t k) {
  return shipPath(movedBox(box, k * move.dx, k * move.dy), move.dx, move.dy, period);
}

// The runs shifted by the move.
std::vector<CellRun> shifted(const std::vector<CellRun>& runs, int64_t dx, int64_t dy) {
  std::vector<CellRun> out;
  appendShifted(runs, 0, runs.size(), dx, dy, &out);
  return out;
}

// The clusters of sorted runs, each sorted.
std::vector<std::vector<CellRun>> clustersOf(const std::vector<CellRun>& runs) {
  int count = 0;
  const std::vector<int> labels = labelRuns(runs, kClusterReach, &count);
  std::vector<std::vector<CellRun>> clusters(static_cast<size_t>(count));
  for (size_t i = 0; i < runs.size(); ++i) clusters[static_cast<size_t>(labels[i])].push_back(runs[i]);
  return clusters;
}

// The engine's move in one period: none, or the shift that takes its first
// cluster onto a cluster of the same shape a period on, the first of those
// whose engine, so moved, is all alive then.
bool findMove(const std::vector<CellRun>& engine, const std::vector<CellRun>& after, Move* move) {
  const Cells afterCells = cellsOfRuns(after);
  auto fits = [&](int64_t dx, int64_t dy) {
    const Cells moved = cellsOfRuns(shifted(engine, dx, dy));
    return std::includes(afterCells.begin(), afterCells.end(), moved.begin(), moved.end());
  };
  if (fits(0, 0)) {
    *move = {0, 0};
    return true;
  }
  const std::vector<CellRun> first = clustersOf(engine).front();
  for (const std::vector<CellRun>& cluster : clustersOf(after)) {
    if (cluster.size() != first.size()) continue;
    const int64_t dx = cluster[0].x0 - first[0].x0;
    const int64_t dy = cluster[0].y - first[0].y;
    if (shifted(first, dx, dy) == cluster && fits(dx, dy)) {
      *move = {dx, dy};
      return true;
    }
  }
  return false;
}

// The runs of the batch at `age` (0 when it has just left), `turns` periods
// of the engine's move on from where it left it, appended.
void appendBatch(const std::vector<ShipCluster>& batch, int64_t age, const Move& move, int64_t turns,
                 std::vector<CellRun>* runs) {
  for (ShipCluster ship : batch) {
    ship.x += turns * move.dx;
    ship.y += turns * move.dy;
    appendShipRuns(ship, age, runs);
  }
}

// The box of what the engine does over its first period, less the batch of
// ships already apart from it on the way out (from `minAge` on).
CellBox engineBox(const std::vector<std::vector<CellRun>>& generations, const std::vector<ShipCluster>& batch,
                  int period, int64_t* minAge) {
  CellBox box = kNoBox;
  *minAge = 0;
  for (int j = 0; j < period; ++j) {
    const std::vector<CellRun>& runs = generations[static_cast<size_t>(j)];
    std::vector<CellRun> young;
    for (const ShipCluster& ship : batch) appendShipRuns(ship, j - period, &young);
    normaliseRuns(&young);
    std::vector<CellRun> kept;
    std::vector<CellRun> flying;
    for (const std::vector<CellRun>& cluster : clustersOf(runs)) {
      const bool inYoung = coveredBy(cluster, young);
      std::vector<CellRun>& into = inYoung ? flying : kept;
      into.insert(into.end(), cluster.begin(), cluster.end());
    }
    normaliseRuns(&flying);
    if (!flying.empty() && flying == young) {
      *minAge = std::min<int64_t>(*minAge, j - period);
    } else {
      kept = runs;  // the batch is not all out yet: it is the engine's
    }
    for (const CellRun& r : kept) addToBox(&box, r);
  }
  return box;
}

// The engine run alone for a period (in `world`): the engine again, moved
// by `move` or not, and what it left, apart from it: its ships and the
// runs of the rest. Most tries fail here, before the engine's generations
// are kept.
bool leftInOnePeriod(const std::vector<CellRun>& engine, int period, SettlingWatch* settling, SparseWorld* world,
                     Move* move, std::vector<ShipCluster>* ships, std::vector<CellRun>* rest) {
  startWorld(world, settling->rule, engine);
  for (int j = 0; j < period; ++j) stepSparseWorld(world);
  const std::vector<CellRun> after = currentRuns(*world);
  if (!findMove(engine, after, move)) return false;
  const Cells engineCells = cellsOfRuns(shifted(engine, move->dx, move->dy));
  const Cells afterCells = cellsOfRuns(after);
  Cells leftCells;
  std::set_difference(afterCells.begin(), afterCells.end(), engineCells.begin(), engineCells.end(),
                      std::back_inserter(leftCells));
  const std::vector<CellRun> left = runsOfCells(leftCells);
  if (left.empty() || clusterCount(after) != clusterCount(engine) + clusterCount(left)) return false;
  sortClusters(left, settling->rule, &settling->shapes, ships, rest);
  return true;
}

// The engine's generations 0 ... period, run alone.
std::vector<std::vector<CellRun>> engineGenerations(const std::vector<CellRun>& engine, int period,
                                                    const SparseRule& rule) {
  SparseWorld world;
  startWorld(&world, rule, engine);
  std::vector<std::vector<CellRun>> generations;
  for (int j = 0; j <= period; ++j) {
    if (j > 0) stepSparseWorld(&world);
    generations.push_back(currentRuns(world));
  }
  return generations;
}

// The engine with what had left it before (`before`, each piece on its own
// run) run lag + 1 periods: each generation of the last is the engine's
// first period moved lag times, with the pieces where their runs put them
// and the batches that addBatches(j, ...) adds for generation j of it.
bool lastPeriodMatches(const std::vector<CellRun>& engine, const std::vector<ShipCluster>& before,
                       const std::vector<std::vector<CellRun>>& generations, const Move& move, int lag, int period,
                       const SparseRule& rule,
                       const std::function<void(int, std::vector<CellRun>*)>& addBatches) {
  std::vector<CellRun> whole = engine;
  for (const ShipCluster& piece : before) appendShipRuns(piece, 0, &whole);
  normaliseRuns(&whole);
  SparseWorld world;
  startWorld(&world, rule, whole);
  for (int g = 1; g <= (lag + 1) * period; ++g) {
    stepSparseWorld(&world);
    if (g < lag * period) continue;
    const int j = g - lag * period;
    std::vector<CellRun> expected = shifted(generations[static_cast<size_t>(j)], lag * move.dx, lag * move.dy);
    addBatches(j, &expected);
    for (const ShipCluster& piece : before) appendShipRuns(piece, g, &expected);
    normaliseRuns(&expected);
    if (currentRuns(world) != expected) return false;
  }
  return true;
}

// The proof from generation h, whose engine is `engine` and whose ships
// that have left are `left`; `budget` generations may be run.
bool proveGunAt(const std::vector<CellRun>& engine, const std::vector<ShipCluster>& left, int period, int budget,
                SettlingWatch* settling, GunResult* result) {
  if (engine.empty() || 2 * period > budget) return false;
  SparseWorld world;
  Move move;
  std::vector<ShipCluster> batch;
  std::vector<CellRun> notShips;
  if (!leftInOnePeriod(engine, period, settling, &world, &move, &batch, &notShips) || !notShips.empty()) {
    return false;
  }
  for (const ShipCluster& ship : batch) {
    if (!sameVelocity(*ship.shape, *batch[0].shape)) return false;
  }
  for (const ShipCluster& ship : left) {
    if (!sameVelocity(*ship.shape, *batch[0].shape)) return false;
  }
  const std::vector<std::vector<CellRun>> generations = engineGenerations(engine, period, settling->rule);
  int64_t minAge = 0;
  const CellBox box = engineBox(generations, batch, period, &minAge);
  if (!shipsEscape(batch, minAge, {}) || !shipsEscape(left, 0, {}) ||
      !batchesStayApart(batch, batch, period, move, minAge, minAge) ||
      !batchesStayApart(left, batch, period, move, minAge, minAge)) {
    return false;
  }
  // The periods until the first batch, and the ships that had left, clear
  // the engine for ever (a batch leaves at the end of the first period).
  int lag = 1;
  while (!shipsEscape(batch, int64_t{lag} * period, {enginePathAt(box, move, period, lag + 1)}) ||
         !shipsEscape(left, int64_t{lag} * period, {enginePathAt(box, move, period, lag)})) {
    if (++lag > kMostLag) return false;
  }
  if ((lag + 1) * period > budget) return false;
  // The whole generation run on: every generation of period lag is the
  // engine's first period with the batches that have left by then and the
  // ships that had left before.
  const bool matches = lastPeriodMatches(engine, left, generations, move, lag, period, settling->rule,
                                         [&](int j, std::vector<CellRun>* expected) {
                                           for (int i = 1; i <= lag; ++i) {
                                             appendBatch(batch, int64_t{lag - i} * period + j, move, i - 1, expected);
                                           }
                                         });
  if (!matches) return false;
  result->kind = move.dx == 0 && move.dy == 0 ? PlaneKind::Gun : PlaneKind::Rake;
  result->period = period;
  result->dx = move.dx;
  result->dy = move.dy;
  result->emits = groupShips(batch);
  return true;
}

// The populations after 1, 2, ... generations from `cells`, for the code.
void growthCode(const std::vector<CellRun>& cells, int budget, int period, SettlingWatch* settling,
                GunResult* result) {
  const int wanted = kGrowthSpan + 2 * period;
  if (wanted > budget) return;
  SparseWorld world;
  startWorld(&world, settling->rule, cells);
  std::vector<int64_t> populations;
  for (int i = 0; i < wanted; ++i) {
    stepSparseWorld(&world);
    populations.push_back(static_cast<int64_t>(planeSumsOf(world).population));
  }
  result->hasCode = linearGrowthCode(populations, &result->code);
}

// Debris left in one period, run alone: its generations until its cycle
// begins and through one period of it, without a move.
struct DebrisRun {
  std::vector<std::vector<CellRun>> generations;
  int transient = 0;
  int period = 0;
  CellBox cycleBox = kNoBox;  // of its cycle's phases
  CellBox allBox = kNoBox;    // of all its generations
};

bool runDebris(const std::vector<CellRun>& debris, const SparseRule& rule, int budget, DebrisRun* run) {
  std::vector<PlaneCell> cells;
  for (const CellRun& r : debris) {
    for (int64_t x = r.x0; x <= r.x1; ++x) cells.push_back({x, r.y});
  }
  PlaneRun plane;
  runOnPlane(cells, rule, budget, &plane);
  const PlaneCycle& cycle = plane.cycle;
  const bool stays = cycle.kind == PlaneKind::StillLife || cycle.kind == PlaneKind::Oscillator ||
                     cycle.kind == PlaneKind::Settles;
  if (!stays || cycle.dx != 0 || cycle.dy != 0) return false;
  run->transient = cycle.transient;
  run->period = cycle.period;
  SparseWorld world;
  startWorld(&world, rule, debris);
  for (int a = 0; a < cycle.transient + cycle.period; ++a) {
    if (a > 0) stepSparseWorld(&world);
    run->generations.push_back(currentRuns(world));
    for (const CellRun& r : run->generations.back()) {
      addToBox(&run->allBox, r);
      if (a >= cycle.transient) addToBox(&run->cycleBox, r);
    }
  }
  return true;
}

const std::vector<CellRun>& debrisAt(const DebrisRun& run, int64_t age) {
  const int64_t t = run.transient;
  const int64_t k = age < t ? age : t + (age - t) % run.period;
  return run.generations[static_cast<size_t>(k)];
}

// The cells alive in any of the generations from `from` to `to`, sorted.
Cells envelopeOf(const DebrisRun& run, int64_t from, int64_t to) {
  Cells cells;
  for (int64_t a = from; a <= to; ++a) {
    const Cells phase = cellsOfRuns(debrisAt(run, a));
    cells.insert(cells.end(), phase.begin(), phase.end());
  }
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return cells;
}

CellBox boxOfCells(const Cells& cells) {
  CellBox box = kNoBox;
  for (const auto& [y, x] : cells) addToBox(&box, CellRun{y, x, x});
  return box;
}

// True when no cell of `b`, shifted by (dx, dy), comes within distance 2 of
// a cell of `a`.
bool cellsApart(const Cells& a, const Cells& b, int64_t dx, int64_t dy) {
  for (const auto& [y, x] : b) {
    const int64_t cy = y + dy, cx = x + dx;
    auto it = std::lower_bound(a.begin(), a.end(), std::make_pair(cy - 2, cx - 2));
    for (; it != a.end() && it->first <= cy + 2; ++it) {
      if (it->second >= cx - 2 && it->second <= cx + 2) return false;
    }
  }
  return true;
}

// The cells of a still life or oscillator in any phase of its period, sorted.
Cells restingEnvelope(const ShipCluster& piece) {
  std::vector<CellRun> phases;
  for (int s = 0; s < piece.shape->period; ++s) appendShipRuns(piece, s, &phases);
  normaliseRuns(&phases);
  return cellsOfRuns(phases);
}

// True when two still lifes or oscillators never come within distance 2 of
// each other, compared in each generation of their common period.
bool restingApart(const ShipCluster& a, const ShipCluster& b) {
  const int pa = a.shape->period, pb = b.shape->period;
  const int common = pa / std::gcd(pa, pb) * pb;
  if (common > kMostCommonPeriod) return false;
  for (int s = 0; s < common; ++s) {
    std::vector<CellRun> runsA, runsB;
    appendShipRuns(a, s, &runsA);
    appendShipRuns(b, s, &runsB);
    if (!cellsApart(cellsOfRuns(runsA), cellsOfRuns(runsB), 0, 0)) return false;
  }
  return true;
}

// True when each group of pieces (sets of the union-find `group`) of more
// than one, run together through their common period, is in every
// generation its pieces as each runs alone: near as they come, they do not
// meet.
bool groupsRunAlone(const std::vector<ShipCluster>& pieces, std::vector<int>* group, const SparseRule& rule) {
  std::vector<std::pair<int, size_t>> byGroup;  // (group, piece)
  for (size_t k = 0; k < group->size(); ++k) byGroup.push_back({findRoot(group, static_cast<int>(k)), k});
  std::sort(byGroup.begin(), byGroup.end());
  for (size_t from = 0; from < byGroup.size();) {
    size_t to = from;
    std::vector<size_t> list;
    for (; to < byGroup.size() && byGroup[to].first == byGroup[from].first; ++to) list.push_back(byGroup[to].second);
    from = to;
    if (list.size() < 2) continue;
    int common = 1;
    for (size_t k : list) {
      const int p = pieces[k].shape->period;
      common = common / std::gcd(common, p) * p;
      if (common > kMostCommonPeriod) return false;
    }
    const auto together = [&](int s) {
      std::vector<CellRun> runs;
      for (size_t k : list) appendShipRuns(pieces[k], s, &runs);
      normaliseRuns(&runs);
      return runs;
    };
    SparseWorld world;
    startWorld(&world, rule, together(0));
    for (int s = 1; s <= common; ++s) {
      stepSparseWorld(&world);
      if (currentRuns(world) != together(s)) return false;
    }
  }
  return true;
}

// True when no cell of `moving`, shifted by k moves for every k from
// `first` on, comes within distance 2 of a cell of `resting`: two batches
// laid whole periods apart, their cells compared where their boxes meet
// (the trail of a puffer is laid batch against batch, their boxes
// overlapping). Beyond the steps where the boxes meet they stay apart, the
// move taking them further each step.
bool batchCellsApart(const Cells& resting, const Cells& moving, const Move& move, int64_t first) {
  const CellBox restingBox = boxOfCells(resting);
  const CellBox movingBox = boxOfCells(moving);
  for (int64_t k = first;; ++k) {
    const CellBox box = movedBox(movingBox, k * move.dx, k * move.dy);
    if (!boxesNear(box, restingBox)) {
      // Apart for good when apart on an axis the move does not close.
      const bool right = box.left > restingBox.right + 2, left = box.right < restingBox.left - 2;
      const bool below = box.top > restingBox.bottom + 2, above = box.bottom < restingBox.top - 2;
      const bool away = (right && move.dx >= 0) || (left && move.dx <= 0) || (below && move.dy >= 0) ||
                        (above && move.dy <= 0);
      if (away) return true;
      continue;
    }
    if (!cellsApart(resting, moving, k * move.dx, k * move.dy)) return false;
  }
}

// A puffer's proof from generation h, whose engine is `engine`, whose
// debris left before (each cluster a still life or an oscillator) is `old`
// and whose ships that have left are `left`: a period on, the engine moved
// and a batch of debris apart from it, which alone settles without moving.
// With m the periods until the first batch has settled and the engine's
// path clears it and everything left before, and no batch coming near
// another (the older settled, the younger as it is then, at any number of
// periods between them), nor anything left before near a batch, the engine
// or each other, the whole generation h runs m + 1 periods and each
// generation of the last is the engine's first period moved, with the
// batches and what was left before where their own runs put them.
bool provePufferAt(const std::vector<CellRun>& engine, const std::vector<ShipCluster>& old,
                   const std::vector<ShipCluster>& left, int period, int budget, SettlingWatch* settling,
                   GunResult* result) {
  if (engine.empty() || 2 * period > budget) return false;
  SparseWorld world;
  Move move;
  std::vector<ShipCluster> ships;
  std::vector<CellRun> debris;
  if (!leftInOnePeriod(engine, period, settling, &world, &move, &ships, &debris)) return false;
  // Debris and ships each period together are not claimed.
  if ((move.dx == 0 && move.dy == 0) || !ships.empty() || debris.empty()) return false;
  DebrisRun run;
  if (!runDebris(debris, settling->rule, budget, &run)) return false;
  const std::vector<std::vector<CellRun>> generations = engineGenerations(engine, period, settling->rule);
  CellBox box = kNoBox;
  for (int j = 0; j < period; ++j) {
    for (const CellRun& r : generations[static_cast<size_t>(j)]) addToBox(&box, r);
  }
  // Batch i (from 1) is left a period after batch i - 1, a move further on.
  const BoxPath settled = restingPath(run.cycleBox);
  const Cells settledCells = envelopeOf(run, run.transient, int64_t{run.transient} + run.period - 1);
  if (!pathsStayApart({movedBox(run.cycleBox, move.dx, move.dy), move.dx, move.dy, period}, settled) &&
      !batchCellsApart(settledCells, settledCells, move, 1)) {
    return false;
  }
  const BoxPath trail = {run.allBox, move.dx, move.dy, period};
  Cells trailCells;  // a batch in all its generations, found when the boxes meet
  std::vector<BoxPath> before;  // what was left before h
  for (const ShipCluster& piece : old) {
    before.push_back(shipPathAt(piece, 0));
    if (pathsStayApart(trail, restingPath(before.back().box))) continue;
    if (trailCells.empty()) trailCells = envelopeOf(run, 0, int64_t{run.transient} + run.period - 1);
    if (!batchCellsApart(restingEnvelope(piece), trailCells, move, 0)) return false;
  }
  for (const ShipCluster& ship : left) {
    before.push_back(shipPathAt(ship, 0));
    if (!pathClearsTrail(before.back(), trail)) return false;
  }
  // Pieces left before whose boxes meet are apart when their cells are,
  // phase by phase; those that come near each other are grouped, and each
  // group must run together as its pieces run alone.
  std::vector<int> group(old.size());
  std::iota(group.begin(), group.end(), 0);
  for (size_t a = 0; a < before.size(); ++a) {
    for (size_t b = 0; b < a; ++b) {
      if (pathsStayApart(before[a], before[b])) continue;
      if (a >= old.size()) return false;
      if (!restingApart(old[a], old[b])) joinSets(&group, static_cast<int>(a), static_cast<int>(b));
    }
  }
  if (!groupsRunAlone(old, &group, settling->rule)) return false;
  int lag = 1;
  for (;; ++lag) {
    if (lag > kMostLag || (lag + 1) * period > budget) return false;
    if (int64_t{lag} * period < run.transient) continue;
    if (!pathsStayApart(enginePathAt(box, move, period, lag + 1), settled)) continue;
    bool clear = true;
    for (const ShipCluster& piece : old) {
      clear = clear && pathsStayApart(enginePathAt(box, move, period, lag), shipPathAt(piece, int64_t{lag} * period));
    }
    for (const ShipCluster& ship : left) {
      clear = clear && pathsStayApart(enginePathAt(box, move, period, lag), shipPathAt(ship, int64_t{lag} * period));
    }
    if (clear) break;
  }
  // A settled batch against the younger batches, q periods younger, over
  // the period of the step (and every later step, where they are further).
  for (int q = 1; q <= lag; ++q) {
    CellBox young = kNoBox;
    for (int j = 0; j <= period; ++j) {
      for (const CellRun& r : debrisAt(run, int64_t{lag - q} * period + j)) addToBox(&young, r);
    }
    const BoxPath later = {movedBox(young, q * move.dx, q * move.dy), move.dx, move.dy, period};
    if (!pathsStayApart(later, settled) &&
        !batchCellsApart(settledCells, envelopeOf(run, int64_t{lag - q} * period, int64_t{lag - q} * period + period),
                         move, q)) {
      return false;
    }
  }
  std::vector<ShipCluster> pieces = old;
  pieces.insert(pieces.end(), left.begin(), left.end());
  const bool matches = lastPeriodMatches(engine, pieces, generations, move, lag, period, settling->rule,
                                         [&](int j, std::vector<CellRun>* expected) {
                                           for (int i = 1; i <= lag; ++i) {
                                             const std::vector<CellRun>& laid =
                                                 debrisAt(run, int64_t{lag - i} * period + j);
                                             appendShifted(laid, 0, laid.size(), (i - 1) * move.dx,
                                                           (i - 1) * move.dy, expected);
                                           }
                                         });
  if (!matches) return false;
  result->kind = PlaneKind::Puffer;
  result->period = period;
  result->dx = move.dx;
  result->dy = move.dy;
  result->emits.clear();
  return true;
}

// The proof from the generation whose runs are `runs`, its engine being
// all but the ships that have left it; `ahead`, when given, the runs a
// period later, which must hold every cell of the engine.
bool gunFrom(const std::vector<CellRun>& runs, int period, int budget,
             SettlingWatch* settling, GunResult* result) {
  std::vector<ShipCluster> left;
  std::vector<CellRun> engine;
  sortClusters(runs, settling->rule, &settling->shapes, &left, &engine);
  if (engine.empty()) return false;
  keepClearShips(&left, &engine);
  if (proveGunAt(engine, left, period, budget, settling, result)) return true;
  // A puffer: what it has left stays behind, or flies off; still lifes and
  // oscillators near its engine may be part of how it works. Near is
  // first a few cells; then, for debris that settles far behind the engine
  // and meets what settled before it, a long stretch of the trail.
  std::vector<ShipCluster> still;
  std::vector<CellRun> rest;
  sortClusters(runs, settling->rule, &settling->shapes, &left, &rest, &still);
  if (rest.empty()) return false;
  const std::vector<BoxPath> engineParts = restingClusters(rest);
  const std::vector<ShipCluster> ships = left;
  for (const int64_t reach : kNearEngine) {
    engine = rest;
    left = ships;
    std::vector<ShipCluster> old;
    for (const ShipCluster& piece : still) {
      const CellBox box = shipPathAt(piece, 0).box;
      const CellBox wide = {box.left - reach, box.top - reach, box.right + reach, box.bottom + reach};
      bool near = false;
      for (const BoxPath& part : engineParts) near = near || !pathsStayApart(restingPath(wide), part);
      if (near) {
        appendShipRuns(piece, 0, &engine);
      } else {
        old.push_back(piece);
      }
    }
    normaliseRuns(&engine);
    keepClearShips(&left, &engine);
    if (provePufferAt(engine, old, left, period, budget, settling, result)) return true;
  }
  return false;
}

// The least generation h from which the object is a gun or a rake of this
// period, when it is one from generation last.
bool findGun(int period, int last, int limit, SettlingWatch* settling, GunResult* result) {
  SparseWorld now;
  std::vector<CellRun> start;
  for (const PlaneCell& cell : settling->start) start.push_back({cell.y, cell.x, cell.x});
  normaliseRuns(&start);
  startWorld(&now, settling->rule, start);
  for (int h = 0; h <= last; ++h) {
    if (h > 0) stepSparseWorld(&now);
    const std::vector<CellRun> runs = currentRuns(now);
    if (gunFrom(runs, period, limit - h, settling, result)) {
      result->found = true;
      result->transient = h;
      growthCode(runs, limit - h, period, settling, result);
      return true;
    }
  }
  return false;
}

}  // namespace

void startGunWatch(int limit, GunWatch* watch) {
  *watch = GunWatch();
  watch->limit = limit;
}

namespace {

// A period and a generation t from which the object may be a gun or a rake
// of it, `runs` being generation t. Generation t is tried first, and only a
// proven one is looked through for the least.
// The engine's period may be a multiple of that of the populations.
bool tryPeriod(int period, int t, const std::vector<CellRun>& runs, SettlingWatch* settling, GunWatch* watch) {
  if (++watch->tries > kMostTries) {
    watch->limit = 0;  // no more
    return false;
  }
  watch->triedPeriod = period;
  watch->triedAt = t;
  for (int multiple = period; multiple <= kMostMultiple * period; multiple += period) {
    GunResult once;
    if (gunFrom(runs, multiple, watch->limit - t, settling, &once)) {
      return findGun(multiple, t, watch->limit, settling, &watch->result);
    }
  }
  return false;
}

// The least p up to `most` for which the populations grow, and over the
// last kGrowthWindow generations (or p, if more) grow alike each period; 0
// for none.
int growthPeriod(const std::vector<uint64_t>& pop, int most) {
  const int g = static_cast<int>(pop.size()) - 1;
  for (int p = 1; p <= most; ++p) {
    const int window = std::max(p, kGrowthWindow);
    if (window + 2 * p > g) break;
    bool alike = pop[static_cast<size_t>(g)] > pop[static_cast<size_t>(g - p)];
    for (int i = g - window + 1; i <= g && alike; ++i) {
      const size_t k = static_cast<size_t>(i);
      const size_t q = static_cast<size_t>(p);
      alike = pop[k] - pop[k - q] == pop[k - q] - pop[k - 2 * q];
    }
    if (alike) return p;
  }
  return 0;
}

}  // namespace

bool watchGun(int g, const SparseWorld& world, SettlingWatch* settling, GunWatch* watch) {
  if (watch->limit == 0) return false;
  if (settling->tracking && settling->from == g) {
    // A new checkpoint: the region follows the rest when it has outgrown it.
    CellBox box = kNoBox;
    for (const CellRun& r : settling->rest) addToBox(&box, r);
    const CellBox& region = watch->region;
    const bool inside = watch->watching && box.left >= region.left && box.right <= region.right &&
                        box.top >= region.top && box.bottom <= region.bottom;
    if (!inside) {
      watch->watching = true;
      watch->region = {box.left - kRegionMargin, box.top - kRegionMargin, box.right + kRegionMargin,
                       box.bottom + kRegionMargin};
      watch->seen.clear();
    }
  }
  if (g > 0 && g % kCheckpointGap == 0) {
    // A moving engine repeats in no region: its populations show its period.
    const int period = growthPeriod(settling->populations, kMostGrowthPeriod);
    // Tried on the generation at hand while the limit leaves room for the
    // proof's periods, else on one run again two periods back.
    const bool roomNow = watch->limit - g >= 4 * period;
    const int t = roomNow ? g : g - 2 * period;
    if (period > 0 && (period != watch->triedPeriod || t > watch->triedAt + kCheckpointGap)) {
      const std::vector<CellRun> runs = roomNow ? currentRuns(world) : runsAfter(settling->start, settling->rule, t);
      if (tryPeriod(period, t, runs, settling, watch)) return true;
    }
  }
  if (!watch->watching) return false;
  const uint64_t key = regionKey(world, watch->region);
  auto range = watch->seen.equal_range(key);
  if (range.first != range.second) {
    watch->watching = false;
    const int t = range.first->second;
    return tryPeriod(g - t, t, runsAfter(settling->start, settling->rule, t), settling, watch);
  }
  watch->seen.emplace(key, g);
  return false;
}

}  // namespace cyclomat
