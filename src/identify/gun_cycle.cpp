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
constexpr int kCheckpointGap = 128;  // as the settling watch's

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
  uint64_t k = sums.digest ^ (sums.population * 0x9E3779B97F4A7C15ULL);
  k ^= k >> 31;
  k *= 0xBF58476D1CE4E5B9ULL;
  return k ^ (k >> 29);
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
  labelRuns(runs, &count);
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

// Ships of later batches (or ships that had left) never come near ships of
// earlier ones: `older` taken a period after `age` against `younger` at
// `age`, over any number of periods more; all share one velocity.
bool batchesStayApart(const std::vector<ShipCluster>& older, const std::vector<ShipCluster>& younger, int period,
                      const Move& move, int64_t olderAge, int64_t age) {
  for (const ShipCluster& a : older) {
    // A batch is one period older than the next and left where the engine
    // was a period before.
    const BoxPath path = shipPathAt(a, olderAge + period);
    const CellBox& box = path.box;
    const BoxPath apart = {{box.left - move.dx, box.top - move.dy, box.right - move.dx, box.bottom - move.dy},
                           path.dx * period - move.dx * path.period, path.dy * period - move.dy * path.period,
                           path.period * period};
    for (const ShipCluster& b : younger) {
      if (!pathsStayApart(apart, restingPath(shipPathAt(b, age).box))) return false;
    }
  }
  return true;
}

// The engine's path from period k on.
BoxPath enginePathAt(const CellBox& box, const Move& move, int period, int64_t k) {
  const CellBox at = {box.left + k * move.dx, box.top + k * move.dy, box.right + k * move.dx,
                      box.bottom + k * move.dy};
  return shipPath(at, move.dx, move.dy, period);
}

// The runs shifted by the move.
std::vector<CellRun> shifted(const std::vector<CellRun>& runs, int64_t dx, int64_t dy) {
  std::vector<CellRun> out;
  appendShifted(runs, 0, runs.size(), dx, dy, &out);
  return out;
}

// The engine's move in one period: the first of the moves its box allows
// (none first) whose engine, moved, is all alive a period on.
bool findMove(const std::vector<CellRun>& engine, const std::vector<CellRun>& after, Move* move) {
  CellBox a = kNoBox;
  CellBox b = kNoBox;
  for (const CellRun& r : engine) addToBox(&a, r);
  for (const CellRun& r : after) addToBox(&b, r);
  const Cells afterCells = cellsOfRuns(after);
  const int64_t xs[3] = {0, b.left - a.left, b.right - a.right};
  const int64_t ys[3] = {0, b.top - a.top, b.bottom - a.bottom};
  for (int64_t dx : xs) {
    for (int64_t dy : ys) {
      const Cells moved = cellsOfRuns(shifted(engine, dx, dy));
      if (std::includes(afterCells.begin(), afterCells.end(), moved.begin(), moved.end())) {
        *move = {dx, dy};
        return true;
      }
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
    int count = 0;
    const std::vector<int> labels = labelRuns(runs, &count);
    std::vector<std::vector<CellRun>> clusters(static_cast<size_t>(count));
    for (size_t i = 0; i < runs.size(); ++i) clusters[static_cast<size_t>(labels[i])].push_back(runs[i]);
    std::vector<CellRun> kept;
    std::vector<CellRun> flying;
    for (const std::vector<CellRun>& cluster : clusters) {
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

// The proof from generation h, whose engine is `engine` and whose ships
// that have left are `left`; `budget` generations may be run.
bool proveGunAt(const std::vector<CellRun>& engine, const std::vector<ShipCluster>& left, int period, int budget,
                SettlingWatch* settling, GunResult* result) {
  if (engine.empty() || 2 * period > budget) return false;
  SparseWorld world;
  startWorld(&world, settling->rule, engine);
  std::vector<std::vector<CellRun>> generations;
  for (int j = 0; j <= period; ++j) {
    if (j > 0) stepSparseWorld(&world);
    generations.push_back(currentRuns(world));
  }
  // One period on: the engine again, moved or not, and a batch of ships
  // apart from it.
  const std::vector<CellRun>& after = generations.back();
  Move move;
  if (!findMove(engine, after, &move)) return false;
  const Cells engineCells = cellsOfRuns(shifted(engine, move.dx, move.dy));
  const Cells afterCells = cellsOfRuns(after);
  Cells batchCells;
  std::set_difference(afterCells.begin(), afterCells.end(), engineCells.begin(), engineCells.end(),
                      std::back_inserter(batchCells));
  const std::vector<CellRun> batchRuns = runsOfCells(batchCells);
  if (batchRuns.empty() || clusterCount(after) != clusterCount(engine) + clusterCount(batchRuns)) return false;
  std::vector<ShipCluster> batch;
  std::vector<CellRun> notShips;
  sortClusters(batchRuns, settling->rule, &settling->shapes, &batch, &notShips);
  if (!notShips.empty()) return false;
  for (const ShipCluster& ship : batch) {
    if (!sameVelocity(*ship.shape, *batch[0].shape)) return false;
  }
  for (const ShipCluster& ship : left) {
    if (!sameVelocity(*ship.shape, *batch[0].shape)) return false;
  }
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
  std::vector<CellRun> whole = engine;
  for (const ShipCluster& ship : left) appendShipRuns(ship, 0, &whole);
  normaliseRuns(&whole);
  startWorld(&world, settling->rule, whole);
  for (int g = 1; g <= (lag + 1) * period; ++g) {
    stepSparseWorld(&world);
    if (g < lag * period) continue;
    const int j = g - lag * period;
    std::vector<CellRun> expected = shifted(generations[static_cast<size_t>(j)], lag * move.dx, lag * move.dy);
    for (int i = 1; i <= lag; ++i) appendBatch(batch, int64_t{lag - i} * period + j, move, i - 1, &expected);
    for (const ShipCluster& ship : left) appendShipRuns(ship, g, &expected);
    normaliseRuns(&expected);
    if (currentRuns(world) != expected) return false;
  }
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
  return proveGunAt(engine, left, period, budget, settling, result);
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
bool tryPeriod(int period, int t, const std::vector<CellRun>& runs, SettlingWatch* settling, GunWatch* watch) {
  if (++watch->tries > kMostTries) {
    watch->limit = 0;  // no more
    return false;
  }
  watch->triedPeriod = period;
  watch->triedAt = t;
  GunResult once;
  return gunFrom(runs, period, watch->limit - t, settling, &once) &&
         findGun(period, t, watch->limit, settling, &watch->result);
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
