// Plane cycle: each generation's digest relative to its bounding box, so that
// a moved copy of an earlier generation meets it in a hash map, then an
// exact comparison of the two.
#include "identify/plane_cycle.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "identify/shift_digest.h"

namespace cyclomat {

namespace {

// One generation's place and shape, and its digest.
struct Footprint {
  uint64_t key;  // digest, population and box size together
  int64_t minX;
  int64_t minY;
};

uint64_t mix(uint64_t x) {
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 29;
  return x;
}

int32_t tileX(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key)); }
int32_t tileY(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key >> 32)); }

void addTile(void* context, uint64_t key, const uint64_t* rows) {
  PlaneSums* sums = static_cast<PlaneSums*>(context);
  const int32_t tx = tileX(key);
  const int32_t ty = tileY(key);
  TileSummary summary;
  summariseTile(rows, tilePlace(tx, ty), &summary);
  const int64_t x = static_cast<int64_t>(tx) * kTileSize;
  const int64_t y = static_cast<int64_t>(ty) * kTileSize;
  sums->digest ^= summary.digest;
  sums->population += summary.population;
  sums->minX = std::min(sums->minX, x + __builtin_ctzll(summary.columns));
  sums->maxX = std::max(sums->maxX, x + 63 - __builtin_clzll(summary.columns));
  sums->minY = std::min(sums->minY, y + summary.firstRow);
  sums->maxY = std::max(sums->maxY, y + summary.lastRow);
}

// The population is 0 for a generation with no live cell.
Footprint footprintOf(const PlaneSums& sums) {
  if (sums.population == 0) return {0, 0, 0};
  uint64_t digest = movedToOrigin(sums.digest, sums.minX, sums.minY);
  uint64_t key = mix(digest ^ mix(sums.population ^ mix(static_cast<uint64_t>(sums.maxX - sums.minX) << 32 ^
                                                        static_cast<uint64_t>(sums.maxY - sums.minY))));
  return {key, sums.minX, sums.minY};
}

// The live cells of the tiles, sorted by row, then column.
void cellsOfTiles(const std::vector<TileImage>& tiles, std::vector<PlaneCell>* cells) {
  std::vector<SparseRow> rows;
  rowsOfTiles(tiles, &rows);
  cellsOfRows(rows, cells);
}

// True when `a` moved by (dx, dy) is `b`.
bool sameMoved(const std::vector<TileImage>& a, const std::vector<TileImage>& b, int64_t dx, int64_t dy) {
  std::vector<PlaneCell> cellsA;
  std::vector<PlaneCell> cellsB;
  cellsOfTiles(a, &cellsA);
  cellsOfTiles(b, &cellsB);
  if (cellsA.size() != cellsB.size()) return false;
  for (size_t i = 0; i < cellsA.size(); ++i) {
    if (cellsA[i].x + dx != cellsB[i].x || cellsA[i].y + dy != cellsB[i].y) return false;
  }
  return true;
}

void startWorld(SparseWorld* world, const PlaneRun& run) {
  initSparseWorld(world, run.rule, 0);
  for (const PlaneCell& cell : run.start) addSparseCell(world, cell.x, cell.y);
  startSparseRun(world);
}

struct TileRows {
  int32_t tx;
  int32_t ty;
  const uint64_t* rows;
};

// The live rows of the world's generation, sorted by row, then column: the
// tiles in order, then each band of tiles row by row, with no sort of rows.
void orderedRows(const SparseWorld& world, std::vector<TileRows>* tiles, std::vector<SparseRow>* rows) {
  tiles->clear();
  visitSparseTiles(
      world,
      [](void* context, uint64_t key, const uint64_t* tileRows) {
        static_cast<std::vector<TileRows>*>(context)->push_back({tileX(key), tileY(key), tileRows});
      },
      tiles);
  std::sort(tiles->begin(), tiles->end(),
            [](const TileRows& a, const TileRows& b) { return a.ty != b.ty ? a.ty < b.ty : a.tx < b.tx; });
  rows->clear();
  for (size_t band = 0; band < tiles->size();) {
    size_t end = band;
    while (end < tiles->size() && (*tiles)[end].ty == (*tiles)[band].ty) ++end;
    const int64_t y = static_cast<int64_t>((*tiles)[band].ty) * kTileSize;
    for (int r = 0; r < kTileSize; ++r) {
      for (size_t i = band; i < end; ++i) {
        const uint64_t bits = (*tiles)[i].rows[r];
        if (bits != 0) rows->push_back({y + r, static_cast<int64_t>((*tiles)[i].tx) * kTileSize, bits});
      }
    }
    band = end;
  }
}

// The tiles of generation `generation`, from a fresh run.
void tilesByRunning(const PlaneRun& run, int generation, std::vector<TileImage>* tiles) {
  SparseWorld world;
  startWorld(&world, run);
  for (int g = 0; g < generation; ++g) stepSparseWorld(&world);
  sparseWorldImage(world, tiles);
}

PlaneKind kindOf(int transient, int period, int64_t dx, int64_t dy) {
  if (transient > 0) return PlaneKind::Settles;
  if (dx != 0 || dy != 0) return PlaneKind::Spaceship;
  return period == 1 ? PlaneKind::StillLife : PlaneKind::Oscillator;
}

}  // namespace

