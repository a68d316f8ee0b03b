// Split benchmark: times reading and splitting a collection file, makes a
// large generated collection, and reports the peak memory of reading alone
// and of reading and splitting.
//   split_bench time FILE [REPEATS [THREADS]]  best time of read and of split, and what the split
//                                        found (THREADS 0 or none: one per core)
//   split_bench make FILE CELLS SIDE SEED  writes a collection of about CELLS live cells
//                                        spread over a SIDE x SIDE rectangle
//   split_bench read FILE                reads only; prints the peak RSS
//   split_bench split FILE [THREADS]     reads and splits; prints the peak RSS
//   split_bench survey FILE...           splits each file on one thread (as the
//                                        census would: B0 rules left out) and
//                                        prints its time and records, then the total
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plane/collection_file.h"
#include "plane/collection_split.h"
#include "pattern/rule_table.h"

namespace {

using cyclomat::CellPosition;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peakRssKb() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

bool readOrSay(const char* file, std::vector<CellPosition>* cells) {
  if (cyclomat::readCollectionFile(file, cells) == 1) return true;
  fprintf(stderr, "could not read %s\n", file);
  return false;
}

int timeSplit(const char* file, int repeats, int threads) {
  double bestRead = 1e9;
  double bestSplit = 1e9;
  cyclomat::SplitSummary summary = {0, 0, 0, 0, 0};
  size_t cellCount = 0;
  size_t objectCount = 0;
  for (int i = 0; i < repeats; ++i) {
    std::vector<CellPosition> cells;
    Clock::time_point start = Clock::now();
    if (!readOrSay(file, &cells)) return 1;
    bestRead = std::min(bestRead, secondsSince(start));
    start = Clock::now();
    std::vector<cyclomat::CollectionObject> objects = cyclomat::splitCollection(cells, &summary, threads);
    bestSplit = std::min(bestSplit, secondsSince(start));
    cellCount = cells.size();
    objectCount = objects.size();
  }
  printf("%s\n", file);
  printf("  cells %zu, objects %zu: %d envelope components, %d with more than one cluster, "
         "%d of them split into %d\n",
         cellCount, objectCount, summary.objects, summary.multiClusterObjects, summary.refinedObjects,
         summary.refinedRecords);
  printf("  best of %d: read %.3f s, split %.3f s, read + split %.3f s\n", repeats, bestRead, bestSplit,
         bestRead + bestSplit);
  return 0;
}

// Still lifes and oscillators of periods 1, 2, 3 and 15, as rows of a
// picture: the kind of thing a collection holds.
const char* const kPalette[][18] = {
    {"**", "**", nullptr},                      // block
    {"***", nullptr},                           // blinker
    {".**.", "*..*", ".**.", nullptr},          // beehive
    {".***", "***.", nullptr},                  // toad
    {"**..", "**..", "..**", "..**", nullptr},  // beacon
    {"**.", "*.*", ".*.", nullptr},             // boat
    {".**.", "*..*", ".*.*", "..*.", nullptr},  // loaf
    {"..***...***..", ".............", "*....*.*....*", "*....*.*....*", "*....*.*....*", "..***...***..",
     ".............", "..***...***..", "*....*.*....*", "*....*.*....*", "*....*.*....*", ".............",
     "..***...***..", nullptr},                                                    // pulsar
    {"..*....*..", "**.****.**", "..*....*..", nullptr},                             // pentadecathlon
};

void writeRunLength(FILE* out, std::vector<CellPosition> cells, long side) {
  std::sort(cells.begin(), cells.end(),
            [](const CellPosition& a, const CellPosition& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  cells.erase(std::unique(cells.begin(), cells.end(),
                          [](const CellPosition& a, const CellPosition& b) { return a.x == b.x && a.y == b.y; }),
              cells.end());
  fprintf(out, "#C generated collection of %zu cells\n\nx = %ld, y = %ld, rule = B3/S23\n", cells.size(), side,
          side);
  std::string line;
  auto token = [&](long count, char tag) {
    char text[32];
    int length = count == 1 ? snprintf(text, sizeof text, "%c", tag) : snprintf(text, sizeof text, "%ld%c", count, tag);
    if (line.size() + static_cast<size_t>(length) > 70) {
      fprintf(out, "%s\n", line.c_str());
      line.clear();
    }
    line += text;
  };
  int row = 0;
  int column = 0;
  for (size_t i = 0; i < cells.size();) {
    if (cells[i].y > row) {
      token(cells[i].y - row, '$');
      row = cells[i].y;
      column = 0;
    }
    if (cells[i].x > column) token(cells[i].x - column, 'b');
    size_t j = i;
    while (j + 1 < cells.size() && cells[j + 1].y == row && cells[j + 1].x == cells[j].x + 1) ++j;
    token(static_cast<long>(j - i + 1), 'o');
    column = cells[j].x + 1;
    i = j + 1;
  }
  token(1, '!');
  fprintf(out, "%s\n", line.c_str());
}

int makeCollection(const char* file, long cellTarget, long side, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> place(0, side - 10);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kPalette / sizeof kPalette[0]) - 1);
  std::vector<CellPosition> cells;
  // Blocks in the corners fix the rectangle.
  const long corners[][2] = {{0, 0}, {side - 2, 0}, {0, side - 2}, {side - 2, side - 2}};
  for (const auto& corner : corners) {
    for (int d = 0; d < 4; ++d) {
      cells.push_back({static_cast<int>(corner[0] + d % 2), static_cast<int>(corner[1] + d / 2)});
    }
  }
  while (static_cast<long>(cells.size()) < cellTarget) {
    const char* const* rows = kPalette[pick(random)];
    long x = place(random);
    long y = place(random);
    for (int r = 0; rows[r] != nullptr; ++r) {
      for (int c = 0; rows[r][c] != '\0'; ++c) {
        if (rows[r][c] == '*') cells.push_back({static_cast<int>(x + c), static_cast<int>(y + r)});
      }
    }
  }
  FILE* out = fopen(file, "w");
  if (out == nullptr) {
    fprintf(stderr, "cannot write %s\n", file);
    return 1;
  }
  writeRunLength(out, cells, side);
  fclose(out);
  return 0;
}

int measureMemory(const char* file, bool split, int threads) {
  std::vector<CellPosition> cells;
  Clock::time_point start = Clock::now();
  if (!readOrSay(file, &cells)) return 1;
  double readSeconds = secondsSince(start);
  if (!split) {
    printf("read: %zu cells in %.3f s, peak RSS %.1f MB\n", cells.size(), readSeconds, static_cast<double>(peakRssKb()) / 1024.0);
    return 0;
  }
  start = Clock::now();
  cyclomat::SplitSummary summary;
  std::vector<cyclomat::CollectionObject> objects = cyclomat::splitCollection(cells, &summary, threads);
  printf("read + split: %zu cells, %zu objects (%d components, %d multi-cluster, %d split into %d), "
         "read %.3f s, split %.3f s, peak RSS %.1f MB\n",
         cells.size(), objects.size(), summary.objects, summary.multiClusterObjects, summary.refinedObjects,
         summary.refinedRecords, readSeconds, secondsSince(start), static_cast<double>(peakRssKb()) / 1024.0);
  return 0;
}

// The split of many files, one after another on one thread, as a census
// worker runs each: the time of each and the sum.
int surveySplits(int count, char** files) {
  double total = 0;
  size_t records = 0;
  for (int i = 0; i < count; ++i) {
    std::vector<CellPosition> cells;
    if (cyclomat::readCollectionFile(files[i], &cells) != 1 || cyclomat::gRuleTable.entries[0] != 0 ||
        cells.empty()) {
      continue;
    }
    cyclomat::SplitSummary summary = {0, 0, 0, 0, 0};
    Clock::time_point start = Clock::now();
    size_t objects = cyclomat::splitCollection(cells, &summary, 1).size();
    double seconds = secondsSince(start);
    printf("%.4f s  %zu records  %s\n", seconds, objects, files[i]);
    total += seconds;
    records += objects;
  }
  printf("total %.3f s, %zu records\n", total, records);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "time") == 0) {
    return timeSplit(argv[2], argc >= 4 ? atoi(argv[3]) : 5, argc >= 5 ? atoi(argv[4]) : 0);
  }
  if (argc == 6 && strcmp(argv[1], "make") == 0) {
    return makeCollection(argv[2], atol(argv[3]), atol(argv[4]), static_cast<unsigned>(atol(argv[5])));
  }
  if (argc == 3 && strcmp(argv[1], "read") == 0) return measureMemory(argv[2], false, 0);
  if ((argc == 3 || argc == 4) && strcmp(argv[1], "split") == 0) {
    return measureMemory(argv[2], true, argc == 4 ? atoi(argv[3]) : 0);
  }
  if (argc >= 3 && strcmp(argv[1], "survey") == 0) return surveySplits(argc - 2, argv + 2);
  fprintf(stderr,
          "usage: split_bench time FILE [REPEATS] | make FILE CELLS SIDE SEED | read FILE | split FILE [THREADS] | "
          "survey FILE...\n");
  return 2;
}
