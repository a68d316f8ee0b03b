// Object parting: lone runs of the groups, the test of a pair run together
// against the overlay of its lone runs, the rounds of merges, and the check
// of the whole object against the overlay of all its groups.
//
// Why a pair's run need only go as far as its lone runs come near: where
// two groups' cells are 3 or more apart in generation g and their joint run
// equals their overlay in g, no cell sees both, so it equals it in g + 1 too.
// In the same way, once every pair is exact, the object's run can first
// differ from the overlay only at a cell that sees cells of three groups.
#include "plane/object_parting.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "engine/generation_store.h"
#include "plane/body_sparks.h"
#include "plane/cell_runs.h"
#include "plane/lone_run.h"
#include "plane/run_clusters.h"
#include "plane/run_seam.h"

namespace cyclomat {

namespace {

struct Group {
  std::vector<CellPosition> cells;  // generation 0, reading order
  LoneRun run;
  CellBox reach;  // every cell of its run over any pair's horizon
  int id;         // new for each merged group, so that pairs tested before stay known
};

// What a pair's joint run gave: the first generation that differs from the
// overlay (0: none up to `through`), whether their lone runs came near, and
// how many generations the test looked at.
struct PairTest {
  int64_t differs;
  int64_t through;
  bool near;
  int64_t looked;
};

constexpr int64_t kTooLong = INT64_MAX;

// One object's parting: what every step needs, and the work done so far.
// Work counts the runs of cells kept by lone runs of merged groups that
// neither cycle nor die (4 each), the pairs looked at in each round, and an
// eighth of the generations a pair's test goes through: the costs that grow
// with the pieces of a machine that keep merging (a gun, a breeder), where
// ships, oscillators and labels stay cheap. (The lone runs of the clusters
// themselves cost about what the object's own run costs; only the runs they
// keep are bounded.)
constexpr int64_t kWorkPerLongRun = 4;

struct Parting {
  const SparseRule& rule;
  int horizon;
  int bound;  // the lone runs are known up to here (see kFirstBound)
  int nextId;
  int clusters;  // ids below this are the clusters themselves
  int64_t work;
  int64_t budget;
  // The runs that lone runs without a cycle may keep, in all and each: a
  // group that grows without end gives the parting up before it fills the
  // memory.
  int64_t keptMost;
  const std::vector<std::vector<CellPosition>>* object;  // its clusters, the whole object
  bool mayWorkMore;  // the budget may grow once, for an object that does not grow
  PartingEnd givenUp = PartingEnd::kOneGroup;  // kOneGroup while it goes on
  int64_t kept = 0;  // runs kept by lone runs that neither cycle nor die, in all
};

// An object whose box does not keep growing (an oscillator with its debris,
// a machine that settles) and whose pieces have merged into a few groups
// when the work passes the budget is worth this many times the budget: its
// last pieces may merge one at a time over the whole horizon (golly's p138
// takes nearly all of it). Objects left in more groups by then nearly never
// part.
constexpr int64_t kBudgetsForBounded = 10;
constexpr size_t kFewGroups = 16;

// True when the parting of an object now in `groups` groups is to be given
// up; `givenUp` then says why.
bool overBudget(Parting* parting, size_t groups) {
  if (parting->givenUp != PartingEnd::kOneGroup) return true;
  if (parting->work <= parting->budget) return false;
  parting->givenUp = PartingEnd::kTooMuchWork;
  if (!parting->mayWorkMore || groups > kFewGroups) return true;
  parting->mayWorkMore = false;
  std::vector<CellPosition> whole;
  for (const auto& cluster : *parting->object) whole.insert(whole.end(), cluster.begin(), cluster.end());
  if (boxKeepsGrowing(whole, parting->rule, parting->horizon)) {
    parting->givenUp = PartingEnd::kGrowsWithoutEnd;
    return true;
  }
  parting->budget *= kBudgetsForBounded;
  if (parting->work > parting->budget) return true;
  parting->givenUp = PartingEnd::kOneGroup;
  return false;
}

// a / gcd(a, b) * b, or kTooLong when it does not fit.
int64_t lcmOf(int64_t a, int64_t b) {
  int64_t product = 0;
  if (a == kTooLong || b == kTooLong || __builtin_mul_overflow(a / std::gcd(a, b), b, &product)) return kTooLong;
  return product;
}

// A lone run looked at this far or further, without a cycle, grows without
// end when its population grows from a quarter of the way to half of it and
// on to the end, by at least the cells of generation 0 in all: a gun, a
// puffer, a breeder or an explosion, whose parting would merge piece after
// piece over the whole horizon to no end.
constexpr int kGrowthLook = 256;

int64_t cellsAt(const LoneRun& run, int64_t g) {
  int64_t cells = 0;
  for (size_t i = run.starts[static_cast<size_t>(g)]; i < run.starts[static_cast<size_t>(g) + 1]; ++i) {
    cells += run.runs[i].x1 - run.runs[i].x0 + 1;
  }
  return cells;
}

bool growsWithoutEnd(const LoneRun& run) {
  const int64_t last = run.kept - 1;
  if (run.period > 0 || run.dies || last < kGrowthLook) return false;
  const int64_t quarter = cellsAt(run, last / 4);
  const int64_t half = cellsAt(run, last / 2);
  const int64_t end = cellsAt(run, last);
  return quarter < half && half < end && end - quarter >= cellsAt(run, 0);
}

// A group run alone as far as the bound; reach over every generation known.
Group groupOf(std::vector<CellPosition> cells, int id, Parting* parting) {
  Group group;
  group.cells = std::move(cells);
  group.id = id;
  // A run that grows without end is seen so before it goes far.
  const size_t keptMost = static_cast<size_t>(parting->keptMost);
  runAlone(group.cells, parting->rule, std::min(parting->bound, kGrowthLook), &group.run, keptMost);
  if (parting->bound > kGrowthLook && !loneRunKnows(group.run, parting->bound) && !growsWithoutEnd(group.run)) {
    runAlone(group.cells, parting->rule, parting->bound, &group.run, keptMost);
  }
  if (group.run.period == 0 && !group.run.dies) {
    const int64_t kept = static_cast<int64_t>(group.run.runs.size());
    if (id >= parting->clusters) parting->work += kWorkPerLongRun * kept;
    parting->kept += kept;
    if (group.run.tooLarge || parting->kept > parting->keptMost) {
      parting->givenUp = PartingEnd::kTooLarge;
    } else if (growsWithoutEnd(group.run)) {
      parting->givenUp = PartingEnd::kGrowsWithoutEnd;
    }
  }
  group.reach = kNoBox;
  if (loneRunOscillates(group.run)) {
    for (const CellBox& box : group.run.boxes) addToBox(&group.reach, box);
  } else {
    const int64_t last = group.run.period > 0 ? parting->horizon : group.run.kept - 1;
    for (int64_t g = 0; g <= last; ++g) addToBox(&group.reach, loneRunBox(group.run, g));
  }
  return group;
}

bool cellBefore(const CellPosition& a, const CellPosition& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

// How far the object's own run goes.
struct WholeRun {
  int64_t last;       // compare generations 1 ... last with the overlay (0: none)
  int64_t cycleLast;  // look for a cycle from generation 0 up to here (0: none)
};

// Runs the members' cells together: the first generation that differs from
// the overlay of their lone runs, or 0; sets *cycle (and stops) when a
// generation is generation 0 moved.
int64_t runAgainstOverlay(const std::vector<const Group*>& members, const SparseRule& rule, const WholeRun& plan,
                          bool* cycle) {
  SparseWorld world;
  initSparseWorld(&world, rule, 0);
  for (const Group* member : members) {
    for (const CellPosition& c : member->cells) addSparseCell(&world, c.x, c.y);
  }
  startSparseRun(&world);
  std::vector<TileImage> rows;
  std::vector<CellRun> start;
  std::vector<CellRun> now;
  std::vector<CellRun> overlay;
  CellBox startBox = kNoBox;
  if (plan.cycleLast > 0) {
    worldRuns(world, &rows, &start);
    for (const CellRun& r : start) addToBox(&startBox, r);
  }
  const int64_t end = std::max(plan.last, plan.cycleLast);
  for (int64_t g = 1; g <= end; ++g) {
    stepSparseWorld(&world);
    worldRuns(world, &rows, &now);
    if (g <= plan.last) {
      overlay.clear();
      for (const Group* member : members) appendLoneGeneration(member->run, g, &overlay);
      normaliseRuns(&overlay);
      if (overlay != now) return g;
    }
    if (g <= plan.cycleLast) {
      CellBox box = kNoBox;
      for (const CellRun& r : now) addToBox(&box, r);
      if (sameUpToShift(start.data(), start.size(), startBox, now.data(), now.size(), box)) {
        *cycle = true;
        return 0;
      }
    }
    // Nothing is born from nothing: an empty generation stays empty, as
    // does the overlay that equals it.
    if (now.empty()) return 0;
  }
  return 0;
}

// The last generation a pair's test compares while the lone runs are known
// up to `bound`. Two groups that both cycle at the same velocity (both
// still or oscillating, or ships flying alike) come back to where they were
// to each other after the lcm of their periods, so a joint run equal to the
// overlay that long stays equal: for oscillators for ever (the lcm however
// long), for ships within the horizon. Other pairs go to the horizon or the
// bound.
int64_t pairLast(const Group& a, const Group& b, int horizon, int bound) {
  const LoneRun& ra = a.run;
  const LoneRun& rb = b.run;
  if (ra.period > 0 && rb.period > 0 && ra.dx * rb.period == rb.dx * ra.period &&
      ra.dy * rb.period == rb.dy * ra.period) {
    const int64_t cycle = lcmOf(ra.period, rb.period);
    return loneRunOscillates(ra) ? cycle : std::min<int64_t>(cycle, horizon);
  }
  return std::min(horizon, bound);
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

// Narrows [*first, *last], generations g - 1 of a pair's test, to those in
// which the ship `ship` can come within distance 2 of `other`: its phases of
// one period lie within their box moved by the ship's displacement once per
// period, so they come near in one stretch of periods.
void narrowToShipPassage(const LoneRun& ship, const CellBox& other, int64_t* first, int64_t* last) {
  CellBox hull = kNoBox;
  for (int p = 0; p < ship.period; ++p) addToBox(&hull, ship.boxes[p]);
  int64_t turnFirst = 0;
  int64_t turnLast = *last / ship.period;
  // The turns k with low <= k * step <= high, for each axis.
  auto narrow = [&](int64_t step, int64_t low, int64_t high) {
    if (step == 0) {
      if (low > 0 || high < 0) turnLast = -1;
    } else if (step > 0) {
      turnFirst = std::max(turnFirst, ceilDiv(low, step));
      turnLast = std::min(turnLast, floorDiv(high, step));
    } else {
      turnFirst = std::max(turnFirst, ceilDiv(high, step));
      turnLast = std::min(turnLast, floorDiv(low, step));
    }
  };
  narrow(ship.dx, other.left - 2 - hull.right, other.right + 2 - hull.left);
  narrow(ship.dy, other.top - 2 - hull.bottom, other.bottom + 2 - hull.top);
  *first = std::max(*first, turnFirst * ship.period);
  *last = std::min(*last, turnLast * ship.period + ship.period - 1);
}

// The pair's joint run first differs from the overlay where the overlay,
// stepped, is not the overlay of the next generation: only cells that see
// both lone runs need the step, so the joint run itself is never made.
PairTest testPair(const Group& a, const Group& b, const SparseRule& rule, int64_t last) {
  SeamScratch scratch;
  bool near = false;
  // Generations g - 1 in which they can meet: none once either is dead, and
  // for a ship only while it passes the other's reach.
  int64_t first = 0;
  int64_t end = last - 1;
  if (a.run.dies) end = std::min<int64_t>(end, a.run.kept - 2);
  if (b.run.dies) end = std::min<int64_t>(end, b.run.kept - 2);
  if (a.run.period > 0 && !loneRunOscillates(a.run)) narrowToShipPassage(a.run, b.reach, &first, &end);
  if (b.run.period > 0 && !loneRunOscillates(b.run)) narrowToShipPassage(b.run, a.reach, &first, &end);
  for (int64_t g = first + 1; g <= end + 1; ++g) {
    if (!boxesNear(loneRunBox(a.run, g - 1), loneRunBox(b.run, g - 1))) continue;
    near = true;
    if (seamDiffers(a.run, b.run, g, rule, &scratch)) return {g, last, true, g - first};
  }
  return {0, last, near, std::max<int64_t>(0, end - first + 1)};
}

uint64_t pairKey(int a, int b) {
  if (a > b) std::swap(a, b);
  return static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32 | static_cast<uint32_t>(b);
}

// The pairs of groups whose reaches come within distance 2, i < j.
std::vector<std::pair<int, int>> reachingPairs(const std::vector<Group>& groups) {
  std::vector<int> order(groups.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return groups[a].reach.left < groups[b].reach.left; });
  std::vector<std::pair<int, int>> pairs;
  for (size_t k = 0; k < order.size(); ++k) {
    const CellBox& box = groups[order[k]].reach;
    for (size_t l = k + 1; l < order.size() && groups[order[l]].reach.left <= box.right + 2; ++l) {
      if (boxesNear(box, groups[order[l]].reach)) {
        pairs.push_back({std::min(order[k], order[l]), std::max(order[k], order[l])});
      }
    }
  }
  return pairs;
}

// True when three groups come near each other pairwise: `near` lists the
// pairs whose lone runs come near, i < j.
bool hasTriangle(size_t count, const std::vector<std::pair<int, int>>& near) {
  std::vector<std::vector<int>> later(count);
  for (const auto& pair : near) later[pair.first].push_back(pair.second);
  for (auto& list : later) std::sort(list.begin(), list.end());
  for (const auto& pair : near) {
    const std::vector<int>& a = later[pair.first];
    const std::vector<int>& b = later[pair.second];
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
      if (a[i] == b[j]) return true;
      if (a[i] < b[j]) ++i; else ++j;
    }
  }
  return false;
}

// For groups that all oscillate: the longest joint cycle of the groups
// around one cell, over the cells within distance 1 of cells of the cycles
// of three or more groups (the lcm of those groups' periods; 0 when no cell
// is). The overlay around such a cell repeats with that cycle, so the
// object's run, equal to the overlay that long, stays equal for ever.
int64_t longestTripleCycle(const std::vector<Group>& groups) {
  struct Edge {
    int64_t y;
    int64_t x;
    int delta;  // +1 where the group's cells start, -1 one past their end
    int group;
  };
  std::vector<Edge> edges;
  std::vector<CellRun> around;
  for (size_t i = 0; i < groups.size(); ++i) {
    around.clear();
    for (const CellRun& r : groups[i].run.runs) {
      for (int64_t y = r.y - 1; y <= r.y + 1; ++y) around.push_back({y, r.x0 - 1, r.x1 + 1});
    }
    normaliseRuns(&around);
    for (const CellRun& r : around) {
      edges.push_back({r.y, r.x0, 1, static_cast<int>(i)});
      edges.push_back({r.y, r.x1 + 1, -1, static_cast<int>(i)});
    }
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  int64_t longest = 0;
  std::vector<int> active;
  for (size_t k = 0; k < edges.size();) {
    size_t next = k;
    for (; next < edges.size() && edges[next].y == edges[k].y && edges[next].x == edges[k].x; ++next) {
      if (edges[next].delta > 0) {
        active.push_back(edges[next].group);
      } else {
        active.erase(std::find(active.begin(), active.end(), edges[next].group));
      }
    }
    if (active.size() >= 3) {
      int64_t cycle = 1;
      for (int i : active) cycle = lcmOf(cycle, groups[i].run.period);
      longest = std::max(longest, cycle);
    }
    k = next;
  }
  return longest;
}

// True when the overlay of the groups' lone runs has a cycle from
// generation 0 within the horizon; its box, the union of theirs, must keep
// its size first.
bool overlayCycles(const std::vector<Group>& groups, int horizon) {
  auto overlayBox = [&](int64_t g) {
    CellBox box = kNoBox;
    for (const Group& group : groups) addToBox(&box, loneRunBox(group.run, g));
    return box;
  };
  auto overlayAt = [&](int64_t g, std::vector<CellRun>* runs) {
    runs->clear();
    for (const Group& group : groups) appendLoneGeneration(group.run, g, runs);
    normaliseRuns(runs);
  };
  const CellBox start = overlayBox(0);
  std::vector<CellRun> first;
  std::vector<CellRun> now;
  overlayAt(0, &first);
  for (int64_t g = 1; g <= horizon; ++g) {
    const CellBox box = overlayBox(g);
    if (box.left > box.right) return false;  // nothing is born from nothing
    if (box.right - box.left != start.right - start.left || box.bottom - box.top != start.bottom - start.top) continue;
    overlayAt(g, &now);
    if (sameUpToShift(first.data(), first.size(), start, now.data(), now.size(), box)) return true;
  }
  return false;
}

// True when the object's run is the overlay of its groups' and no cycle is
// taken apart.
bool partingStands(const std::vector<Group>& groups, const std::vector<std::pair<int, int>>& near,
                   const SparseRule& rule, int horizon) {
  bool allCycle = true;
  bool allOscillate = true;
  for (const Group& group : groups) {
    allCycle = allCycle && group.run.period > 0;
    allOscillate = allOscillate && loneRunOscillates(group.run);
  }
  const bool triangle = hasTriangle(groups.size(), near);
  WholeRun plan = {0, 0};
  if (allOscillate) {
    plan.last = triangle ? longestTripleCycle(groups) : 0;
    if (plan.last == kTooLong) return false;
  } else {
    plan.last = triangle ? horizon : 0;
    plan.cycleLast = allCycle ? 0 : horizon;
  }
  if (plan.last == 0 && plan.cycleLast == 0) return true;
  if (plan.last == 0) return !overlayCycles(groups, horizon);
  std::vector<const Group*> members;
  for (const Group& group : groups) members.push_back(&group);
  bool cycle = false;
  return runAgainstOverlay(members, rule, plan, &cycle) == 0 && !cycle;
}

// Merges the groups of each set (indices into `groups`, sets that share a
// group joined) and runs the merged groups again.
void mergeGroups(const std::vector<std::vector<int>>& sets, Parting* parting, std::vector<Group>* groups) {
  std::vector<int> parent(groups->size());
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<char> merges(groups->size(), 0);
  for (const std::vector<int>& set : sets) {
    for (int i : set) {
      merges[i] = 1;
      joinSets(&parent, set[0], i);
    }
  }
  std::vector<std::vector<CellPosition>> merged(groups->size());
  std::vector<Group> next;
  for (size_t i = 0; i < groups->size(); ++i) {
    if (!merges[i]) {
      next.push_back(std::move((*groups)[i]));
      continue;
    }
    std::vector<CellPosition>& into = merged[findRoot(&parent, static_cast<int>(i))];
    into.insert(into.end(), (*groups)[i].cells.begin(), (*groups)[i].cells.end());
  }
  for (std::vector<CellPosition>& cells : merged) {
    if (cells.empty()) continue;
    std::sort(cells.begin(), cells.end(), cellBefore);
    next.push_back(groupOf(std::move(cells), parting->nextId++, parting));
  }
  *groups = std::move(next);
}

// A pair of groups (by id) whose reaches come within distance 2, and what
// its test gave, if it has been tested.
struct ReachingPair {
  int first;
  int second;
  bool tested;
  PairTest test;
};

// The reaching pairs, kept from round to round: a round drops the pairs of
// groups merged away and looks for those of the new groups only. `stale`
// when the reaches grew; the tests of pairs found again are kept.
struct ReachingPairs {
  std::vector<ReachingPair> pairs;
  int newFrom = 0;  // groups with this id or a later one are new
  bool stale = true;
};

void updateReachingPairs(const std::vector<Group>& groups, Parting* parting, ReachingPairs* reaching) {
  if (reaching->stale) {
    std::unordered_map<uint64_t, PairTest> tested;
    for (const ReachingPair& pair : reaching->pairs) {
      if (pair.tested) tested.emplace(pairKey(pair.first, pair.second), pair.test);
    }
    reaching->pairs.clear();
    for (const auto& pair : reachingPairs(groups)) {
      ReachingPair entry = {groups[pair.first].id, groups[pair.second].id, false, {0, 0, false, 0}};
      auto found = tested.find(pairKey(entry.first, entry.second));
      if (found != tested.end()) {
        entry.tested = true;
        entry.test = found->second;
      }
      reaching->pairs.push_back(entry);
    }
    reaching->stale = false;
  } else {
    std::vector<char> present(static_cast<size_t>(parting->nextId), 0);
    for (const Group& group : groups) present[group.id] = 1;
    size_t kept = 0;
    for (const ReachingPair& pair : reaching->pairs) {
      if (present[pair.first] && present[pair.second]) reaching->pairs[kept++] = pair;
    }
    reaching->pairs.resize(kept);
    for (const Group& group : groups) {
      if (group.id < reaching->newFrom) continue;
      parting->work += static_cast<int64_t>(groups.size());
      for (const Group& other : groups) {
        if ((other.id >= reaching->newFrom && other.id >= group.id) || !boxesNear(group.reach, other.reach)) continue;
        reaching->pairs.push_back({other.id, group.id, false, {0, 0, false, 0}});
      }
    }
  }
  reaching->newFrom = parting->nextId;
}

// One round while the lone runs are known up to the bound: the pairs whose
// joint run differs from their overlay earliest, at the bound or before,
// merge. False when none does; `near` then gets the pairs of groups (by
// index, i < j) whose lone runs come near.
bool mergeEarliestPairs(Parting* parting, std::vector<Group>* groups, ReachingPairs* reaching,
                        std::vector<std::pair<int, int>>* near) {
  near->clear();
  std::vector<std::vector<int>> differing;
  int64_t earliest = parting->bound;
  updateReachingPairs(*groups, parting, reaching);
  std::vector<int> indexOf(static_cast<size_t>(parting->nextId), -1);
  for (size_t i = 0; i < groups->size(); ++i) indexOf[(*groups)[i].id] = static_cast<int>(i);
  parting->work += static_cast<int64_t>(reaching->pairs.size());
  for (ReachingPair& entry : reaching->pairs) {
    const std::pair<int, int> pair = {std::min(indexOf[entry.first], indexOf[entry.second]),
                                      std::max(indexOf[entry.first], indexOf[entry.second])};
    const Group& a = (*groups)[pair.first];
    const Group& b = (*groups)[pair.second];
    const int64_t last = pairLast(a, b, parting->horizon, parting->bound);
    if (!entry.tested || (entry.test.differs == 0 && entry.test.through < last)) {
      entry.test = testPair(a, b, parting->rule, last);
      entry.tested = true;
      parting->work += entry.test.looked / 8;
      if (overBudget(parting, groups->size())) return false;
    }
    const PairTest& test = entry.test;
    if (test.near) near->push_back(pair);
    if (test.differs == 0 || test.differs > earliest) continue;
    if (test.differs < earliest) differing.clear();
    earliest = test.differs;
    differing.push_back({pair.first, pair.second});
  }
  if (differing.empty()) return false;
  mergeGroups(differing, parting, groups);
  return true;
}

// The sets of a body without a cycle and the dying groups it makes again
// (body_sparks.h): merged, they are one group with a cycle.
std::vector<std::vector<int>> bodiesWithSparks(const std::vector<Group>& groups) {
  DyingGroups dying;
  std::vector<int> dyingGroup;  // the index in `groups` of each dying group
  for (size_t i = 0; i < groups.size(); ++i) {
    if (!groups[i].run.dies) continue;
    addDyingGroup(groups[i].cells, groups[i].run.kept - 1, &dying);
    dyingGroup.push_back(static_cast<int>(i));
  }
  std::vector<std::vector<int>> sets;
  if (dyingGroup.empty()) return sets;
  std::vector<int> found;
  for (size_t i = 0; i < groups.size(); ++i) {
    const LoneRun& run = groups[i].run;
    if (run.period > 0 || run.dies) continue;
    const std::vector<CellRun> start(run.runs.begin(), run.runs.begin() + static_cast<std::ptrdiff_t>(run.starts[1]));
    for (int p = 1; p < run.kept; ++p) {
      const size_t from = run.starts[static_cast<size_t>(p)];
      if (!remakesDyingGroups(start, static_cast<int64_t>(groups[i].cells.size()), run.runs.data() + from,
                              run.starts[static_cast<size_t>(p) + 1] - from, p, dying, &found)) {
        continue;
      }
      sets.push_back({static_cast<int>(i)});
      for (int k : found) sets.back().push_back(dyingGroup[static_cast<size_t>(k)]);
      break;
    }
  }
  return sets;
}

// The pieces joined where cells of two pieces that both have `joins` set
// lie within distance `reach` of each other; each in reading order.
std::vector<std::vector<CellPosition>> joinPieces(std::vector<std::vector<CellPosition>> pieces, int64_t reach,
                                                  const std::vector<char>& joins) {
  std::unordered_map<uint64_t, int> pieceAt;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!joins[i]) continue;
    for (const CellPosition& c : pieces[i]) pieceAt.emplace(cellKey(c.x, c.y), static_cast<int>(i));
  }
  std::vector<int> parent(pieces.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!joins[i]) continue;
    for (const CellPosition& c : pieces[i]) {
      for (int64_t y = c.y - reach; y <= c.y + reach; ++y) {
        for (int64_t x = c.x - reach; x <= c.x + reach; ++x) {
          if (!isIntCell(x, y)) continue;
          auto near = pieceAt.find(cellKey(x, y));
          if (near == pieceAt.end()) continue;
          joinSets(&parent, static_cast<int>(i), near->second);
        }
      }
    }
  }
  std::vector<std::vector<CellPosition>> joined(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::vector<CellPosition>& into = joined[static_cast<size_t>(findRoot(&parent, static_cast<int>(i)))];
    if (into.empty()) {
      into = std::move(pieces[i]);
    } else {
      into.insert(into.end(), pieces[i].begin(), pieces[i].end());
    }
  }
  joined.erase(std::remove_if(joined.begin(), joined.end(), [](const auto& piece) { return piece.empty(); }),
               joined.end());
  for (auto& piece : joined) std::sort(piece.begin(), piece.end(), cellBefore);
  return joined;
}

