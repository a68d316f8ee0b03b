// Escaping ships: the clusters of a generation (the split's distance rule)
// that alone are spaceships from that generation on, and where each of them
// is, what its cells weigh in the shift digest and what path it takes at
// any later or earlier generation.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "identify/plane_cycle.h"
#include "identify/ship_paths.h"
#include "plane/cell_runs.h"
#include "plane/sparse_life.h"

namespace cyclomat {

// Clusters of more cells, or ships of a longer period, are not looked for;
// nor, past the first kShipMostNewShapes shapes not met before, are the
// others of a generation, which is then still far from settled.
constexpr int64_t kShipMostCells = 160;
constexpr int kShipMostPeriod = 64;
constexpr int kShipMostNewShapes = 48;

// What one cluster shape does alone, its cells taken relative to the corner
// of its box. For a ship: each phase of one period in the same frame, with
// its digest, population and box, and its apgcode.
struct ShipShape {
  bool ship = false;
  bool oscillates = false;  // a still life or an oscillator: phases kept, no apgcode
  int period = 0;
  int64_t dx = 0;
  int64_t dy = 0;
  std::vector<std::vector<CellRun>> phases;
  std::vector<uint64_t> digests;
  std::vector<int64_t> populations;
  std::vector<CellBox> boxes;
  std::string apgcode;
};

// The shapes met so far in one run, keyed by their runs.
using ShipShapes = std::map<std::vector<int64_t>, ShipShape>;

// A ship of a generation: its shape and its box's corner then.
struct ShipCluster {
  const ShipShape* shape;
  int64_t x;
  int64_t y;
};

// Parts the runs of one generation (sorted, as worldRuns gives them) into
// the clusters that are ships, those that are still lifes or oscillators
// when `still` is given, and the runs of all other clusters (sorted).
void sortClusters(const std::vector<CellRun>& runs, const SparseRule& rule, ShipShapes* shapes,
                  std::vector<ShipCluster>* ships, std::vector<CellRun>* rest,
                  std::vector<ShipCluster>* still = nullptr);

// The ship s generations after the one it was found in (s may be below 0,
// where it is the ship's own run taken backwards): the digest and
// population of its cells, its cells appended, and its path from then on.
uint64_t shipDigestAt(const ShipCluster& ship, int64_t s);
int64_t shipPopulationAt(const ShipCluster& ship, int64_t s);
void appendShipRuns(const ShipCluster& ship, int64_t s, std::vector<CellRun>* out);
BoxPath shipPathAt(const ShipCluster& ship, int64_t s);

// True when no two of the ships' paths from s on come within reach of each
// other, nor any of them of a path of `rest`.
bool shipsEscape(const std::vector<ShipCluster>& ships, int64_t s, const std::vector<BoxPath>& rest);

// A ship whose path meets a cluster of the rest as it is now goes back into
// the rest (sorted runs), until every ship left clears it.
void keepClearShips(std::vector<ShipCluster>* ships, std::vector<CellRun>* rest);

// The boxes of the clusters of sorted runs, each as a path that stays.
std::vector<BoxPath> restingClusters(const std::vector<CellRun>& runs);

// The shift digest of cells given as runs in absolute place.
uint64_t digestOfRuns(const std::vector<CellRun>& runs);

// Makes the cells of `runs` alive in a world not yet stepped.
void addSparseRuns(SparseWorld* world, const std::vector<CellRun>& runs);

// The runs of `cells` after `steps` generations.
std::vector<CellRun> runsAfter(const std::vector<PlaneCell>& cells, const SparseRule& rule, int steps);

// The rows of sorted runs, sorted by row, then column, each (y, x) once.
void rowsOfRuns(const std::vector<CellRun>& runs, std::vector<SparseRow>* rows);

}  // namespace cyclomat
