// Lone run: the sparse run of one group, its generations as runs, and the
// test of each generation against generation 0 moved by a shift.
#include "plane/lone_run.h"

#include <algorithm>

namespace cyclomat {

namespace {

// Runs 0 ... middle - 1 and middle ... end, each in order, as one list of
// runs in order, runs that touch or overlap joined.
void mergeSortedRuns(std::vector<CellRun>* runs, size_t middle) {
  std::inplace_merge(runs->begin(), runs->begin() + static_cast<std::ptrdiff_t>(middle), runs->end(), runBefore);
  joinSortedRuns(runs);
}

}  // namespace

void runAlone(const std::vector<CellPosition>& cells, const SparseRule& rule, int limit, LoneRun* run,
              size_t mostRuns, const KnownStart& known) {
  *run = LoneRun{0, 0, 0, 0, false, false, limit, {0}, {}, {}};
  SparseWorld world;
  initSparseWorld(&world, rule, 0);
  if (known.generations == 0) {
    for (const CellPosition& c : cells) addSparseCell(&world, c.x, c.y);
    startSparseRun(&world);
  } else {
    // A run taken from others goes on about as long: its runs are laid out
    // once rather than copied as they grow.
    size_t expected = known.first->runs.size() + (known.second != nullptr ? known.second->runs.size() : 0);
    run->runs.reserve(std::min(mostRuns, 2 * expected));
  }
  std::vector<TileImage> rows;
  std::vector<CellRun> generation;
  for (int g = 0;; ++g) {
    if (g < known.generations) {
      // The overlay of the two runs, which the group's run equals so far.
      generation.clear();
      appendLoneGeneration(*known.first, g, &generation);
      if (known.second != nullptr) {
        const size_t firstRuns = generation.size();
        appendLoneGeneration(*known.second, g, &generation);
        mergeSortedRuns(&generation, firstRuns);
      }
    } else {
      if (g > 0 && g == known.generations) {
        for (const CellRun& r : generation) {
          for (int64_t x = r.x0; x <= r.x1; ++x) addSparseCell(&world, x, r.y);
        }
        startSparseRun(&world);
      }
      if (g > 0) stepSparseWorld(&world);
      worldRuns(world, &rows, &generation);
    }
    CellBox box = kNoBox;
    for (const CellRun& r : generation) addToBox(&box, r);
    if (g > 0 && sameUpToShift(run->runs.data(), run->starts[1], run->boxes[0], generation.data(),
                               generation.size(), box)) {
      run->period = g;
      run->dx = box.left - run->boxes[0].left;
      run->dy = box.top - run->boxes[0].top;
      return;
    }
    run->runs.insert(run->runs.end(), generation.begin(), generation.end());
    run->starts.push_back(run->runs.size());
    run->boxes.push_back(box);
    run->kept = g + 1;
    if (generation.empty()) {
      run->dies = true;
      return;
    }
    if (g == limit) return;
    if (run->runs.size() > mostRuns) {
      run->tooLarge = true;
      return;
    }
  }
}

namespace {

// The kept generation that generation g repeats, and how far it has moved.
size_t keptGeneration(const LoneRun& run, int64_t g, int64_t* dx, int64_t* dy) {
  *dx = 0;
  *dy = 0;
  if (run.period > 0) {
    int64_t turns = g / run.period;
    *dx = turns * run.dx;
    *dy = turns * run.dy;
    // With period 4 and dx 1, generation 10 is kept generation 2 moved by 2.
    return static_cast<size_t>(g % run.period);
  }
  // After a death this is the empty generation; otherwise g must not pass the last one kept.
  return static_cast<size_t>(g < run.kept ? g : run.kept - 1);
}

}  // namespace

CellBox loneRunBox(const LoneRun& run, int64_t g) {
  int64_t dx = 0;
  int64_t dy = 0;
  CellBox box = run.boxes[keptGeneration(run, g, &dx, &dy)];
  if (box.left > box.right) return box;
  return {box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
}

// The view points into run.runs, so it holds only while that vector is unchanged; the caller adds
// the shift.
LoneGeneration loneRunGeneration(const LoneRun& run, int64_t g) {
  LoneGeneration view;
  size_t k = keptGeneration(run, g, &view.dx, &view.dy);
  view.begin = run.runs.data() + run.starts[k];
  view.end = run.runs.data() + run.starts[k + 1];
  return view;
}

void appendLoneGeneration(const LoneRun& run, int64_t g, std::vector<CellRun>* out) {
  int64_t dx = 0;
  int64_t dy = 0;
  size_t k = keptGeneration(run, g, &dx, &dy);
  appendShifted(run.runs, run.starts[k], run.starts[k + 1], dx, dy, out);
}

}  // namespace cyclomat
