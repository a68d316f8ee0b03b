// Cell runs: rows of the plane as runs, shifted copies, and the sorting and
// merging that makes an overlay of several lists one list.
#include "plane/cell_runs.h"

#include <algorithm>

namespace cyclomat {

namespace {

// Appends the runs of one row word of cells x ... x + 63 of row y.
void appendRunsOfWord(int64_t y, int64_t x, uint64_t bits, std::vector<CellRun>* runs) {
  while (bits != 0) {
    int start = __builtin_ctzll(bits);
    uint64_t rest = ~(bits >> start);
    int length = rest == 0 ? 64 - start : __builtin_ctzll(rest);
    int64_t x0 = x + start;
    int64_t x1 = x0 + length - 1;
    if (!runs->empty() && runs->back().y == y && runs->back().x1 + 1 == x0) {
      runs->back().x1 = x1;
    } else {
      runs->push_back({y, x0, x1});
    }
    bits = start + length >= 64 ? 0 : bits & ~((~0ULL >> (64 - start - length)));
  }
}

}  // namespace

std::vector<CellRun> runsOfRows(const std::vector<SparseRow>& rows) {
  std::vector<CellRun> runs;
  for (const SparseRow& row : rows) appendRunsOfWord(row.y, row.x, row.bits, &runs);
  return runs;
}

// The tiles in order of their row, then column, and each row of tiles read
// row by row: the runs come out sorted without sorting the rows.
void worldRuns(const SparseWorld& world, std::vector<TileImage>* tiles, std::vector<CellRun>* runs) {
  sparseWorldImage(world, tiles);
  auto column = [](uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key)); };
  auto row = [](uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key >> 32)); };
  std::sort(tiles->begin(), tiles->end(), [&](const TileImage& a, const TileImage& b) {
    return row(a.key) != row(b.key) ? row(a.key) < row(b.key) : column(a.key) < column(b.key);
  });
  runs->clear();
  for (size_t begin = 0; begin < tiles->size();) {
    size_t end = begin;
    while (end < tiles->size() && row((*tiles)[end].key) == row((*tiles)[begin].key)) ++end;
    const int64_t top = static_cast<int64_t>(row((*tiles)[begin].key)) * kTileSize;
    for (int r = 0; r < kTileSize; ++r) {
      for (size_t t = begin; t < end; ++t) {
        const TileImage& tile = (*tiles)[t];
        if (tile.rows[r] != 0) {
          appendRunsOfWord(top + r, static_cast<int64_t>(column(tile.key)) * kTileSize, tile.rows[r], runs);
        }
      }
    }
    begin = end;
  }
}

void appendShifted(const std::vector<CellRun>& runs, size_t begin, size_t end, int64_t dx, int64_t dy,
                   std::vector<CellRun>* out) {
  for (size_t i = begin; i < end; ++i) out->push_back({runs[i].y + dy, runs[i].x0 + dx, runs[i].x1 + dx});
}

bool sameUpToShift(const CellRun* a, size_t countA, const CellBox& boxA, const CellRun* b, size_t countB,
                   const CellBox& boxB) {
  if (countA != countB || countA == 0) return countA == countB;
  const int64_t dx = boxB.left - boxA.left;
  const int64_t dy = boxB.top - boxA.top;
  if (boxB.right - boxA.right != dx || boxB.bottom - boxA.bottom != dy) return false;
  for (size_t i = 0; i < countA; ++i) {
    if (a[i].y + dy != b[i].y || a[i].x0 + dx != b[i].x0 || a[i].x1 + dx != b[i].x1) return false;
  }
  return true;
}

void normaliseRuns(std::vector<CellRun>* runs) {
  std::sort(runs->begin(), runs->end(), runBefore);
  joinSortedRuns(runs);
}

void joinSortedRuns(std::vector<CellRun>* runs) {
  size_t out = 0;
  for (size_t i = 0; i < runs->size(); ++i) {
    const CellRun run = (*runs)[i];
    if (out > 0 && (*runs)[out - 1].y == run.y && (*runs)[out - 1].x1 + 1 >= run.x0) {
      (*runs)[out - 1].x1 = std::max((*runs)[out - 1].x1, run.x1);
    } else {
      (*runs)[out++] = run;
    }
  }
  runs->resize(out);
}

}  // namespace cyclomat
