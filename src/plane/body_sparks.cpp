// Body sparks: the test of one generation of a body against its generation 0
// and the dying groups, and the lone runs that look for such a generation.
#include "plane/body_sparks.h"

#include <algorithm>

namespace cyclomat {

namespace {

int64_t cellsOf(const CellRun* runs, size_t count) {
  int64_t cells = 0;
  for (size_t i = 0; i < count; ++i) cells += runs[i].x1 - runs[i].x0 + 1;
  return cells;
}

void countTile(void* context, uint64_t, const uint64_t* rows) {
  int64_t* count = static_cast<int64_t*>(context);
  for (int r = 0; r < kTileSize; ++r) *count += __builtin_popcountll(rows[r]);
}

int64_t populationOf(const SparseWorld& world) {
  int64_t count = 0;
  visitSparseTiles(world, countTile, &count);
  return count;
}

// Runs `cells` alone, generation 1, 2, ... up to `horizon`; stops at the
// first empty generation (*deadAt is then it) or one that is generation 0
// moved (*cycle is then its period and shift), or where visit(g, runs)
// returns true. Only
// the generations of `cells.size()` live cells, or of `cells.size()` + 1 ...
// `cells.size()` + `extraMost`, are made into runs and looked at.
template <typename Visit>
void runStreaming(const std::vector<CellPosition>& cells, const SparseRule& rule, int horizon, int64_t extraMost,
                  std::vector<CellRun>* start, AloneCycle* cycle, int64_t* deadAt, Visit visit) {
  *cycle = {0, 0, 0};
  *deadAt = 0;
  SparseWorld world;
  initSparseWorld(&world, rule, 0);
  for (const CellPosition& c : cells) addSparseCell(&world, c.x, c.y);
  startSparseRun(&world);
  std::vector<TileImage> tiles;
  worldRuns(world, &tiles, start);
  CellBox startBox = kNoBox;
  for (const CellRun& r : *start) addToBox(&startBox, r);
  const int64_t startCells = static_cast<int64_t>(cells.size());
  std::vector<CellRun> now;
  for (int g = 1; g <= horizon; ++g) {
    stepSparseWorld(&world);
    const int64_t population = populationOf(world);
    if (population == 0) {
      *deadAt = g;
      return;
    }
    if (population < startCells || population > startCells + extraMost) continue;
    worldRuns(world, &tiles, &now);
    if (population == startCells) {
      CellBox box = kNoBox;
      for (const CellRun& r : now) addToBox(&box, r);
      if (sameUpToShift(start->data(), start->size(), startBox, now.data(), now.size(), box)) {
        *cycle = {g, box.left - startBox.left, box.top - startBox.top};
        return;
      }
    } else if (visit(g, now)) {
      return;
    }
  }
}

}  // namespace

void addDyingGroup(const std::vector<CellPosition>& cells, int64_t deadAt, DyingGroups* dying) {
  const int group = static_cast<int>(dying->cells.size());
  for (const CellPosition& c : cells) dying->groupOf.emplace(cellKey(c.x, c.y), group);
  dying->cells.push_back(static_cast<int64_t>(cells.size()));
  dying->deadAt.push_back(deadAt);
  dying->total += static_cast<int64_t>(cells.size());
}

bool remakesDyingGroups(const std::vector<CellRun>& start, int64_t startCells, const CellRun* now, size_t nowRuns,
                        int64_t p, const DyingGroups& dying, std::vector<int>* found) {
  const int64_t extra = cellsOf(now, nowRuns) - startCells;
  if (extra <= 0 || extra > dying.total || start.empty()) return false;
  const CellRun first = start[0];
  std::vector<char> matched;
  // Generation 0's first run lands on a run of the same length.
  for (size_t q = 0; q < nowRuns; ++q) {
    if (now[q].x1 - now[q].x0 != first.x1 - first.x0) continue;
    const int64_t dx = now[q].x0 - first.x0;
    const int64_t dy = now[q].y - first.y;
    // Most shifts fail already at the last run, or the middle one: a wide
    // body has many runs as long as its first.
    auto lands = [&](const CellRun& r) {
      const CellRun moved = {r.y + dy, r.x0 + dx, r.x1 + dx};
      const CellRun* at = std::lower_bound(now, now + nowRuns, moved, runBefore);
      return at != now + nowRuns && *at == moved;
    };
    if (!lands(start.back()) || !lands(start[start.size() / 2])) continue;
    matched.assign(nowRuns, 0);
    bool body = true;
    for (size_t i = 0; i < start.size() && body; ++i) {
      const CellRun moved = {start[i].y + dy, start[i].x0 + dx, start[i].x1 + dx};
      const CellRun* at = std::lower_bound(now, now + nowRuns, moved, runBefore);
      body = at != now + nowRuns && *at == moved;
      if (body) matched[static_cast<size_t>(at - now)] = 1;
    }
    if (!body) continue;
    // The cells left over, moved back, are whole dying groups, dead by p.
    found->clear();
    int64_t covered = 0;
    bool whole = true;
    for (size_t k = 0; k < nowRuns && whole; ++k) {
      if (matched[k]) continue;
      for (int64_t x = now[k].x0; x <= now[k].x1 && whole; ++x) {
        auto at = dying.groupOf.end();
        if (isIntCell(x - dx, now[k].y - dy)) at = dying.groupOf.find(cellKey(x - dx, now[k].y - dy));
        whole = at != dying.groupOf.end() && dying.deadAt[static_cast<size_t>(at->second)] <= p;
        if (whole && std::find(found->begin(), found->end(), at->second) == found->end()) {
          found->push_back(at->second);
          covered += dying.cells[static_cast<size_t>(at->second)];
        }
      }
    }
    if (whole && covered == extra) return true;
  }
  return false;
}

AloneFate fateAlone(const std::vector<CellPosition>& cells, const SparseRule& rule, int horizon) {
  AloneFate fate = {false, 0, {0, 0, 0}};
  std::vector<CellRun> start;
  runStreaming(cells, rule, horizon, 0, &start, &fate.cycle, &fate.deadAt,
               [](int, const std::vector<CellRun>&) { return false; });
  fate.dies = fate.deadAt > 0;
  return fate;
}

WholeFate wholeFateAlone(const std::vector<CellPosition>& cells, const SparseRule& rule, int horizon) {
  WholeFate fate = {{0, 0, 0}, false, true};
  SparseWorld world;
  initSparseWorld(&world, rule, 0);
  for (const CellPosition& c : cells) addSparseCell(&world, c.x, c.y);
  startSparseRun(&world);
  std::vector<TileImage> tiles;
  std::vector<CellRun> start;
  worldRuns(world, &tiles, &start);
  CellBox startBox = kNoBox;
  for (const CellRun& r : start) addToBox(&startBox, r);
  const int64_t startCells = static_cast<int64_t>(cells.size());
  // The least population of generations horizon / 4 ... horizon / 2 - 1
  // and of horizon / 2 ... horizon, and the box in generations horizon / 4,
  // horizon / 2 and horizon.
  // The least and the most population of each of the last two quarters
  // show whether it has settled.
  int64_t least[2] = {INT64_MAX, INT64_MAX};
  int64_t quarterLeast[2] = {INT64_MAX, INT64_MAX};
  int64_t quarterMost[2] = {0, 0};
  CellBox boxes[3] = {kNoBox, kNoBox, kNoBox};
  auto note = [&](int g, int64_t population) {
    if (4 * g < horizon) return;
    int64_t& half = least[2 * g < horizon ? 0 : 1];
    half = std::min(half, population);
    if (2 * g < horizon) return;
    const int quarter = 4 * g < 3 * horizon ? 0 : 1;
    quarterLeast[quarter] = std::min(quarterLeast[quarter], population);
    quarterMost[quarter] = std::max(quarterMost[quarter], population);
  };
  std::vector<CellRun> now;
  for (int g = 1; g <= horizon; ++g) {
    stepSparseWorld(&world);
    const int64_t population = populationOf(world);
    if (population == 0) return fate;
    const bool sample = g == horizon / 4 || g == horizon / 2 || g == horizon;
    note(g, population);
    if (population != startCells && !sample) continue;
    worldRuns(world, &tiles, &now);
    CellBox box = kNoBox;
    for (const CellRun& r : now) addToBox(&box, r);
    if (population == startCells &&
        sameUpToShift(start.data(), start.size(), startBox, now.data(), now.size(), box)) {
      fate.cycle = {g, box.left - startBox.left, box.top - startBox.top};
      return fate;
    }
    if (g == horizon / 4) boxes[0] = box;
    if (g == horizon / 2) boxes[1] = box;
    if (g == horizon) boxes[2] = box;
  }
  auto growsFrom = [](const CellBox& before, const CellBox& after) {
    const bool holds = after.left <= before.left && after.top <= before.top && after.right >= before.right &&
                       after.bottom >= before.bottom;
    return before.left <= before.right && holds &&
           (after.left < before.left || after.top < before.top || after.right > before.right ||
            after.bottom > before.bottom);
  };
  fate.growsWithoutEnd =
      horizon >= 4 && growsFrom(boxes[0], boxes[1]) && growsFrom(boxes[1], boxes[2]) && least[0] < least[1];
  fate.settles = quarterLeast[0] == quarterLeast[1] && quarterMost[0] == quarterMost[1];
  return fate;
}

bool findRemadeGroups(const std::vector<CellPosition>& body, const SparseRule& rule, int horizon,
                      const DyingGroups& dying, std::vector<int>* found) {
  std::vector<CellRun> start;
  AloneCycle cycle = {0, 0, 0};
  int64_t deadAt = 0;
  bool remade = false;
  const int64_t startCells = static_cast<int64_t>(body.size());
  runStreaming(body, rule, horizon, dying.total, &start, &cycle, &deadAt, [&](int g, const std::vector<CellRun>& now) {
    remade = remakesDyingGroups(start, startCells, now.data(), now.size(), g, dying, found);
    return remade;
  });
  return remade;
}

}  // namespace cyclomat
