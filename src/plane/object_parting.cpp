// Object parting: lone runs of the groups, the test of a pair run together
// against the overlay of its lone runs, the rounds of merges, and the check
// of the whole object against the overlay of all its groups.
//
// Why a pair's run need only go as far as its lone runs come near: where
// two groups' cells are 3 or more apart in generation g and their joint run
// equals their overlay in g, no cell sees both, so it equals it in g + 1 too.
// In the same way, once every pair is exact, the object's run can first
// differ from the overlay only at a cell that sees cells of three groups.
// Groups 2 apart are no exception: the cells between them that see both are
// those the seam steps (run_seam.h), from generation 1 on, so such groups
// part when they never interact whatever each does alone.
#include "plane/object_parting.h"

#include <algorithm>
#include <numeric>
#include <set>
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
// overlay (0: none up to `through`), and whether their lone runs came near.
struct PairTest {
  int64_t differs;
  int64_t through;
  bool near;
};

constexpr int64_t kTooLong = INT64_MAX;

// One object's parting: what every step needs, and why it was given up.
struct Parting {
  const SparseRule& rule;
  int horizon;
  int bound;  // the lone runs are known up to here (see kFirstBound)
  int nextId;
  // The runs that lone runs without a cycle may keep, in all: what the
  // worker's memory share allows the parting of this object.
  int64_t keptMost;
  bool wholeSettles;  // the whole object has a cycle from generation 0, or settles
  PartingEnd givenUp = PartingEnd::kOneGroup;  // kOneGroup while it goes on
  int64_t kept = 0;  // runs kept by lone runs that neither cycle nor die, in all
};

bool givenUp(const Parting& parting) { return parting.givenUp != PartingEnd::kOneGroup; }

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

// The runs a lone run keeps that count toward the parting's memory: those
// of a run that neither cycles nor dies, which may go on to the horizon.
int64_t keptRuns(const LoneRun& run) {
  return run.period == 0 && !run.dies ? static_cast<int64_t>(run.runs.size()) : 0;
}