// The digest is a sum, so the tiles may come in any order: no sorting of
// rows.
PlaneSums planeSumsOf(const SparseWorld& world) {
  PlaneSums sums = {0, 0, INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN};
  visitSparseTiles(world, addTile, &sums);
  return sums;
}

void rowsOfTiles(const std::vector<TileImage>& tiles, std::vector<SparseRow>* rows) {
  rows->clear();
  for (const TileImage& tile : tiles) {
    const int64_t x = static_cast<int64_t>(tileX(tile.key)) * kTileSize;
    const int64_t y = static_cast<int64_t>(tileY(tile.key)) * kTileSize;
    for (int r = 0; r < kTileSize; ++r) {
      if (tile.rows[r] != 0) rows->push_back({y + r, x, tile.rows[r]});
    }
  }
  std::sort(rows->begin(), rows->end(),
            [](const SparseRow& a, const SparseRow& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
}

RowsBox boxOfRows(const std::vector<SparseRow>& rows) {
  RowsBox box = {INT64_MAX, INT64_MIN, rows.front().y, rows.back().y};
  for (const SparseRow& row : rows) {
    box.minX = std::min(box.minX, row.x + __builtin_ctzll(row.bits));
    box.maxX = std::max(box.maxX, row.x + 63 - __builtin_clzll(row.bits));
  }
  return box;
}

int64_t populationOfRows(const std::vector<SparseRow>& rows) {
  int64_t population = 0;
  for (const SparseRow& row : rows) population += __builtin_popcountll(row.bits);
  return population;
}

void cellsOfRows(const std::vector<SparseRow>& rows, std::vector<PlaneCell>* cells) {
  cells->clear();
  for (const SparseRow& row : rows) {
    for (uint64_t bits = row.bits; bits != 0; bits &= bits - 1) {
      cells->push_back({row.x + __builtin_ctzll(bits), row.y});
    }
  }
}

void runOnPlane(const std::vector<PlaneCell>& cells, const SparseRule& rule, int limit, PlaneRun* run,
                const PlaneWatch& watch) {
  run->cycle = PlaneCycle();
  run->start = cells;
  run->rule = rule;
  SparseWorld world;
  startWorld(&world, *run);
  std::unordered_multimap<uint64_t, int> seen;  // footprint key -> generation
  std::vector<Footprint> footprints;
  std::vector<TileImage> here;
  std::vector<TileImage> earlier;
  for (int g = 0; g <= limit; ++g) {
    if (g > 0) stepSparseWorld(&world);
    const PlaneSums sums = planeSumsOf(world);
    const Footprint footprint = footprintOf(sums);
    if (sums.population == 0) {
      run->cycle.kind = PlaneKind::Dies;
      run->cycle.transient = g;
      return;
    }
    // The earlier generations are made again only for a candidate, which
    // is almost always the cycle itself.
    auto range = seen.equal_range(footprint.key);
    for (auto it = range.first; it != range.second; ++it) {
      const int t = it->second;
      const int64_t dx = footprint.minX - footprints[t].minX;
      const int64_t dy = footprint.minY - footprints[t].minY;
      sparseWorldImage(world, &here);
      tilesByRunning(*run, t, &earlier);
      if (!sameMoved(earlier, here, dx, dy)) continue;
      run->cycle = {kindOf(t, g - t, dx, dy), t, g - t, dx, dy};
      return;
    }
    seen.emplace(footprint.key, g);
    footprints.push_back(footprint);
    if (watch && watch(g, world, sums)) break;
  }
  run->cycle.kind = PlaneKind::Unknown;
}

bool runKnownCycle(const std::vector<PlaneCell>& cells, const SparseRule& rule, int period,
                   const std::function<bool(int)>& wants,
                   const std::function<void(int, const std::vector<SparseRow>&)>& visit) {
  PlaneRun run;
  run.start = cells;
  run.rule = rule;
  SparseWorld world;
  startWorld(&world, run);
  std::vector<TileImage> start;
  sparseWorldImage(world, &start);
  std::vector<TileRows> tiles;
  std::vector<SparseRow> rows;
  for (int g = 0; g < period; ++g) {
    if (g > 0) {
      stepSparseWorld(&world);
      // A shorter period would be the plane's own, unlike the grid's.
      if (period % g == 0 && sparseWorldMatches(world, start)) return false;
    }
    if (wants(g)) {
      orderedRows(world, &tiles, &rows);
      visit(g, rows);
    }
  }
  stepSparseWorld(&world);
  return sparseWorldMatches(world, start);
}

void visitCyclePhases(const PlaneRun& run, const std::function<void(int, const std::vector<SparseRow>&)>& visit) {
  const int first = run.cycle.transient;
  const int last = first + run.cycle.period;
  std::vector<TileRows> tiles;
  std::vector<SparseRow> rows;
  SparseWorld world;
  startWorld(&world, run);
  for (int g = 0; g <= last; ++g) {
    if (g > 0) stepSparseWorld(&world);
    if (g < first) continue;
    orderedRows(world, &tiles, &rows);
    visit(g - first, rows);
  }
}

}  // namespace cyclomat
