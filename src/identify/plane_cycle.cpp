// Plane cycle: each generation's digest relative to its bounding box, so that
// a moved copy of an earlier generation meets it in a hash map, then an
// exact comparison of the two.
#include "identify/plane_cycle.h"

#include <algorithm>
#include <unordered_map>

namespace cyclomat {

namespace {

// The digest of a generation is the sum over its live cells of A^x B^y
// modulo 2^64, multiplied by A^-x0 B^-y0 for the box's corner (x0, y0): a
// moved copy has the same digest. A and B are odd, so they have inverses.
constexpr uint64_t kBaseX = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kBaseY = 0xC2B2AE3D27D4EB4FULL;

uint64_t inverseOf(uint64_t odd) {
  uint64_t inverse = odd;  // right in the lowest 3 bits; each step doubles them
  for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
  return inverse;
}

uint64_t power(uint64_t base, uint64_t inverse, int64_t exponent) {
  uint64_t b = exponent < 0 ? inverse : base;
  uint64_t e = exponent < 0 ? static_cast<uint64_t>(-exponent) : static_cast<uint64_t>(exponent);
  uint64_t result = 1;
  for (; e != 0; e >>= 1, b *= b) {
    if (e & 1) result *= b;
  }
  return result;
}

// byteSums[k][v]: the sum of A^j over the set bits j of byte k of a word, v
// being that byte; byteCounts[v] its set bits.
struct WordSums {
  uint64_t byteSums[8][256];
  uint8_t byteCounts[256];
};

const WordSums& wordSums() {
  static const WordSums sums = [] {
    WordSums s;
    for (int k = 0; k < 8; ++k) {
      for (int v = 0; v < 256; ++v) {
        uint64_t sum = 0;
        for (int i = 0; i < 8; ++i) {
          if (v >> i & 1) sum += power(kBaseX, 0, 8 * k + i);
        }
        s.byteSums[k][v] = sum;
        s.byteCounts[v] = static_cast<uint8_t>(__builtin_popcount(static_cast<unsigned>(v)));
      }
    }
    return s;
  }();
  return sums;
}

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

// The digest is a sum, so the tiles may come in any order: no sorting of rows.
Footprint footprintOf(const std::vector<TileImage>& tiles) {
  static const uint64_t kInverseX = inverseOf(kBaseX);
  static const uint64_t kInverseY = inverseOf(kBaseY);
  static const uint64_t kTileX = power(kBaseX, 0, kTileSize);
  static const uint64_t kTileY = power(kBaseY, 0, kTileSize);
  static const uint64_t kInverseTileX = inverseOf(kTileX);
  static const uint64_t kInverseTileY = inverseOf(kTileY);
  static const std::vector<uint64_t> kRowPowers = [] {
    std::vector<uint64_t> powers(kTileSize);
    for (int r = 0; r < kTileSize; ++r) powers[r] = power(kBaseY, 0, r);
    return powers;
  }();
  const WordSums& sums = wordSums();
  int64_t minX = INT64_MAX;
  int64_t maxX = INT64_MIN;
  int64_t minY = INT64_MAX;
  int64_t maxY = INT64_MIN;
  uint64_t population = 0;
  uint64_t digest = 0;
  for (const TileImage& tile : tiles) {
    const int64_t x = static_cast<int64_t>(tileX(tile.key)) * kTileSize;
    const int64_t y = static_cast<int64_t>(tileY(tile.key)) * kTileSize;
    uint64_t columns = 0;
    int firstRow = kTileSize;
    int lastRow = -1;
    uint64_t tileDigest = 0;
    for (int r = 0; r < kTileSize; ++r) {
      const uint64_t bits = tile.rows[r];
      if (bits == 0) continue;
      columns |= bits;
      firstRow = std::min(firstRow, r);
      lastRow = r;
      uint64_t word = 0;
      for (int k = 0; k < 8; ++k) {
        const unsigned byte = (bits >> (8 * k)) & 0xFF;
        word += sums.byteSums[k][byte];
        population += sums.byteCounts[byte];
      }
      tileDigest += word * kRowPowers[r];
    }
    minX = std::min(minX, x + __builtin_ctzll(columns));
    maxX = std::max(maxX, x + 63 - __builtin_clzll(columns));
    minY = std::min(minY, y + firstRow);
    maxY = std::max(maxY, y + lastRow);
    digest += tileDigest * power(kTileX, kInverseTileX, tileX(tile.key)) *
              power(kTileY, kInverseTileY, tileY(tile.key));
  }
  digest *= power(kBaseX, kInverseX, -minX) * power(kBaseY, kInverseY, -minY);
  uint64_t key = mix(digest ^ mix(population ^ mix(static_cast<uint64_t>(maxX - minX) << 32 ^
                                                   static_cast<uint64_t>(maxY - minY))));
  return {key, minX, minY};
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

// The tiles of generation `generation`, from a fresh run.
void tilesByRunning(const PlaneRun& run, int generation, std::vector<TileImage>* tiles) {
  SparseWorld world;
  startWorld(&world, run);
  for (int g = 0; g < generation; ++g) stepSparseWorld(&world);
  sparseWorldTiles(world, tiles);
}

// A run keeps every generation's tiles while they come to at most this many
// (12 MB); beyond, the phases are made by running again.
constexpr size_t kKeptTiles = 0;

PlaneKind kindOf(int transient, int period, int64_t dx, int64_t dy) {
  if (transient > 0) return PlaneKind::Settles;
  if (dx != 0 || dy != 0) return PlaneKind::Spaceship;
  return period == 1 ? PlaneKind::StillLife : PlaneKind::Oscillator;
}

}  // namespace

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

void runOnPlane(const std::vector<PlaneCell>& cells, const SparseRule& rule, int limit, PlaneRun* run) {
  run->cycle = PlaneCycle();
  run->start = cells;
  run->rule = rule;
  run->kept = true;
  run->tiles.clear();
  run->tileStarts.assign(1, 0);
  SparseWorld world;
  startWorld(&world, *run);
  std::unordered_multimap<uint64_t, int> seen;  // footprint key -> generation
  std::vector<Footprint> footprints;
  std::vector<TileImage> tiles;
  std::vector<TileImage> earlier;
  for (int g = 0; g <= limit; ++g) {
    if (g > 0) stepSparseWorld(&world);
    sparseWorldTiles(world, &tiles);
    if (tiles.empty()) {
      run->cycle.kind = PlaneKind::Dies;
      run->cycle.transient = g;
      run->kept = false;
      return;
    }
    if (run->kept) {
      if (run->tiles.size() + tiles.size() > kKeptTiles) {
        run->kept = false;
        run->tiles.clear();
        run->tiles.shrink_to_fit();
      } else {
        run->tiles.insert(run->tiles.end(), tiles.begin(), tiles.end());
        run->tileStarts.push_back(run->tiles.size());
      }
    }
    Footprint here = footprintOf(tiles);
    auto range = seen.equal_range(here.key);
    for (auto it = range.first; it != range.second; ++it) {
      int t = it->second;
      const Footprint& there = footprints[t];
      int64_t dx = here.minX - there.minX;
      int64_t dy = here.minY - there.minY;
      if (run->kept) {
        earlier.assign(run->tiles.begin() + static_cast<std::ptrdiff_t>(run->tileStarts[t]),
                       run->tiles.begin() + static_cast<std::ptrdiff_t>(run->tileStarts[t + 1]));
      } else {
        tilesByRunning(*run, t, &earlier);
      }
      if (!sameMoved(earlier, tiles, dx, dy)) continue;
      run->cycle = {kindOf(t, g - t, dx, dy), t, g - t, dx, dy};
      return;
    }
    seen.emplace(here.key, g);
    footprints.push_back(here);
  }
  run->cycle.kind = PlaneKind::Unknown;
  run->kept = false;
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
  std::vector<SparseRow> rows;
  for (int g = 0; g < period; ++g) {
    if (g > 0) {
      stepSparseWorld(&world);
      // A shorter period would be the plane's own, unlike the grid's.
      if (period % g == 0 && sparseWorldMatches(world, start)) return false;
    }
    if (wants(g)) {
      sparseWorldRows(world, &rows);
      visit(g, rows);
    }
  }
  stepSparseWorld(&world);
  return sparseWorldMatches(world, start);
}

void visitCyclePhases(const PlaneRun& run, const std::function<void(int, const std::vector<SparseRow>&)>& visit) {
  const int first = run.cycle.transient;
  const int last = first + run.cycle.period;
  std::vector<SparseRow> rows;
  if (run.kept) {
    std::vector<TileImage> tiles;
    for (int g = first; g <= last; ++g) {
      tiles.assign(run.tiles.begin() + static_cast<std::ptrdiff_t>(run.tileStarts[g]),
                   run.tiles.begin() + static_cast<std::ptrdiff_t>(run.tileStarts[g + 1]));
      rowsOfTiles(tiles, &rows);
      visit(g - first, rows);
    }
    return;
  }
  SparseWorld world;
  startWorld(&world, run);
  for (int g = 0; g <= last; ++g) {
    if (g > 0) stepSparseWorld(&world);
    if (g < first) continue;
    sparseWorldRows(world, &rows);
    visit(g - first, rows);
  }
}

}  // namespace cyclomat
