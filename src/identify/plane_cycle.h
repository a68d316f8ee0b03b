// Plane cycle: an object run alone on the unbounded plane until one of its
// generations is an earlier one again, moved or not, and what that makes it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "plane/sparse_life.h"

namespace cyclomat {

constexpr int kDefaultPlaneGenerations = 1200;
constexpr int kMaxPlaneGenerations = 1000000;

enum class PlaneKind { StillLife, Oscillator, Spaceship, Settles, Dies, Gun, Puffer, Rake, Unknown };

// A live cell: column x to the right, row y downward.
struct PlaneCell {
  int64_t x;
  int64_t y;
};

// What the run found. The first generation g equal to an earlier generation
// t moved by (dx, dy) ends it: transient t, period g - t. A generation with
// no live cell ends it too (Dies, `transient` that generation); no end within
// the limit is Unknown.
struct PlaneCycle {
  PlaneKind kind = PlaneKind::Unknown;
  int transient = 0;
  int period = 0;
  int64_t dx = 0;
  int64_t dy = 0;
};

// One run and what it keeps to make the cycle's phases again: the start.
struct PlaneRun {
  PlaneCycle cycle;
  std::vector<PlaneCell> start;
  SparseRule rule;
};

// A generation's shift digest in place (not moved to its box), its
// population and its box (empty when the population is 0).
struct PlaneSums {
  uint64_t digest;
  uint64_t population;
  int64_t minX, maxX, minY, maxY;
};
PlaneSums planeSumsOf(const SparseWorld& world);

// Called with each generation g of a run and its sums; true ends the run
// there, its kind left Unknown.
using PlaneWatch = std::function<bool(int g, const SparseWorld& world, const PlaneSums& sums)>;

// Runs the cells (generation 0, not empty) under `rule` (no birth on 0
// neighbours) for up to `limit` generations, each shown to `watch` if given.
void runOnPlane(const std::vector<PlaneCell>& cells, const SparseRule& rule, int limit, PlaneRun* run,
                const PlaneWatch& watch = nullptr);

// For a run that found a cycle: visit(k, rows) for k = 0 ... period, with the
// live rows of generation t + k in the fixed frame (sorted by row, then
// column); generation t + period is generation t moved by (dx, dy).
void visitCyclePhases(const PlaneRun& run, const std::function<void(int, const std::vector<SparseRow>&)>& visit);

// Runs the cells for `period` generations and hands generation k < period
// to visit(k, rows) when wants(k) says so. True when generation `period` is
// generation 0, unmoved, and no generation d < period that divides it is.
bool runKnownCycle(const std::vector<PlaneCell>& cells, const SparseRule& rule, int period,
                   const std::function<bool(int)>& wants,
                   const std::function<void(int, const std::vector<SparseRow>&)>& visit);

// The rows of `tiles`, sorted by row, then column.
void rowsOfTiles(const std::vector<TileImage>& tiles, std::vector<SparseRow>* rows);

// The box of non-empty rows sorted by row: its first and last column and row.
struct RowsBox {
  int64_t minX, maxX, minY, maxY;
};
RowsBox boxOfRows(const std::vector<SparseRow>& rows);

// The number of live cells in `rows`.
int64_t populationOfRows(const std::vector<SparseRow>& rows);

// The live cells of `rows`, sorted by row, then column.
void cellsOfRows(const std::vector<SparseRow>& rows, std::vector<PlaneCell>* cells);

}  // namespace cyclomat