// The cells that touch, diagonally included, as pieces.
std::vector<std::vector<CellPosition>> componentsOf(const std::vector<CellPosition>& cells) {
  std::vector<std::vector<CellPosition>> pieces;
  pieces.reserve(cells.size());
  for (const CellPosition& c : cells) pieces.push_back({c});
  return joinPieces(std::move(pieces), 1, std::vector<char>(cells.size(), 1));
}

// The clusters whose joint first generation differs from the overlay of
// theirs, merged: at each cell that sees cells of two or more clusters, the
// rule applied to them all against the cells each would make alone. Each
// set of clusters that meet so is one group from the start, so that pieces
// of one ship or one still life drawn 2 apart take no round of their own.
std::vector<std::vector<CellPosition>> mergeMeetingAtOnce(const std::vector<std::vector<CellPosition>>& clusters,
                                                          const SparseRule& rule) {
  std::unordered_map<uint64_t, int> clusterAt;
  for (size_t i = 0; i < clusters.size(); ++i) {
    for (const CellPosition& c : clusters[i]) clusterAt.emplace(cellKey(c.x, c.y), static_cast<int>(i));
  }
  std::vector<int> parent(clusters.size());
  std::iota(parent.begin(), parent.end(), 0);
  struct Seen {
    int cluster;
    int count;
  };
  std::vector<Seen> seen;
  for (const auto& cluster : clusters) {
    for (const CellPosition& around : cluster) {
      for (int64_t y = around.y - 1; y <= around.y + 1; ++y) {
        for (int64_t x = around.x - 1; x <= around.x + 1; ++x) {
          if (!isIntCell(x, y)) continue;
          seen.clear();
          for (int64_t ny = y - 1; ny <= y + 1; ++ny) {
            for (int64_t nx = x - 1; nx <= x + 1; ++nx) {
              if ((nx == x && ny == y) || !isIntCell(nx, ny)) continue;
              auto at = clusterAt.find(cellKey(nx, ny));
              if (at == clusterAt.end()) continue;
              auto entry = std::find_if(seen.begin(), seen.end(), [&](const Seen& e) { return e.cluster == at->second; });
              if (entry == seen.end()) {
                seen.push_back({at->second, 1});
              } else {
                ++entry->count;
              }
            }
          }
          auto self = clusterAt.find(cellKey(x, y));
          const int own = self == clusterAt.end() ? -1 : self->second;
          if (own >= 0 && std::find_if(seen.begin(), seen.end(), [&](const Seen& e) { return e.cluster == own; }) ==
                              seen.end()) {
            seen.push_back({own, 0});
          }
          if (seen.size() < 2) continue;
          int total = 0;
          bool overlay = false;
          for (const Seen& e : seen) {
            total += e.count;
            overlay = overlay || (e.cluster == own ? rule.survival[e.count] : rule.birth[e.count]) != 0;
          }
          const bool joint = (own >= 0 ? rule.survival[total] : rule.birth[total]) != 0;
          if (joint == overlay) continue;
          for (const Seen& e : seen) joinSets(&parent, seen[0].cluster, e.cluster);
        }
      }
    }
  }
  std::vector<std::vector<CellPosition>> groups(clusters.size());
  for (size_t i = 0; i < clusters.size(); ++i) {
    std::vector<CellPosition>& into = groups[static_cast<size_t>(findRoot(&parent, static_cast<int>(i)))];
    into.insert(into.end(), clusters[i].begin(), clusters[i].end());
  }
  groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto& g) { return g.empty(); }), groups.end());
  for (auto& group : groups) std::sort(group.begin(), group.end(), cellBefore);
  return groups;
}

}  // namespace

