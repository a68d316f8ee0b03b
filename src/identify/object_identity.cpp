// Object identity: one run on the plane, then one pass over the phases of its
// cycle for the apgcode, the mod and the figures together.
#include "identify/object_identity.h"

#include "identify/apgcode.h"

namespace cyclomat {

namespace {

ModCells modCellsOf(const std::vector<SparseRow>& rows) {
  std::vector<PlaneCell> cells;
  cellsOfRows(rows, &cells);
  ModCells modCells;
  modCells.reserve(cells.size());
  for (const PlaneCell& cell : cells) modCells.push_back({cell.x, cell.y});
  normaliseModCells(&modCells);
  return modCells;
}

}  // namespace

const char* planeKindName(PlaneKind kind) {
  switch (kind) {
    case PlaneKind::StillLife:
      return "still_life";
    case PlaneKind::Oscillator:
      return "oscillator";
    case PlaneKind::Spaceship:
      return "spaceship";
    case PlaneKind::Settles:
      return "settles";
    case PlaneKind::Dies:
      return "dies";
    case PlaneKind::Unknown:
      break;
  }
  return "unknown";
}

void identifyObject(const std::vector<PlaneCell>& cells, const SparseRule& rule, int limit, bool wantFigures,
                    ObjectIdentity* identity) {
  *identity = ObjectIdentity();
  PlaneRun run;
  runOnPlane(cells, rule, limit, &run);
  const PlaneCycle& cycle = run.cycle;
  identity->cycle = cycle;
  if (cycle.kind == PlaneKind::Dies || cycle.kind == PlaneKind::Unknown) return;
  const int period = cycle.period;
  const bool moves = cycle.dx != 0 || cycle.dy != 0;
  identity->hasMod = cycle.kind != PlaneKind::Settles;
  identity->hasFigures = identity->hasMod && wantFigures;
  PhaseCodeBest best;
  ModImages images;
  int64_t startPopulation = 0;
  int mod = period;
  int transform = kIdentity;
  CycleFigureSums sums;
  startCycleFigures(period, &sums);
  visitCyclePhases(run, [&](int k, const std::vector<SparseRow>& rows) {
    if (identity->hasFigures) addCyclePhase(k, rows, &sums);
    // Phases mod ... period - 1 are turned or reflected copies of phases
    // 0 ... mod - 1, so they have the same eight codes.
    if (k >= mod) return;
    if (k == 0) {
      startPopulation = populationOfRows(rows);
      prepareModImages(modCellsOf(rows), &images);
    } else if (period % k == 0 && populationOfRows(rows) == startPopulation) {
      int match = matchingTransform(images, modCellsOf(rows));
      if (match >= 0) {
        mod = k;
        transform = match;
        return;
      }
    }
    offerPhaseCode(rows, &best);
  });
  identity->mod = {mod, transform};
  if (identity->hasFigures) identity->figures = finishCycleFigures(sums);
  char letter = moves ? 'q' : period == 1 ? 's' : 'p';
  identity->hasApgcode = true;
  identity->apgcode = apgcodeOf(letter, letter == 's' ? startPopulation : period, best);
}

}  // namespace cyclomat
