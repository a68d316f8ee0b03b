// Fuzz target of the census's collection reading and split: arbitrary bytes
// as a collection file, read sparsely and split into objects, whose cells must
// be the file's cells, each once, inside their object's box, and whose order
// must be that of their boxes' top rows, then left columns.
//
// The split runs kHorizon generations, not the census's default 1200, as
// `--generations` would bound it: the envelope's run and the lone runs stop
// there, so the periods found, and with them the joint runs of two
// oscillators (the lcm of their periods), stay short, and the parting still
// doubles its first bound (32) once. Collections of more than kMaxCells
// cells are left out, since a lone run costs about as much as its cells and
// each group of an object parted has one, and so are those spread wider than
// twice the horizon and a margin (maxSpread): at one cell a generation, two
// pieces further apart can never meet within the horizon, which a narrower
// spread tests as well (the places themselves are not bounded), and a wide
// box cost more than its cells (at a spread of 400 a worker ran some 270
// inputs a second under the sanitizers, at 160 some 380).
// CYCLOMAT_FUZZ_HORIZON and CYCLOMAT_FUZZ_MAX_CELLS set other bounds.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "pattern/rule_table.h"
#include "plane/collection_file.h"
#include "plane/collection_split.h"

namespace {

constexpr size_t kMaxCells = 100;
constexpr long kSpreadMargin = 32;
constexpr int kHorizon = 64;
// Collections that may hold more cells than this are left out before they
// are read: a run count of a few bytes ("299999899o") makes the reader lay
// out up to a 64th of the machine's memory in cells before it gives up,
// past the fuzzer's memory limit (the census then reports the file as out
// of memory).
constexpr long kMostReadCells = 1L << 22;

std::string gFile;
int gHorizon = kHorizon;
size_t gMaxCells = kMaxCells;

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "cyclomat fuzz: %s\n", what);
  abort();
}

using Cell = std::pair<int, int>;  // (y, x)

// At least the cells that the reader can lay out from the text: each run
// it lays out has its count written there, or is one cell of one byte.
long mostCellsOf(const uint8_t* data, size_t size) {
  long total = static_cast<long>(size);
  long count = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] >= '0' && data[i] <= '9') {
      count = std::min(count * 10 + (data[i] - '0'), kMostReadCells + 1);
      continue;
    }
    total = std::min(total + count, kMostReadCells + 1);
    count = 0;
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The reader's messages go nowhere.
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
  const char* base = getenv("CYCLOMAT_FUZZ_SCRATCH");
  std::string name = std::string(base != nullptr ? base : "/dev/shm") + "/cyclomat-split-XXXXXX";
  int fd = mkstemp(&name[0]);
  if (fd < 0) fail("cannot make a scratch file");
  close(fd);
  gFile = name;
  atexit([] { unlink(gFile.c_str()); });
  const char* horizon = getenv("CYCLOMAT_FUZZ_HORIZON");
  if (horizon != nullptr) gHorizon = std::min(std::max(atoi(horizon), 1), cyclomat::kMaxGenerations);
  const char* maxCells = getenv("CYCLOMAT_FUZZ_MAX_CELLS");
  if (maxCells != nullptr) gMaxCells = static_cast<size_t>(std::max(atol(maxCells), 1L));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (mostCellsOf(data, size) > kMostReadCells) return -1;
  FILE* file = fopen(gFile.c_str(), "wb");
  if (file == nullptr || fwrite(data, 1, size, file) != size || fclose(file) != 0) fail("cannot write the file");
  std::vector<cyclomat::CellPosition> cells;
  if (cyclomat::readCollectionFile(gFile.c_str(), &cells) == 0) return 0;
  if (cyclomat::gRuleTable.entries[0] != 0 || cells.empty() || cells.size() > gMaxCells) return -1;
  std::vector<Cell> read;
  for (const cyclomat::CellPosition& c : cells) read.push_back({c.y, c.x});
  auto rows = std::minmax_element(read.begin(), read.end());
  auto columns = std::minmax_element(read.begin(), read.end(),
                                     [](const Cell& a, const Cell& b) { return a.second < b.second; });
  const long maxSpread = 2L * gHorizon + kSpreadMargin;  // largest side of the cells' box
  if (static_cast<long>(rows.second->first) - rows.first->first > maxSpread ||
      static_cast<long>(columns.second->second) - columns.first->second > maxSpread) {
    return -1;
  }
  std::sort(read.begin(), read.end());
  if (std::adjacent_find(read.begin(), read.end()) != read.end()) fail("the reader gave a cell twice");

  cyclomat::SplitSummary summary = {};
  std::vector<cyclomat::CollectionObject> objects = cyclomat::splitCollection(cells, &summary, 1, gHorizon);
  std::vector<Cell> split;
  for (size_t i = 0; i < objects.size(); ++i) {
    const cyclomat::CollectionObject& o = objects[i];
    if (o.cells.empty()) fail("an object without cells");
    int minX = o.cells[0].x, maxX = o.cells[0].x, minY = o.cells[0].y, maxY = o.cells[0].y;
    for (const cyclomat::CellPosition& c : o.cells) {
      minX = std::min(minX, c.x);
      maxX = std::max(maxX, c.x);
      minY = std::min(minY, c.y);
      maxY = std::max(maxY, c.y);
      split.push_back({c.y, c.x});
    }
    if (o.x != minX || o.y != minY || o.width != maxX - minX + 1 || o.height != maxY - minY + 1) {
      fail("an object's box is not that of its cells");
    }
    if (i > 0 && std::make_pair(objects[i - 1].y, objects[i - 1].x) > std::make_pair(o.y, o.x)) {
      fail("objects out of order");
    }
  }
  std::sort(split.begin(), split.end());
  if (split != read) fail("the objects' cells are not the file's cells, each once");
  if (summary.objects - summary.refinedObjects + summary.refinedRecords - summary.joinedRecords !=
      static_cast<int>(objects.size())) {
    fail("the summary does not count the objects");
  }
  return 0;
}
