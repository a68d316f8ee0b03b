// Object identity: one run on the plane, then one pass over the phases of its
// cycle for the apgcode, the mod and the figures together.
#include "identify/object_identity.h"

#include "identify/apgcode.h"
#include "identify/gun_cycle.h"

namespace cyclomat {

namespace {

// Cells become (y, x) pairs because pair order is then reading order, and normalising gives two
// translated copies the same list, so matchingTransform can compare with plain equality.
ModCells modCellsOf(const std::vector<SparseRow>& rows) {
  std::vector<PlaneCell> cells;
  cellsOfRows(rows, &cells);
  ModCells modCells;
  modCells.reserve(cells.size());
  for (const PlaneCell& cell : cells) modCells.push_back({cell.y, cell.x});
  normaliseModCells(&modCells);
  return modCells;
}

}  // namespace

const KindWords kKindWords[kPlaneKindCount] = {
    {"still_life", "still life", "still lifes"}, {"oscillator", "oscillator", "oscillators"},
    {"spaceship", "spaceship", "spaceships"},    {"settles", "settles", "settle"},
    {"dies", "dies", "die"},                     {"gun", "gun", "guns"},
    {"puffer", "puffer", "puffers"},             {"rake", "rake", "rakes"},
    {"unknown", "unknown", "unknown"},
};

const char* planeKindName(PlaneKind kind) { return kKindWords[static_cast<int>(kind)].name; }

namespace {

// The apgcode and the mod gathered phase by phase (k = 0, 1, ...).
struct PhaseWork {
  int period = 0;
  PhaseCodeBest best;
  ModImages images;
  int64_t startPopulation = 0;
  int mod = 0;
  int transform = kIdentity;
};

void startPhaseWork(int period, PhaseWork* work) {
  *work = PhaseWork();
  work->period = period;
  work->mod = period;
}

// Phases mod ... period - 1 are turned or reflected copies of phases 0 ...
// mod - 1, so they have the same eight codes: only phases below the mod
// found so far are wanted.
bool wantsPhase(const PhaseWork& work, int k) { return k < work.mod; }

// Phases must come in ascending order from 0, since phase 0 supplies the images and the population
// that later ones are compared with. Only a divisor of the period can be the mod, and a differing
// population rules out a match before any cell list is built. With period 6, phases 1, 2 and 3 are
// candidates; a match at 3 leaves phases 0, 1 and 2 offered for the code.
void takePhase(int k, const std::vector<SparseRow>& rows, PhaseWork* work) {
  if (k == 0) {
    work->startPopulation = populationOfRows(rows);
    prepareModImages(modCellsOf(rows), &work->images);
  } else if (work->period % k == 0 && populationOfRows(rows) == work->startPopulation) {
    int match = matchingTransform(work->images, modCellsOf(rows));
    if (match >= 0) {
      // Lowering the mod makes wantsPhase refuse this and every later phase, so the first match,
      // the least divisor, stands.
      work->mod = k;
      work->transform = match;
      return;
    }
  }
  offerPhaseCode(rows, &work->best);
}

void finishPhaseWork(const PhaseWork& work, bool moves, ObjectIdentity* identity) {
  identity->mod = {work.mod, work.transform};
  // Movement is tested first, so a moving object of period 1 still gets 'q'. A still 2 x 2 block
  // has population 4 and becomes xs4_33; for the other letters the number is the period.
  char letter = moves ? 'q' : work.period == 1 ? 's' : 'p';
  identity->hasApgcode = true;
  identity->apgcode = apgcodeOf(letter, letter == 's' ? work.startPopulation : work.period, work.best);
}

// The cycle that the grid found, confirmed on the plane in one run.
bool identifyKnownCycle(const std::vector<PlaneCell>& cells, const SparseRule& rule, int period,
                        ObjectIdentity* identity) {
  PhaseWork work;
  startPhaseWork(period, &work);
  bool confirmed = runKnownCycle(
      cells, rule, period, [&](int k) { return wantsPhase(work, k); },
      [&](int k, const std::vector<SparseRow>& rows) { takePhase(k, rows, &work); });
  // Nothing has been written to identity yet, so the caller can go on to the full search with it
  // still blank.
  if (!confirmed) return false;
  identity->cycle = {period == 1 ? PlaneKind::StillLife : PlaneKind::Oscillator, 0, period, 0, 0};
  identity->hasMod = true;
  finishPhaseWork(work, false, identity);
  return true;
}

// An object that settles while ships escape: the remainder's cycle gives
// the period and apgcode.
void identifySettledShips(const SettledShips& settled, const SparseRule& rule, ObjectIdentity* identity) {
  PhaseWork work;
  startPhaseWork(settled.period, &work);
  runKnownCycle(
      settled.remainder, rule, settled.period, [&](int k) { return wantsPhase(work, k); },
      [&](int k, const std::vector<SparseRow>& rows) { takePhase(k, rows, &work); });
  identity->cycle = {PlaneKind::Settles, settled.transient, settled.period, 0, 0};
  finishPhaseWork(work, false, identity);
  identity->hasFinalPopulation = true;
  identity->finalPopulation = settled.finalPopulation;
  identity->hasEmits = true;
  identity->emits = settled.emits;
}

void identifyGun(const GunResult& gun, ObjectIdentity* identity) {
  identity->cycle = {gun.kind, gun.transient, gun.period, gun.dx, gun.dy};
  identity->hasApgcode = gun.hasCode;
  identity->apgcode = gun.code;
  identity->hasEmits = true;
  identity->emits = gun.emits;
}

}  // namespace

void identifyGridCycle(int period, const ModResult& mod,
                       const std::function<void(int, std::vector<SparseRow>*)>& phaseRows,
                       ObjectIdentity* identity) {
  *identity = ObjectIdentity();
  identity->cycle = {period == 1 ? PlaneKind::StillLife : PlaneKind::Oscillator, 0, period, 0, 0};
  identity->hasMod = true;
  PhaseWork work;
  startPhaseWork(period, &work);
  std::vector<SparseRow> rows;
  for (int k = 0; k < mod.mod; ++k) {
    phaseRows(k, &rows);
    // The mod is known beforehand, so takePhase and its comparisons are bypassed; the population
    // it would have recorded is still needed for a still life's number.
    if (k == 0) work.startPopulation = populationOfRows(rows);
    offerPhaseCode(rows, &work.best);
  }
  work.mod = mod.mod;
  work.transform = mod.transform;
  finishPhaseWork(work, false, identity);
}

void identifyObject(const std::vector<PlaneCell>& cells, const SparseRule& rule, int limit, int gridPeriod,
                    bool wantFigures, ObjectIdentity* identity) {
  *identity = ObjectIdentity();
  if (gridPeriod > 0 && identifyKnownCycle(cells, rule, gridPeriod, identity)) return;
  PlaneRun run;
  SettlingWatch watch;
  startSettlingWatch(cells, rule, &watch);
  GunWatch gun;
  startGunWatch(limit, &gun);
  runOnPlane(cells, rule, limit, &run, [&](int g, const SparseWorld& world, const PlaneSums& sums) {
    return watchSettling(g, world, sums, &watch) || watchGun(g, world, &watch, &gun);
  });
  if (watch.result.found) {
    identifySettledShips(watch.result, rule, identity);
    return;
  }
  if (gun.result.found) {
    identifyGun(gun.result, identity);
    return;
  }
  const PlaneCycle& cycle = run.cycle;
  identity->cycle = cycle;
  if (cycle.kind == PlaneKind::Dies || cycle.kind == PlaneKind::Unknown) return;
  identity->hasMod = cycle.kind != PlaneKind::Settles;
  identity->hasFigures = identity->hasMod && wantFigures;
  PhaseWork work;
  startPhaseWork(cycle.period, &work);
  CycleFigureSums sums;
  startCycleFigures(cycle.period, &sums);
  visitCyclePhases(run, [&](int k, const std::vector<SparseRow>& rows) {
    if (identity->hasFigures) addCyclePhase(k, rows, &sums);
    if (k < cycle.period && wantsPhase(work, k)) takePhase(k, rows, &work);
  });
  if (identity->hasFigures) identity->figures = finishCycleFigures(sums);
  finishPhaseWork(work, cycle.dx != 0 || cycle.dy != 0, identity);
  if (cycle.kind == PlaneKind::Settles) {
    identity->hasFinalPopulation = true;
    identity->finalPopulation = work.startPopulation;
  }
}

}  // namespace cyclomat
