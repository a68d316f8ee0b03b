// Identity warning: the sentences, each with its figures.
#include "identify/identity_warning.h"

#include "engine/generation_store.h"

namespace cyclomat {

namespace {

std::string number(long value) { return std::to_string(value); }

// What the plane makes of an object whose grid cycle has period `gridPeriod`,
// or empty when it agrees.
std::string planeDiffers(const PlaneCycle& cycle, int gridPeriod, int limit) {
  std::string plane;
  switch (cycle.kind) {
    case PlaneKind::StillLife:
    case PlaneKind::Oscillator:
      if (cycle.period == gridPeriod) return "";
      plane = "the period is " + number(cycle.period);
      break;
    case PlaneKind::Spaceship:
      plane = "it is a spaceship of period " + number(cycle.period);
      break;
    case PlaneKind::Settles:
      plane = "it settles into a cycle of period " + number(cycle.period) + " at generation " +
              number(cycle.transient);
      break;
    case PlaneKind::Dies:
      plane = "it dies at generation " + number(cycle.transient);
      break;
    case PlaneKind::Gun:
      plane = "it is a gun of period " + number(cycle.period) + " from generation " + number(cycle.transient);
      break;
    case PlaneKind::Puffer:
      plane = "it is a puffer of period " + number(cycle.period) + " from generation " + number(cycle.transient);
      break;
    case PlaneKind::Rake:
      plane = "it is a rake of period " + number(cycle.period) + " from generation " + number(cycle.transient);
      break;
    case PlaneKind::Unknown:
      plane = "it has no cycle within " + number(limit) + " generations";
      break;
  }
  return "On the unbounded plane " + plane + "; the figures are those of the bounded grid (period " +
         number(gridPeriod) + ").";
}

}  // namespace

std::string identityWarning(const PatternNotes& notes, const RuleReading& reading, const std::string& readAs,
                            const GridOutcome& grid, const ObjectIdentity* identity, int limit) {
  if (notes.hasRule && reading.notation == RuleNotation::Unread) {
    return "The rule " + notes.ruleText + " is not a B/S rule; it was read as " + readAs + ".";
  }
  if (notes.otherStates && !reading.history) return "The pattern has cells in states A to X, which are read as dead.";
  if (reading.boundedGrid) {
    return "The rule " + notes.ruleText +
           " was written for a bounded grid; the pattern was analysed on the census's own grid and on the unbounded plane.";
  }
  if (notes.placedBlocks) {
    return "The blocks are laid where their #P lines say; cyclomat reads them stacked, one below another.";
  }
  if (notes.carriedCountLine > 0) {
    return "A run count at the end of line " + number(notes.carriedCountLine) +
           " is read as 1; other readers carry it to the next line.";
  }
  if (identity == nullptr) return "";
  const PlaneCycle& cycle = identity->cycle;
  if (grid.period > 0) return planeDiffers(cycle, grid.period, limit);
  // The grid found no period where the plane finds one from generation 0
  // within the grid's own limit: the grid's dead border made the difference.
  bool still = cycle.kind == PlaneKind::StillLife || cycle.kind == PlaneKind::Oscillator;
  if (still && cycle.period <= kMaxGenerations) {
    return "On the unbounded plane the period is " + number(cycle.period) +
           "; the bounded grid finds none, so the figures are the plane's.";
  }
  return "";
}

}  // namespace cyclomat