// A group run alone as far as the bound, the generations `known` holds taken
// from it; reach over every generation known.
Group groupOf(std::vector<CellPosition> cells, int id, Parting* parting,
              const KnownStart& known = {0, nullptr, nullptr}) {
  Group group;
  group.cells = std::move(cells);
  group.id = id;
  // A piece that grows without end is seen so before it runs far, and gives
  // the parting up unless the whole object has a cycle or settles (the rest
  // holds it in, as an eater holds a gun's stream, or it was an explosion
  // that ends): a machine's pieces would merge one after another to the
  // horizon.
  const size_t keptMost = static_cast<size_t>(parting->keptMost);
  const bool mayGrow = !parting->wholeSettles && parting->bound > kGrowthLook;
  runAlone(group.cells, parting->rule, mayGrow ? kGrowthLook : parting->bound, &group.run, keptMost, known);
  if (mayGrow && growsWithoutEnd(group.run)) {
    parting->givenUp = PartingEnd::kGrowsWithoutEnd;
    return group;
  }
  if (!loneRunKnows(group.run, parting->bound)) {
    // On from where the look for growth stopped.
    const LoneRun looked = std::move(group.run);
    runAlone(group.cells, parting->rule, parting->bound, &group.run, keptMost, {looked.kept, &looked, nullptr});
  }
  if (!parting->wholeSettles && growsWithoutEnd(group.run)) parting->givenUp = PartingEnd::kGrowsWithoutEnd;
  parting->kept += keptRuns(group.run);
  if (group.run.tooLarge || parting->kept > parting->keptMost) parting->givenUp = PartingEnd::kTooLarge;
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
// the overlay of their lone runs, or 0, with the cells that differ there;
// sets *cycle (and stops) when a generation is generation 0 moved.
int64_t runAgainstOverlay(const std::vector<const Group*>& members, const SparseRule& rule, const WholeRun& plan,
                          bool* cycle, std::vector<CellPosition>* differing) {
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
      if (overlay != now) {
        differing->clear();
        std::set<std::pair<int64_t, int64_t>> joint;
        for (const CellRun& r : now) {
          for (int64_t x = r.x0; x <= r.x1; ++x) joint.insert({r.y, x});
        }
        for (const CellRun& r : overlay) {
          for (int64_t x = r.x0; x <= r.x1; ++x) {
            if (joint.erase({r.y, x}) == 0 && isIntCell(x, r.y)) {
              differing->push_back({static_cast<int>(x), static_cast<int>(r.y)});
            }
          }
        }
        for (const auto& [y, x] : joint) {
          if (isIntCell(x, y)) differing->push_back({static_cast<int>(x), static_cast<int>(y)});
        }
        return g;
      }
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
// Generations before `from` are known to equal it (a test that went that
// far before the lone runs went further).
PairTest testPair(const Group& a, const Group& b, const SparseRule& rule, int64_t last, int64_t from) {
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
  for (int64_t g = std::max(first + 1, from); g <= end + 1; ++g) {
    if (!boxesNear(loneRunBox(a.run, g - 1), loneRunBox(b.run, g - 1))) continue;
    near = true;
    if (seamDiffers(a.run, b.run, g, rule, &scratch)) return {g, last, true};
  }
  return {0, last, near};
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

// The groups that make the cells of generation g differ from the overlay:
// at each such cell, those without whose cells of generation g - 1 around
// it the joint step there would equal the overlay's; or, where fewer than
// two are so, every group with a cell around it.
void involvedGroups(const std::vector<Group>& groups, const SparseRule& rule, int64_t g,
                    const std::vector<CellPosition>& differing, std::vector<int>* involved) {
  std::unordered_map<uint64_t, std::vector<int>> around;  // cell -> the groups alive there in g - 1
  for (const CellPosition& c : differing) {
    for (int64_t y = c.y - 1; y <= c.y + 1; ++y) {
      for (int64_t x = c.x - 1; x <= c.x + 1; ++x) {
        if (isIntCell(x, y)) around.emplace(cellKey(x, y), std::vector<int>());
      }
    }
  }
  std::vector<CellRun> before;
  for (size_t i = 0; i < groups.size(); ++i) {
    before.clear();
    appendLoneGeneration(groups[i].run, g - 1, &before);
    for (const CellRun& r : before) {
      for (int64_t x = r.x0; x <= r.x1; ++x) {
        if (!isIntCell(x, r.y)) continue;
        auto at = around.find(cellKey(x, r.y));
        if (at != around.end()) at->second.push_back(static_cast<int>(i));
      }
    }
  }
  std::vector<char> needed(groups.size(), 0);
  std::vector<int> configuration(groups.size(), 0);
  std::vector<int> seen;
  std::vector<int> makers;
  for (const CellPosition& c : differing) {
    // Each group's configuration around the cell, as the step reads it.
    seen.clear();
    int bit = 1 << 8;
    for (int64_t y = c.y - 1; y <= c.y + 1; ++y) {
      for (int64_t x = c.x - 1; x <= c.x + 1; ++x, bit >>= 1) {
        if (!isIntCell(x, y)) continue;
        for (int k : around[cellKey(x, y)]) {
          if (std::find(seen.begin(), seen.end(), k) == seen.end()) {
            seen.push_back(k);
            configuration[k] = 0;
          }
          configuration[k] |= bit;
        }
      }
    }
    makers.clear();
    for (int k : seen) {
      int rest = 0;
      bool overlay = false;
      for (int j : seen) {
        if (j == k) continue;
        rest |= configuration[j];
        overlay = overlay || nextStateOf(rule, configuration[j]);
      }
      if (nextStateOf(rule, rest) == overlay) makers.push_back(k);
    }
    for (int k : makers.size() >= 2 ? makers : seen) needed[k] = 1;
  }
  involved->clear();
  for (size_t i = 0; i < groups.size(); ++i) {
    if (needed[i]) involved->push_back(static_cast<int>(i));
  }
}

// True when the object's run is the overlay of its groups' and no cycle is
// taken apart.
bool partingStands(const std::vector<Group>& groups, const std::vector<std::pair<int, int>>& near,
                   const SparseRule& rule, int horizon, std::vector<int>* involved) {
  involved->clear();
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
  std::vector<CellPosition> differing;
  const int64_t differs = runAgainstOverlay(members, rule, plan, &cycle, &differing);
  if (differs > 0) involvedGroups(groups, rule, differs, differing, involved);
  return differs == 0 && !cycle;
}

// Merges the groups of each set (indices into `groups`, sets that share a
// group joined) and runs the merged groups again. Where two groups alone
// merge whose joint run is known to equal their overlay before generation
// `exactBefore`, the merged run takes those generations from the overlay.
void mergeGroups(const std::vector<std::vector<int>>& sets, Parting* parting, std::vector<Group>* groups,
                 int64_t exactBefore = 0) {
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
  std::vector<std::vector<int>> members(groups->size());
  std::vector<Group> next;
  for (size_t i = 0; i < groups->size(); ++i) {
    if (!merges[i]) {
      next.push_back(std::move((*groups)[i]));
      continue;
    }
    const size_t root = static_cast<size_t>(findRoot(&parent, static_cast<int>(i)));
    merged[root].insert(merged[root].end(), (*groups)[i].cells.begin(), (*groups)[i].cells.end());
    members[root].push_back(static_cast<int>(i));
    parting->kept -= keptRuns((*groups)[i].run);
  }
  for (size_t root = 0; root < merged.size(); ++root) {
    if (merged[root].empty()) continue;
    std::sort(merged[root].begin(), merged[root].end(), cellBefore);
    KnownStart known = {0, nullptr, nullptr};
    if (exactBefore > 0 && members[root].size() == 2) {
      known = {static_cast<int>(exactBefore), &(*groups)[members[root][0]].run, &(*groups)[members[root][1]].run};
    }
    next.push_back(groupOf(std::move(merged[root]), parting->nextId++, parting, known));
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
      ReachingPair entry = {groups[pair.first].id, groups[pair.second].id, false, {0, 0, false}};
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
      for (const Group& other : groups) {
        if ((other.id >= reaching->newFrom && other.id >= group.id) || !boxesNear(group.reach, other.reach)) continue;
        reaching->pairs.push_back({other.id, group.id, false, {0, 0, false}});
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
  for (ReachingPair& entry : reaching->pairs) {
    const std::pair<int, int> pair = {std::min(indexOf[entry.first], indexOf[entry.second]),
                                      std::max(indexOf[entry.first], indexOf[entry.second])};
    const Group& a = (*groups)[pair.first];
    const Group& b = (*groups)[pair.second];
    const int64_t last = pairLast(a, b, parting->horizon, parting->bound);
    if (!entry.tested) {
      entry.test = testPair(a, b, parting->rule, last, 1);
      entry.tested = true;
    } else if (entry.test.differs == 0 && entry.test.through < last) {
      // The same two groups, equal to their overlay as far as before: the
      // test goes on from there.
      const bool wasNear = entry.test.near;
      entry.test = testPair(a, b, parting->rule, last, entry.test.through + 1);
      entry.test.near = entry.test.near || wasNear;
    }
    const PairTest& test = entry.test;
    if (test.near) near->push_back(pair);
    if (test.differs == 0 || test.differs > earliest) continue;
    if (test.differs < earliest) differing.clear();
    earliest = test.differs;
    differing.push_back({pair.first, pair.second});
  }
  if (differing.empty()) return false;
  // Before the earliest difference every pair of groups runs as its
  // overlay, so a pair merged alone starts from that.
  mergeGroups(differing, parting, groups, earliest);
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

// The components whose joint first generation differs from the overlay of
// theirs, merged: at each cell that sees cells of two or more components,
// the rule applied to them all against the cells each would make alone.
// Each set of components that meet so is one piece from the start, so that
// the parts of one still life or one ship drawn 2 apart take no round of
// their own.
std::vector<std::vector<CellPosition>> mergeMeetingAtOnce(const std::vector<std::vector<CellPosition>>& components,
                                                          const SparseRule& rule) {
  // Each cell seen by each component: the cell itself when live, else a
  // neighbour; sorted, so that the components around a cell come together.
  struct Seen {
    int64_t y;
    int64_t x;
    int component;
    bool own;  // the component's own live cell
  };
  std::vector<Seen> seen;
  for (size_t i = 0; i < components.size(); ++i) {
    for (const CellPosition& c : components[i]) {
      for (int64_t y = c.y - 1; y <= c.y + 1; ++y) {
        for (int64_t x = c.x - 1; x <= c.x + 1; ++x) seen.push_back({y, x, static_cast<int>(i), y == c.y && x == c.x});
      }
    }
  }
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) {
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    return a.component < b.component;
  });
  std::vector<int> parent(components.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (size_t k = 0; k < seen.size();) {
    size_t next = k;
    while (next < seen.size() && seen[next].y == seen[k].y && seen[next].x == seen[k].x) ++next;
    if (seen[k].component != seen[next - 1].component) {
      // Per component: its live neighbours of the cell, and whether the
      // cell is its own.
      int own = -1;
      int total = 0;
      bool overlay = false;
      for (size_t i = k; i < next;) {
        size_t end = i;
        int count = 0;
        bool mine = false;
        for (; end < next && seen[end].component == seen[i].component; ++end) {
          if (seen[end].own) {
            mine = true;
          } else {
            ++count;
          }
        }
        if (mine) own = seen[i].component;
        total += count;
        overlay = overlay || (mine ? rule.survival[count] : rule.birth[count]) != 0;
        i = end;
      }
      const bool joint = (own >= 0 ? rule.survival[total] : rule.birth[total]) != 0;
      if (joint != overlay) {
        for (size_t i = k; i < next; ++i) joinSets(&parent, seen[k].component, seen[i].component);
      }
    }
    k = next;
  }
  std::vector<std::vector<CellPosition>> pieces(components.size());
  for (size_t i = 0; i < components.size(); ++i) {
    std::vector<CellPosition>& into = pieces[static_cast<size_t>(findRoot(&parent, static_cast<int>(i)))];
    into.insert(into.end(), components[i].begin(), components[i].end());
  }
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const auto& piece) { return piece.empty(); }),
               pieces.end());
  for (auto& piece : pieces) std::sort(piece.begin(), piece.end(), cellBefore);
  return pieces;
}

}  // namespace

// The lone runs first go this far; the bound doubles whenever no pair
// differs within it, so that pieces that meet early merge before anything
// runs long, and each run costs at most twice its last length.
constexpr int kFirstBound = 32;

namespace {

// Parts the pieces (see partObject): kParted, with the groups, when they
// part into two or more groups and the parting stands.
PartingEnd partPieces(const std::vector<std::vector<CellPosition>>& pieces, const SparseRule& rule, int horizon,
                      int64_t keptMost, std::vector<Group>* parted) {
  // An object with a cycle from generation 0, of period P, parts only into
  // groups that each come back, moved alike, in generation P: the joint run
  // and the overlay, equal up to P and both then generation 0 moved, are
  // equal for ever. So its parting looks no further than P.
  // An object that grows without end is not parted: its pieces would merge
  // one after another to the horizon.
  std::vector<CellPosition> whole;
  for (const auto& piece : pieces) whole.insert(whole.end(), piece.begin(), piece.end());
  std::sort(whole.begin(), whole.end(), cellBefore);
  const WholeFate fate = wholeFateAlone(whole, rule, horizon);
  std::vector<CellPosition>().swap(whole);
  if (fate.growsWithoutEnd) return PartingEnd::kGrowsWithoutEnd;
  const AloneCycle cycle = fate.cycle;
  if (cycle.period > 0) horizon = static_cast<int>(cycle.period);
  Parting parting = {rule, horizon, std::min(horizon, kFirstBound), 0, keptMost, cycle.period > 0 || fate.settles};
  std::vector<Group> groups;
  for (const auto& piece : pieces) groups.push_back(groupOf(piece, parting.nextId++, &parting));
  ReachingPairs reaching;
  std::vector<std::pair<int, int>> near;
  std::vector<int> involved;
  for (;;) {
    while (groups.size() > 1 && !givenUp(parting)) {
      if (mergeEarliestPairs(&parting, &groups, &reaching, &near)) continue;
      // A body and its sparks are one group with a cycle; merged, it is
      // tested again against the other groups.
      std::vector<std::vector<int>> sets = bodiesWithSparks(groups);
      if (!sets.empty()) {
        mergeGroups(sets, &parting, &groups);
        continue;
      }
      if (parting.bound == horizon) break;
      parting.bound = std::min(horizon, 2 * parting.bound);
      reaching.stale = true;
      for (Group& group : groups) {
        if (givenUp(parting)) break;
        if (loneRunKnows(group.run, parting.bound)) continue;
        parting.kept -= keptRuns(group.run);
        const LoneRun known = std::move(group.run);
        group = groupOf(std::move(group.cells), group.id, &parting, {known.kept, &known, nullptr});
      }
    }
    if (givenUp(parting)) return parting.givenUp;
    if (groups.size() < 2) return PartingEnd::kOneGroup;
    if (cycle.period > 0) {
      for (const Group& group : groups) {
        const LoneRun& run = group.run;
        if (run.period == 0 || cycle.period % run.period != 0) return PartingEnd::kOneGroup;
        const int64_t turns = cycle.period / run.period;
        if (run.dx * turns != cycle.dx || run.dy * turns != cycle.dy) return PartingEnd::kOneGroup;
      }
    }
    if (partingStands(groups, near, rule, horizon, &involved)) break;
    // Groups that meet three or more at once merge, and the rounds go on.
    if (involved.size() < 2) return PartingEnd::kOneGroup;
    mergeGroups({involved}, &parting, &groups);
  }
  *parted = std::move(groups);
  return PartingEnd::kParted;
}

}  // namespace

PartingEnd partObject(const std::vector<std::vector<CellPosition>>& components, const SparseRule& rule, int horizon,
                      int64_t keptMost, std::vector<std::vector<CellPosition>>* parts) {
  const std::vector<std::vector<CellPosition>> pieces = mergeMeetingAtOnce(components, rule);
  std::vector<Group> groups;
  const PartingEnd end =
      pieces.size() < 2 ? PartingEnd::kOneGroup : partPieces(pieces, rule, horizon, keptMost, &groups);
  if (end != PartingEnd::kParted) return end;
  // Dying groups within distance 2 of each other (the strokes of a label's
  // letters) stay one part.
  std::vector<std::vector<CellPosition>> found;
  std::vector<char> dies;
  for (Group& group : groups) {
    found.push_back(std::move(group.cells));
    dies.push_back(group.run.dies);
  }
  *parts = joinPieces(std::move(found), 2, dies);
  return parts->size() > 1 ? PartingEnd::kParted : PartingEnd::kOneGroup;
}

}  // namespace cyclomat
