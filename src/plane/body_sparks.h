// Body sparks: a body without a cycle whose generation p is its generation 0
// moved plus dying groups moved alike, which it thus makes again. A ship or
// an oscillator drawn in a phase that holds such sparks runs exactly as its
// body and its sparks laid over each other, so a split would cut it into a
// body that settles and sparks that die; joined again, it cycles from
// generation 0.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "plane/cell_runs.h"
#include "plane/collection_file.h"
#include "plane/sparse_life.h"

namespace cyclomat {

// A key of a cell of generation 0, whose coordinates are ints; and whether
// a cell has such coordinates (a later generation's may not).
inline uint64_t cellKey(int64_t x, int64_t y) {
  return static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 | static_cast<uint32_t>(y);
}

inline bool isIntCell(int64_t x, int64_t y) {
  return x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX;
}

// Groups of generation-0 cells that die, numbered as they are added.
struct DyingGroups {
  std::unordered_map<uint64_t, int> groupOf;  // cell key -> group
  std::vector<int64_t> cells;                 // of each group
  std::vector<int64_t> deadAt;                // each group's first generation without a live cell
  int64_t total = 0;                          // cells of all groups
};

void addDyingGroup(const std::vector<CellPosition>& cells, int64_t deadAt, DyingGroups* dying);

// True when `now`, generation p of a body run alone, is its generation 0
// (`start`, of `startCells` cells) moved plus whole dying groups moved alike,
// each dead by p; `found` then holds those groups. No two dying groups or a
// group and the body share a run: they are never side by side.
bool remakesDyingGroups(const std::vector<CellRun>& start, int64_t startCells, const CellRun* now, size_t nowRuns,
                        int64_t p, const DyingGroups& dying, std::vector<int>* found);

// The first generation that is generation 0 moved, and by how much
// (period 0: none).
struct AloneCycle {
  int64_t period;
  int64_t dx;
  int64_t dy;
};

// What a group does alone within a horizon.
struct AloneFate {
  bool dies;          // no live cell from generation deadAt on
  int64_t deadAt;
  AloneCycle cycle;   // a generation that is generation 0 moved, or period 0
};

AloneFate fateAlone(const std::vector<CellPosition>& cells, const SparseRule& rule, int horizon);

// What a whole object does alone within a horizon: its cycle from
// generation 0, if any, and whether it grows without end as far as the
// horizon shows: no cycle, its box in generation horizon holds that of
// horizon / 2, which holds that of horizon / 4, each larger than the one
// before, and its least population over the second half of the run is more
// than over the quarter before. So does a gun's, a puffer's, a rake's or a
// breeder's run that has sent something away by then; not that of an
// oscillator, of what settles before a quarter of the horizon (sending
// ships away or not), or of a ship flying away from a still life.
// It has settled, as far as the horizon shows, when it dies or when its
// population keeps the same least and most value over each of the last two
// quarters of the run (still lifes, oscillators and ships flying away).
struct WholeFate {
  AloneCycle cycle;
  bool growsWithoutEnd;
  bool settles;
};

WholeFate wholeFateAlone(const std::vector<CellPosition>& cells, const SparseRule& rule, int horizon);

// Runs a body without a cycle alone for up to `horizon` generations: true,
// with the groups in `found`, at the first generation that remakes dying
// groups.
bool findRemadeGroups(const std::vector<CellPosition>& body, const SparseRule& rule, int horizon,
                      const DyingGroups& dying, std::vector<int>* found);

}  // namespace cyclomat
