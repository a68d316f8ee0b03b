// Escaping ships: each cluster shape is run alone once per run and kept;
// a ship's later (or earlier) generations are its phases moved by whole
// periods.
#include "identify/escaping_ships.h"

#include <utility>

#include "identify/apgcode.h"
#include "identify/shift_digest.h"
#include "plane/collection_file.h"
#include "plane/lone_run.h"
#include "plane/run_clusters.h"

namespace cyclomat {

namespace {

// floor(a / b) for b > 0.
int64_t floorDivision(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

std::vector<int64_t> shapeKey(const std::vector<CellRun>& runs, const CellBox& box) {
  std::vector<int64_t> key;
  key.reserve(runs.size() * 3);
  for (const CellRun& r : runs) {
    key.push_back(r.y - box.top);
    key.push_back(r.x0 - box.left);
    key.push_back(r.x1 - box.left);
  }
  return key;
}

int64_t populationOfRuns(const std::vector<CellRun>& runs) {
  int64_t population = 0;
  for (const CellRun& r : runs) population += r.x1 - r.x0 + 1;
  return population;
}

// Runs the shape alone; a ship keeps its phases.
ShipShape shapeOf(const std::vector<CellRun>& runs, const CellBox& box, const SparseRule& rule) {
  ShipShape shape;
  std::vector<CellPosition> cells;
  for (const CellRun& r : runs) {
    for (int64_t x = r.x0; x <= r.x1; ++x) {
      cells.push_back({static_cast<int>(x - box.left), static_cast<int>(r.y - box.top)});
    }
  }
  LoneRun lone;
  runAlone(cells, rule, kShipMostPeriod, &lone);
  if (lone.period == 0) return shape;
  shape.ship = lone.dx != 0 || lone.dy != 0;
  shape.oscillates = !shape.ship;
  shape.period = lone.period;
  shape.dx = lone.dx;
  shape.dy = lone.dy;
  PhaseCodeBest best;
  std::vector<SparseRow> rows;
  for (int k = 0; k < lone.period; ++k) {
    std::vector<CellRun> phase(lone.runs.begin() + static_cast<std::ptrdiff_t>(lone.starts[k]),
                               lone.runs.begin() + static_cast<std::ptrdiff_t>(lone.starts[k + 1]));
    shape.boxes.push_back(lone.boxes[k]);
    shape.digests.push_back(digestOfRuns(phase));
    shape.populations.push_back(populationOfRuns(phase));
    if (shape.ship) {
      rowsOfRuns(phase, &rows);
      offerPhaseCode(rows, &best);
    }
    shape.phases.push_back(std::move(phase));
  }
  if (shape.ship) shape.apgcode = apgcodeOf('q', lone.period, best);
  return shape;
}

// The phase and the whole periods of generation s of a ship.
int64_t turnsAt(const ShipCluster& ship, int64_t s, int* phase) {
  const int64_t turns = floorDivision(s, ship.shape->period);
  *phase = static_cast<int>(s - turns * ship.shape->period);
  return turns;
}

}  // namespace

void addSparseRuns(SparseWorld* world, const std::vector<CellRun>& runs) {
  for (const CellRun& r : runs) {
    for (int64_t x = r.x0; x <= r.x1; ++x) addSparseCell(world, x, r.y);
  }
}

std::vector<CellRun> runsAfter(const std::vector<PlaneCell>& cells, const SparseRule& rule, int steps) {
  SparseWorld world;
  initSparseWorld(&world, rule, 0);
  for (const PlaneCell& cell : cells) addSparseCell(&world, cell.x, cell.y);
  startSparseRun(&world);
  for (int k = 0; k < steps; ++k) stepSparseWorld(&world);
  std::vector<TileImage> tiles;
  std::vector<CellRun> runs;
  worldRuns(world, &tiles, &runs);
  return runs;
}

void rowsOfRuns(const std::vector<CellRun>& runs, std::vector<SparseRow>* rows) {
  rows->clear();
  for (const CellRun& r : runs) {
    for (int64_t x = r.x0; x <= r.x1;) {
      const int64_t word = x & ~int64_t{kTileSize - 1};
      const int64_t last = std::min(r.x1, word + kTileSize - 1);
      const int length = static_cast<int>(last - x + 1);
      const uint64_t bits = (length == 64 ? ~uint64_t{0} : ((uint64_t{1} << length) - 1)) << (x - word);
      if (!rows->empty() && rows->back().y == r.y && rows->back().x == word) {
        rows->back().bits |= bits;
      } else {
        rows->push_back({r.y, word, bits});
      }
      x = last + 1;
    }
  }
}

uint64_t digestOfRuns(const std::vector<CellRun>& runs) {
  std::vector<SparseRow> rows;
  rowsOfRuns(runs, &rows);
  std::vector<TileImage> image;
  imageOfRows(rows, &image);
  uint64_t digest = 0;
  for (const TileImage& tile : image) {
    TileSummary summary;
    summariseTile(tile.rows, tilePlace(static_cast<int32_t>(static_cast<uint32_t>(tile.key)),
                                       static_cast<int32_t>(static_cast<uint32_t>(tile.key >> 32))),
                  &summary);
    digest ^= summary.digest;
  }
  return digest;
}

void sortClusters(const std::vector<CellRun>& runs, const SparseRule& rule, ShipShapes* shapes,
                  std::vector<ShipCluster>* ships, std::vector<CellRun>* rest, std::vector<ShipCluster>* still) {
  ships->clear();
  rest->clear();
  if (still != nullptr) still->clear();
  int count = 0;
  const std::vector<int> labels = labelRuns(runs, kClusterReach, &count);
  std::vector<std::vector<CellRun>> clusters(static_cast<size_t>(count));
  for (size_t i = 0; i < runs.size(); ++i) clusters[static_cast<size_t>(labels[i])].push_back(runs[i]);
  std::vector<char> taken(clusters.size(), 0);
  int newShapes = 0;
  for (size_t c = 0; c < clusters.size(); ++c) {
    const std::vector<CellRun>& cluster = clusters[c];
    if (populationOfRuns(cluster) > kShipMostCells) continue;
    CellBox box = kNoBox;
    for (const CellRun& r : cluster) addToBox(&box, r);
    std::vector<int64_t> key = shapeKey(cluster, box);
    auto found = shapes->find(key);
    if (found == shapes->end()) {
      if (++newShapes > kShipMostNewShapes) continue;
      found = shapes->emplace(std::move(key), shapeOf(cluster, box, rule)).first;
    }
    if (found->second.oscillates && still != nullptr) {
      still->push_back({&found->second, box.left, box.top});
      taken[c] = 1;
    }
    if (!found->second.ship) continue;
    ships->push_back({&found->second, box.left, box.top});
    taken[c] = 1;
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    if (!taken[static_cast<size_t>(labels[i])]) rest->push_back(runs[i]);
  }
}

uint64_t shipDigestAt(const ShipCluster& ship, int64_t s) {
  int phase = 0;
  const int64_t turns = turnsAt(ship, s, &phase);
  // movedToOrigin moves a digest by minus the point given.
  return movedToOrigin(ship.shape->digests[static_cast<size_t>(phase)], -(ship.x + turns * ship.shape->dx),
                       -(ship.y + turns * ship.shape->dy));
}

int64_t shipPopulationAt(const ShipCluster& ship, int64_t s) {
  int phase = 0;
  turnsAt(ship, s, &phase);
  return ship.shape->populations[static_cast<size_t>(phase)];
}

void appendShipRuns(const ShipCluster& ship, int64_t s, std::vector<CellRun>* out) {
  int phase = 0;
  const int64_t turns = turnsAt(ship, s, &phase);
  const std::vector<CellRun>& runs = ship.shape->phases[static_cast<size_t>(phase)];
  appendShifted(runs, 0, runs.size(), ship.x + turns * ship.shape->dx, ship.y + turns * ship.shape->dy, out);
}

BoxPath shipPathAt(const ShipCluster& ship, int64_t s) {
  // The box of the period from generation s on, each phase where it is then.
  const ShipShape& shape = *ship.shape;
  CellBox periodBox = kNoBox;
  for (int64_t k = s; k < s + shape.period; ++k) {
    int phase = 0;
    const int64_t turns = turnsAt(ship, k, &phase);
    const CellBox& box = shape.boxes[static_cast<size_t>(phase)];
    const int64_t x = ship.x + turns * shape.dx;
    const int64_t y = ship.y + turns * shape.dy;
    addToBox(&periodBox, CellBox{box.left + x, box.top + y, box.right + x, box.bottom + y});
  }
  return shipPath(periodBox, shape.dx, shape.dy, shape.period);
}

std::vector<BoxPath> restingClusters(const std::vector<CellRun>& runs) {
  int count = 0;
  const std::vector<int> labels = labelRuns(runs, kClusterReach, &count);
  std::vector<CellBox> boxes(static_cast<size_t>(count), kNoBox);
  for (size_t i = 0; i < runs.size(); ++i) addToBox(&boxes[static_cast<size_t>(labels[i])], runs[i]);
  std::vector<BoxPath> paths;
  for (const CellBox& box : boxes) paths.push_back(restingPath(box));
  return paths;
}

bool shipsEscape(const std::vector<ShipCluster>& ships, int64_t s, const std::vector<BoxPath>& rest) {
  std::vector<BoxPath> paths;
  for (const ShipCluster& ship : ships) paths.push_back(shipPathAt(ship, s));
  for (size_t i = 0; i < paths.size(); ++i) {
    for (const BoxPath& part : rest) {
      if (!pathsStayApart(paths[i], part)) return false;
    }
    for (size_t j = 0; j < i; ++j) {
      if (!pathsStayApart(paths[i], paths[j])) return false;
    }
  }
  return true;
}

// A ship whose path meets a cluster of the rest as it is now is no
// escaping ship: it goes back into the rest, and the ships left are tried
// against it (its box: the cluster it may join lies within the boxes of its
// parts), until every ship left clears the rest.
void keepClearShips(std::vector<ShipCluster>* ships, std::vector<CellRun>* rest) {
  std::vector<BoxPath> against = restingClusters(*rest);
  bool moved = false;
  while (!against.empty() && !ships->empty()) {
    std::vector<ShipCluster> clear;
    std::vector<BoxPath> added;
    for (const ShipCluster& ship : *ships) {
      if (shipsEscape({ship}, 0, against)) {
        clear.push_back(ship);
      } else {
        appendShipRuns(ship, 0, rest);
        added.push_back(restingPath(shipPathAt(ship, 0).box));
        moved = true;
      }
    }
    *ships = clear;
    against = added;
  }
  if (moved) normaliseRuns(rest);
}

}  // namespace cyclomat