// The lone runs first go this far; the bound doubles whenever no pair
// differs within it, so that pieces that meet early merge before anything
// runs long, and each run costs at most twice its last length.
constexpr int kFirstBound = 32;

// A parting that takes more work than an eighth of the object's cells times
// the horizon (or the default horizon when shorter), with a floor, is given
// up: the object stays one record. (A round's pairs cost the same however
// short the horizon.) Objects of ships, oscillators, sparks and labels take
// far less; an oscillator whose pieces merge one at a time over the whole
// horizon (golly's p138) takes about ten times more.
constexpr int64_t kCellGenerationsPerWork = 8;
constexpr int64_t kLeastBudget = 1 << 15;
// The runs lone runs without a cycle may keep: half a run for each cell and
// generation of the object, with a floor.
constexpr int64_t kLeastKept = 1 << 17;

namespace {

// Parts the clusters (see partObject): kParted, with the groups, when they
// part into two or more groups and the parting stands.
PartingEnd partClusters(const std::vector<std::vector<CellPosition>>& clusters, const SparseRule& rule, int horizon,
                        bool mayWorkMore, std::vector<Group>* parted) {
  int64_t cells = 0;
  for (const auto& cluster : clusters) cells += static_cast<int64_t>(cluster.size());
  const int64_t generations = std::max(horizon, kMaxGenerations);
  Parting parting = {rule, horizon, std::min(horizon, kFirstBound), 0, static_cast<int>(clusters.size()), 0,
                     kLeastBudget + cells * generations / kCellGenerationsPerWork,
                     kLeastKept + cells * generations / 2,
                     &clusters,
                     mayWorkMore};
  std::vector<Group> groups;
  for (const auto& cluster : clusters) groups.push_back(groupOf(cluster, parting.nextId++, &parting));
  ReachingPairs reaching;
  std::vector<std::pair<int, int>> near;
  while (groups.size() > 1 && !overBudget(&parting, groups.size())) {
    if (mergeEarliestPairs(&parting, &groups, &reaching, &near)) continue;
    if (overBudget(&parting, groups.size())) break;
    // A body and its sparks are one group with a cycle; merged, it is tested
    // again against the other groups.
    std::vector<std::vector<int>> sets = bodiesWithSparks(groups);
    if (!sets.empty()) {
      mergeGroups(sets, &parting, &groups);
      continue;
    }
    if (parting.bound == horizon) break;
    parting.bound = std::min(horizon, 2 * parting.bound);
    reaching.stale = true;
    for (Group& group : groups) {
      if (overBudget(&parting, groups.size())) break;
      if (!loneRunKnows(group.run, parting.bound)) group = groupOf(std::move(group.cells), group.id, &parting);
    }
  }
  if (overBudget(&parting, groups.size())) return parting.givenUp;
  if (groups.size() < 2 || !partingStands(groups, near, rule, horizon)) return PartingEnd::kOneGroup;
  *parted = std::move(groups);
  return PartingEnd::kParted;
}

// Pieces of an object whose own period is not known are looked at this far
// for a cycle: pieces drawn 2 apart that never interact are nearly always
// still lifes and oscillators of low period, and a gun's or a puffer's
// pieces are looked at no further.
constexpr int kPieceLook = 256;

// The groups of a group whose pieces (of cells that touch) each cycle alone,
// as for pieces drawn 2 apart that never interact (snakes one row apart,
// blinkers side by side); false when it stays one. `period` is the group's
// own, or 0 when not known.
bool partCycles(const std::vector<CellPosition>& cells, int period, const SparseRule& rule, int horizon,
                std::vector<std::vector<CellPosition>>* parts) {
  const std::vector<std::vector<CellPosition>> pieces = mergeMeetingAtOnce(componentsOf(cells), rule);
  if (pieces.size() < 2) return false;
  const int limit = period > 0 ? period : std::min(horizon, kPieceLook);
  for (const auto& piece : pieces) {
    if (!fateAlone(piece, rule, limit).cycles) return false;
  }
  std::vector<Group> groups;
  if (partClusters(pieces, rule, horizon, false, &groups) != PartingEnd::kParted) return false;
  parts->clear();
  for (Group& group : groups) parts->push_back(std::move(group.cells));
  return true;
}

}  // namespace

