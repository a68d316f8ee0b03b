// Run clusters: near pairs of runs found row by row, joined by union-find.
#include "plane/run_clusters.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace cyclomat {

namespace {

using Run = CellRun;

// Calls link(i, j) for the runs i, j that hold two cells at Chebyshev
// distance `reach` or less (enough of them to connect every such pair: runs
// of one row only with their neighbours in it). The runs are sorted by (y, x0) and
// do not touch within a row, so that x1 grows with x0 in a row.
template <typename Link>
void forEachNearPair(const std::vector<Run>& runs, int64_t reach, Link link) {
  struct RowSpan {
    int64_t y;
    size_t begin;
    size_t end;
  };
  RowSpan recent[2] = {{0, 0, 0}, {0, 0, 0}};  // the two rows before, if near enough
  for (size_t begin = 0; begin < runs.size();) {
    size_t end = begin;
    while (end < runs.size() && runs[end].y == runs[begin].y) ++end;
    const int64_t y = runs[begin].y;
    for (size_t i = begin + 1; i < end; ++i) {
      if (runs[i].x0 - runs[i - 1].x1 <= reach) link(i - 1, i);
    }
    for (const RowSpan& above : recent) {
      if (above.begin == above.end || y - above.y > reach) continue;
      size_t j = above.begin;
      for (size_t i = begin; i < end; ++i) {
        while (j < above.end && runs[j].x1 < runs[i].x0 - reach) ++j;
        for (size_t k = j; k < above.end && runs[k].x0 <= runs[i].x1 + reach; ++k) link(k, i);
      }
    }
    recent[0] = recent[1];
    recent[1] = {y, begin, end};
    begin = end;
  }
}

}  // namespace

int findRoot(std::vector<int>* parent, int i) {
  while ((*parent)[i] != i) {
    (*parent)[i] = (*parent)[(*parent)[i]];
    i = (*parent)[i];
  }
  return i;
}

void joinSets(std::vector<int>* parent, int a, int b) {
  const int ra = findRoot(parent, a);
  const int rb = findRoot(parent, b);
  if (ra != rb) (*parent)[std::max(ra, rb)] = std::min(ra, rb);
}

std::vector<int> labelRuns(const std::vector<Run>& runs, int64_t reach, int* count) {
  std::vector<int> parent(runs.size());
  std::iota(parent.begin(), parent.end(), 0);
  forEachNearPair(runs, reach,
                  [&parent](size_t a, size_t b) { joinSets(&parent, static_cast<int>(a), static_cast<int>(b)); });
  std::vector<int> labels(runs.size());
  *count = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    int root = findRoot(&parent, static_cast<int>(i));
    labels[i] = root == static_cast<int>(i) ? (*count)++ : labels[root];
  }
  return labels;
}

}  // namespace cyclomat
