// Census identity: generation 0 from the grid to the plane, and the answers
// back into the record, each kind with the fields it defines.
#include "census/census_identity.h"

#include <cstring>

#include "analysis/cycle_stats.h"
#include "app/report.h"
#include "census/census_rule.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"
#include "identify/identity_warning.h"
#include "identify/oscillator_mod.h"
#include "identify/object_identity.h"
#include "identify/speed_notation.h"
#include "pattern/rule_table.h"

namespace cyclomat {

namespace {

using nlohmann::ordered_json;

// Generation 0's live cells in reading order. A field of millions of cells
// makes this a pass of its own: counted first, then written without a test
// per cell (each cell is written at the end, which moves on past a live one).
std::vector<PlaneCell> startCells() {
  const uint8_t* plane = gStore.planes[0];
  size_t count = 0;
  for (int i = 0; i < gGrid.cellCount; ++i) count += plane[i] & 1;
  std::vector<PlaneCell> cells(count + 1);
  size_t end = 0;
  for (int y = 0; y < gGrid.height; ++y) {
    const uint8_t* row = plane + static_cast<size_t>(y) * gGrid.width;
    for (int x = 0; x < gGrid.width; ++x) {
      cells[end] = {x - kGridMargin, y - kGridMargin};
      end += row[x] & 1;
    }
  }
  cells.pop_back();
  return cells;
}

// True when no cell of the grid's cycle comes within two cells of the grid's
// edge: then the dead cells beyond it changed nothing, and the cycle is the
// plane's.
bool clearOfEdge() {
  const CycleStats& s = gCycleStats;
  return s.minRow >= 2 && s.minColumn >= 2 && s.maxRow <= gGrid.height - 3 && s.maxColumn <= gGrid.width - 3;
}

// Generation k of the grid's cycle within the cycle's box, as rows: eight
// cells at a time, bit (k mod 8) of each of eight bytes gathered into one
// byte by a multiplication (each cell's bit lands in its own place, with no
// carries). The cycle's box ends two cells before the grid's edge, so the
// eight bytes read from any cell of it are in the plane.
void gridPhaseRows(int k, std::vector<SparseRow>* rows) {
  const CycleStats& s = gCycleStats;
  const uint8_t* plane = gStore.planes[k];
  const int shift = k % kGenerationsPerPlane;
  const int width = s.maxColumn - s.minColumn + 1;
  rows->clear();
  for (int row = s.minRow; row <= s.maxRow; ++row) {
    const uint8_t* line = plane + static_cast<size_t>(row) * gGrid.width + s.minColumn;
    for (int word = 0; word < width; word += 64) {
      uint64_t bits = 0;
      for (int x = word; x < width && x < word + 64; x += 8) {
        uint64_t bytes;
        memcpy(&bytes, line + x, sizeof bytes);
        uint64_t gathered = (((bytes >> shift) & 0x0101010101010101ULL) * 0x0102040810204080ULL) >> 56;
        bits |= gathered << (x - word);
      }
      if (width - word < 64) bits &= (uint64_t{1} << (width - word)) - 1;
      if (bits != 0) rows->push_back({row, word, bits});
    }
  }
}

// The figures of a cycle found on the plane alone; those that need cell
// periods (rotor, stator, volatility, temperature) stay null.
void setPlaneFigures(ordered_json& fields, const ObjectIdentity& identity, const RuleReading& reading) {
  const CycleFigures& f = identity.figures;
  fields["population_min"] = f.populationMin;
  fields["population_max"] = f.populationMax;
  fields["population_avg"] = f.populationAverage;
  fields["heat_min"] = f.heatMin;
  fields["heat_max"] = f.heatMax;
  fields["heat_avg"] = f.heatAverage;
  bool moves = identity.cycle.kind == PlaneKind::Spaceship;
  int64_t width = moves ? f.largestWidth : f.unionWidth;
  int64_t height = moves ? f.largestHeight : f.unionHeight;
  fields["box_width"] = width;
  fields["box_height"] = height;
  fields["box_area"] = width * height;
  // The report's rule range, over the sums of the plane's period.
  RuleUsage gridUsage = gRuleUsage;
  gRuleUsage = f.usage;
  char low[kRuleTextSize];
  char high[kRuleTextSize];
  formatRuleRange(low, high);
  gRuleUsage = gridUsage;
  fields["rule_min"] = low;
  fields["rule_max"] = high;
  setRuleRangeFields(fields, f.configurations, reading);
}

void setSettlingFields(ordered_json& fields, const ObjectIdentity& identity) {
  if (identity.hasFinalPopulation) fields["final_population"] = identity.finalPopulation;
  if (!identity.hasEmits) return;
  ordered_json emits = ordered_json::array();
  for (const EmittedShips& ships : identity.emits) {
    emits.push_back({{"apgcode", ships.apgcode}, {"speed", ships.speed}, {"direction", ships.direction},
                     {"count", ships.count}});
  }
  fields["emits"] = emits;
}

void setCycleIdentity(ordered_json& fields, const ObjectIdentity& identity, bool gridAnalysed,
                      const RuleReading& reading) {
  const PlaneCycle& cycle = identity.cycle;
  fields["kind"] = planeKindName(cycle.kind);
  if (cycle.kind == PlaneKind::Unknown) return;
  fields["transient"] = cycle.transient;
  if (cycle.kind == PlaneKind::Dies) return;
  fields["dx"] = cycle.dx;
  fields["dy"] = cycle.dy;
  if (cycle.dx != 0 || cycle.dy != 0) {
    fields["speed"] = speedOf(cycle.dx, cycle.dy, cycle.period);
    fields["direction"] = directionOf(cycle.dx, cycle.dy);
  }
  if (identity.hasApgcode) fields["apgcode"] = identity.apgcode;
  setSettlingFields(fields, identity);
  if (gridAnalysed) return;
  // The grid found no period: the plane's cycle gives the period, and for
  // an object that keeps its cycle from generation 0, its mod and figures.
  fields["period"] = cycle.period;
  if (identity.hasMod) {
    fields["mod"] = identity.mod.mod;
    fields["mod_transform"] = modTransformName(identity.mod.transform);
  }
  if (identity.hasFigures) setPlaneFigures(fields, identity, reading);
}

}  // namespace

void setIdentityFields(ordered_json& fields, bool gridAnalysed, const PatternNotes& notes, const RuleReading& reading,
                       int generations) {
#ifdef CYCLOMAT_WITHOUT_IDENTIFICATION
  return;
#endif
  const GridOutcome grid = {gridAnalysed ? gPeriod : 0};
  const std::string readAs = fields["rule"].get<std::string>();
  ObjectIdentity identity;
  // Under birth on 0 neighbours the plane fills at once; under a rule that
  // was read as another, the plane would name an object of that other rule.
  const bool onPlane = !rulesBirthOnEmpty() && reading.notation != RuleNotation::Unread;
  if (onPlane) {
    if (gridAnalysed && clearOfEdge()) {
      identifyGridCycle(gPeriod, computeMod(), gridPhaseRows, &identity);
    } else {
      identifyObject(startCells(), sparseRuleOfTable(), generations, grid.period, !gridAnalysed, &identity);
    }
    setCycleIdentity(fields, identity, gridAnalysed, reading);
  }
  std::string warning = identityWarning(notes, reading, readAs, grid, onPlane ? &identity : nullptr, generations);
  if (!warning.empty()) fields["warning"] = warning;
}

}  // namespace cyclomat
