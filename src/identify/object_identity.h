// Object identity: what an object is on the unbounded plane (its kind, its
// cycle and movement, its mod and apgcode) and, for a cycle that the grid's
// figures do not describe, the figures of that cycle.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "identify/cycle_figures.h"
#include "identify/oscillator_mod.h"
#include "identify/plane_cycle.h"
#include "identify/settling_ships.h"

namespace cyclomat {

struct ObjectIdentity {
  PlaneCycle cycle;
  bool hasApgcode = false;  // every kind with a cycle; a gun's when its populations fitted the limit
  std::string apgcode;
  bool hasMod = false;  // a still life, an oscillator or a spaceship
  ModResult mod = {0, kIdentity};
  bool hasFigures = false;  // as hasMod, when asked for
  CycleFigures figures;
  // An object that settles: every cell at its transient, ships included;
  // the ships that escape it, when it settles while they fly off.
  bool hasFinalPopulation = false;
  int64_t finalPopulation = 0;
  bool hasEmits = false;
  std::vector<EmittedShips> emits;
};

// Runs the object (generation 0, not empty) under `rule` (no birth on 0
// neighbours) for up to `limit` generations; with `wantFigures`, the cycle's
// figures too. `gridPeriod`, when above 0, is the period that the bounded
// grid found: one run of that length confirms it on the plane, and only
// where it does not is the object searched as any other.
void identifyObject(const std::vector<PlaneCell>& cells, const SparseRule& rule, int limit, int gridPeriod,
                    bool wantFigures, ObjectIdentity* identity);

// For a cycle of period `period` that the bounded grid found and that never
// came within two cells of the grid's edge, so that the plane's is the same:
// the identity from its phases, phaseRows(k, &rows) giving phase k's rows
// (sorted by row, then column) for k < mod.
void identifyGridCycle(int period, const ModResult& mod,
                       const std::function<void(int, std::vector<SparseRow>*)>& phaseRows,
                       ObjectIdentity* identity);

// A kind's words: its name in a record ("still_life", ...) and how a count
// of it is written ("1 still life", "2 still lifes"), in PlaneKind's order.
struct KindWords {
  const char* name;
  const char* one;
  const char* many;
};
constexpr int kPlaneKindCount = static_cast<int>(PlaneKind::Unknown) + 1;
extern const KindWords kKindWords[kPlaneKindCount];

// The record's word for a kind: "still_life", "oscillator", ...
const char* planeKindName(PlaneKind kind);

}  // namespace cyclomat
