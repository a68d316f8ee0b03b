// Lone run: a group of generation-0 cells run alone on the unbounded plane
// for the split: whether it has a cycle from generation 0 (a still life, an
// oscillator or a spaceship), and its generations, kept so that runs of
// several groups together can be compared with their overlay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plane/cell_runs.h"
#include "plane/collection_file.h"
#include "plane/sparse_life.h"

namespace cyclomat {

struct LoneRun {
  // The first g in 1 ... limit whose generation is generation 0 moved by
  // (dx, dy), or 0 when there is none.
  int period;
  int64_t dx;
  int64_t dy;
  // Generations 0 ... kept - 1 are kept: one period for a cycle, else up to
  // the limit, or up to the first generation without a live cell, which
  // then holds for every later generation too.
  int kept;
  bool dies;
  bool tooLarge;  // stopped: its runs would have outgrown the most asked for
  int limit;  // the run went this far; every generation is known when it has a period or dies
  std::vector<size_t> starts;  // generation g: runs[starts[g]] ... runs[starts[g + 1] - 1]
  std::vector<CellRun> runs;
  std::vector<CellBox> boxes;  // of each kept generation
};

// A still life or an oscillator: its generations repeat in place for ever.
inline bool loneRunOscillates(const LoneRun& run) { return run.period > 0 && run.dx == 0 && run.dy == 0; }

// Generations 0 ... generations - 1 of a run known to be the overlay of two
// lone runs that know them (their cells run together equal them so far), or
// to be those of one run (`second` null), so that they are taken from them
// rather than stepped.
struct KnownStart {
  int generations;
  const LoneRun* first;
  const LoneRun* second;
};

// Runs `cells` (in reading order) alone for up to `limit` generations, or
// until more than `mostRuns` runs are kept (tooLarge; the generations kept
// are then not all the run knows); the generations `known` holds are taken
// from it.
void runAlone(const std::vector<CellPosition>& cells, const SparseRule& rule, int limit, LoneRun* run,
              size_t mostRuns = SIZE_MAX, const KnownStart& known = {0, nullptr, nullptr});

// True when every generation up to `g` is known.
inline bool loneRunKnows(const LoneRun& run, int64_t g) { return run.period > 0 || run.dies || g <= run.limit; }

// The box of generation g, for a g that the run knows.
CellBox loneRunBox(const LoneRun& run, int64_t g);

// The runs of generation g, for the same g as loneRunBox: begin ... end - 1,
// each moved by (dx, dy).
struct LoneGeneration {
  const CellRun* begin;
  const CellRun* end;
  int64_t dx;
  int64_t dy;
};
LoneGeneration loneRunGeneration(const LoneRun& run, int64_t g);

// Appends the runs of generation g, for the same g as loneRunBox.
void appendLoneGeneration(const LoneRun& run, int64_t g, std::vector<CellRun>* out);

}  // namespace cyclomat