PartingEnd partObject(const std::vector<std::vector<CellPosition>>& components, const SparseRule& rule, int horizon,
                      std::vector<std::vector<CellPosition>>* parts) {
  // The pieces within distance 2 of each other first go together, as they
  // nearly always meet: the parting's rounds cost far less so.
  const std::vector<std::vector<CellPosition>> clusters =
      joinPieces(components, 2, std::vector<char>(components.size(), 1));
  std::vector<Group> groups;
  std::vector<std::vector<CellPosition>> found;
  const PartingEnd end =
      clusters.size() < 2 ? PartingEnd::kOneGroup : partClusters(clusters, rule, horizon, true, &groups);
  if (end != PartingEnd::kParted) {
    std::vector<CellPosition> whole;
    for (const auto& cluster : clusters) whole.insert(whole.end(), cluster.begin(), cluster.end());
    std::sort(whole.begin(), whole.end(), cellBefore);
    return components.size() > 1 && partCycles(whole, 0, rule, horizon, parts) ? PartingEnd::kParted : end;
  }
  // Dying groups within distance 2 of each other (the strokes of a label's
  // letters) stay one part; a group with a cycle may part again.
  std::vector<std::vector<CellPosition>> pieces;
  std::vector<char> dies;
  for (Group& group : groups) {
    if (group.run.period > 0 && partCycles(group.cells, group.run.period, rule, horizon, &found)) {
      for (auto& piece : found) {
        pieces.push_back(std::move(piece));
        dies.push_back(0);
      }
      continue;
    }
    pieces.push_back(std::move(group.cells));
    dies.push_back(group.run.dies);
  }
  *parts = joinPieces(std::move(pieces), 2, dies);
  return parts->size() > 1 ? PartingEnd::kParted : PartingEnd::kOneGroup;
}

}  // namespace cyclomat
