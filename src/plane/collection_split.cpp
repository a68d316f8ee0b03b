// Collection split: the collection's sparse run and envelope, components of
// runs of cells, and the refinement that lets clusters stand alone.
#include "plane/collection_split.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <system_error>
#include <thread>
#include <utility>

#include "plane/sparse_life.h"
#include "plane/thread_loans.h"
#include "engine/generation_store.h"

namespace cyclomat {

namespace {

// Cells x0 ... x1 of row y.
struct Run {
  int64_t y;
  int64_t x0;
  int64_t x1;
};

bool runBefore(const Run& a, const Run& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; }

// A rectangle of cells, inclusive.
struct Box {
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
};

void addToBox(Box* box, const Run& run) {
  box->left = std::min(box->left, run.x0);
  box->right = std::max(box->right, run.x1);
  box->top = std::min(box->top, run.y);
  box->bottom = std::max(box->bottom, run.y);
}

constexpr Box kNoBox = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};

// The runs of rows sorted by (y, x), each (y, x) once; runs that meet across
// a word edge are one run.
std::vector<Run> runsOfRows(const std::vector<SparseRow>& rows) {
  std::vector<Run> runs;
  for (const SparseRow& row : rows) {
    uint64_t bits = row.bits;
    while (bits != 0) {
      int start = __builtin_ctzll(bits);
      uint64_t rest = ~(bits >> start);
      int length = rest == 0 ? 64 - start : __builtin_ctzll(rest);
      int64_t x0 = row.x + start;
      int64_t x1 = x0 + length - 1;
      if (!runs.empty() && runs.back().y == row.y && runs.back().x1 + 1 == x0) {
        runs.back().x1 = x1;
      } else {
        runs.push_back({row.y, x0, x1});
      }
      bits = start + length >= 64 ? 0 : bits & ~((~0ULL >> (64 - start - length)));
    }
  }
  return runs;
}

// The runs of cells in reading order, each once; firsts[i] is the index of
// the first cell of run i.
std::vector<Run> runsOfCells(const std::vector<CellPosition>& cells, std::vector<size_t>* firsts) {
  std::vector<Run> runs;
  firsts->clear();
  for (size_t i = 0; i < cells.size(); ++i) {
    const CellPosition& c = cells[i];
    if (!runs.empty() && runs.back().y == c.y && runs.back().x1 + 1 == c.x) {
      runs.back().x1 = c.x;
    } else {
      runs.push_back({c.y, c.x, c.x});
      firsts->push_back(i);
    }
  }
  return runs;
}

// Calls link(i, j) for the runs i, j that hold two cells at Chebyshev
// distance 2 or less (enough of them to connect every such pair: runs of one
// row only with their neighbours in it). The runs are sorted by (y, x0) and
// do not touch within a row, so that x1 grows with x0 in a row.
template <typename Link>
void forEachNearPair(const std::vector<Run>& runs, Link link) {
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
      if (runs[i].x0 - runs[i - 1].x1 <= 2) link(i - 1, i);
    }
    for (const RowSpan& above : recent) {
      if (above.begin == above.end || y - above.y > 2) continue;
      size_t j = above.begin;
      for (size_t i = begin; i < end; ++i) {
        while (j < above.end && runs[j].x1 < runs[i].x0 - 2) ++j;
        for (size_t k = j; k < above.end && runs[k].x0 <= runs[i].x1 + 2; ++k) link(k, i);
      }
    }
    recent[0] = recent[1];
    recent[1] = {y, begin, end};
    begin = end;
  }
}

int findRoot(std::vector<int>* parent, int i) {
  while ((*parent)[i] != i) {
    (*parent)[i] = (*parent)[(*parent)[i]];
    i = (*parent)[i];
  }
  return i;
}

// Labels 0, 1, ... for the components of the runs, numbered in run order.
std::vector<int> labelRuns(const std::vector<Run>& runs, int* count) {
  std::vector<int> parent(runs.size());
  std::iota(parent.begin(), parent.end(), 0);
  forEachNearPair(runs, [&parent](size_t a, size_t b) {
    int ra = findRoot(&parent, static_cast<int>(a));
    int rb = findRoot(&parent, static_cast<int>(b));
    if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
  });
  std::vector<int> labels(runs.size());
  *count = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    int root = findRoot(&parent, static_cast<int>(i));
    labels[i] = root == static_cast<int>(i) ? (*count)++ : labels[root];
  }
  return labels;
}

// True when some cell of `a` lies within Chebyshev distance 2 of some cell
// of `b`; both are sorted and do not touch within a row.
bool runsNear(const std::vector<Run>& a, const std::vector<Run>& b) {
  for (const Run& run : a) {
    for (int64_t y = run.y - 2; y <= run.y + 2; ++y) {
      // The first run of b in row y that ends at run.x0 - 2 or later.
      auto first = std::lower_bound(b.begin(), b.end(), Run{y, run.x0 - 2, 0},
                                    [](const Run& r, const Run& key) {
                                      return r.y != key.y ? r.y < key.y : r.x1 < key.x0;
                                    });
      if (first != b.end() && first->y == y && first->x0 <= run.x1 + 2) return true;
    }
  }
  return false;
}

void addCells(SparseWorld* world, const std::vector<CellPosition>& cells) {
  for (const CellPosition& c : cells) addSparseCell(world, c.x, c.y);
}

// The cells of `runs` as tile images, for a limited world.
std::vector<TileImage> imageOfRuns(const std::vector<Run>& runs) {
  std::vector<SparseRow> rows;
  for (const Run& run : runs) {
    for (int64_t word = run.x0 >> 6; word <= run.x1 >> 6; ++word) {
      int64_t x = word * kTileSize;
      int from = static_cast<int>(std::max(run.x0, x) - x);
      int to = static_cast<int>(std::min(run.x1, x + kTileSize - 1) - x);
      uint64_t bits = (to == 63 ? ~0ULL : (1ULL << (to + 1)) - 1) & ~((1ULL << from) - 1);
      rows.push_back({run.y, x, bits});
    }
  }
  std::vector<TileImage> image;
  imageOfRows(rows, &image);
  return image;
}

// One cluster run alone: its period (0 when none, or when it leaves the
// cells it may hold) and the envelope of its cycle.
struct ClusterCycle {
  int period;
  std::vector<Run> envelope;
  Box envelopeBox;
};

ClusterCycle runCluster(const std::vector<CellPosition>& cells, const SparseRule& rule,
                        const std::vector<TileImage>& allowed) {
  ClusterCycle cycle = {0, {}, kNoBox};
  SparseWorld world;
  initSparseWorld(&world, rule, kKeepEnvelope | kKeepHash);
  addCells(&world, cells);
  limitSparseWorld(&world, &allowed);
  startSparseRun(&world);
  const uint64_t startHash = sparseWorldHash(world);
  std::vector<TileImage> start;
  sparseWorldImage(world, &start);
  for (int g = 1; g <= kMaxGenerations && cycle.period == 0; ++g) {
    stepSparseWorld(&world);
    if (world.escaped || world.index.empty()) return cycle;
    if (sparseWorldHash(world) == startHash && sparseWorldMatches(world, start)) cycle.period = g;
  }
  if (cycle.period == 0) return cycle;
  flushSparseEnvelope(&world);
  cycle.envelope = runsOfRows(world.envelope);
  for (const Run& run : cycle.envelope) addToBox(&cycle.envelopeBox, run);
  return cycle;
}

// Generations 0 ... period - 1 of a cluster alone.
std::vector<std::vector<TileImage>> phasesOf(const std::vector<CellPosition>& cells, int period,
                                             const SparseRule& rule) {
  std::vector<std::vector<TileImage>> phases(period);
  SparseWorld world;
  initSparseWorld(&world, rule, 0);
  addCells(&world, cells);
  startSparseRun(&world);
  for (int g = 0; g < period; ++g) {
    if (g > 0) stepSparseWorld(&world);
    sparseWorldImage(world, &phases[g]);
  }
  return phases;
}

bool boxesNear(const Box& a, const Box& b) {
  return a.left <= b.right + 2 && b.left <= a.right + 2 && a.top <= b.bottom + 2 && b.top <= a.bottom + 2;
}

// The cells of both images, tile by tile; both sorted by key.
void overlayImages(const std::vector<TileImage>& a, const std::vector<TileImage>& b, std::vector<TileImage>* both) {
  both->clear();
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].key < b[j].key)) {
      both->push_back(a[i++]);
    } else if (i == a.size() || b[j].key < a[i].key) {
      both->push_back(b[j++]);
    } else {
      both->push_back(a[i]);
      for (int r = 0; r < kTileSize; ++r) both->back().rows[r] |= b[j].rows[r];
      ++i;
      ++j;
    }
  }
}

// True when clusters a and b, run together over the lcm of their periods,
// give in every generation exactly their two runs laid over each other.
bool runTogetherAsOverlay(const std::vector<CellPosition>& a, int periodA, const std::vector<CellPosition>& b,
                          int periodB, const SparseRule& rule, const std::vector<TileImage>& allowed) {
  std::vector<std::vector<TileImage>> phasesA = phasesOf(a, periodA, rule);
  std::vector<std::vector<TileImage>> phasesB = phasesOf(b, periodB, rule);
  const int64_t joint = static_cast<int64_t>(periodA) / std::gcd(periodA, periodB) * periodB;
  SparseWorld world;
  initSparseWorld(&world, rule, 0);
  addCells(&world, a);
  addCells(&world, b);
  limitSparseWorld(&world, &allowed);
  std::vector<TileImage> expected;
  for (int64_t g = 1; g <= joint; ++g) {
    stepSparseWorld(&world);
    overlayImages(phasesA[g % periodA], phasesB[g % periodB], &expected);
    if (world.escaped || !sparseWorldMatches(world, expected)) return false;
  }
  return true;
}

// True when the clusters of one object are records of their own; `allowed`
// holds the object's envelope in the collection's run.
bool clustersStandAlone(const std::vector<std::vector<CellPosition>>& clusters, const SparseRule& rule,
                        const std::vector<TileImage>& allowed) {
  std::vector<ClusterCycle> cycles;
  for (const auto& cluster : clusters) {
    cycles.push_back(runCluster(cluster, rule, allowed));
    if (cycles.back().period == 0) return false;
  }
  for (size_t i = 0; i < clusters.size(); ++i) {
    for (size_t j = i + 1; j < clusters.size(); ++j) {
      if (!boxesNear(cycles[i].envelopeBox, cycles[j].envelopeBox)) continue;
      if (!runsNear(cycles[i].envelope, cycles[j].envelope)) continue;
      if (!runTogetherAsOverlay(clusters[i], cycles[i].period, clusters[j], cycles[j].period, rule, allowed)) {
        return false;
      }
    }
  }
  return true;
}

CollectionObject objectOfCells(std::vector<CellPosition> cells) {
  CollectionObject object;
  int left = cells[0].x;
  int right = cells[0].x;
  for (const CellPosition& c : cells) {
    left = std::min(left, c.x);
    right = std::max(right, c.x);
  }
  object.x = left;
  object.y = cells.front().y;
  object.width = right - left + 1;
  object.height = cells.back().y - cells.front().y + 1;
  object.cells = std::move(cells);
  return object;
}

// The envelope of the whole collection's run, as runs.
std::vector<Run> collectionEnvelope(const std::vector<CellPosition>& cells, const SparseRule& rule, int threads) {
  SparseWorld world;
  initSparseWorld(&world, rule, kKeepEnvelope);
  setSparseThreads(&world, threads);
  addCells(&world, cells);
  for (int g = 1; g <= kMaxGenerations && !world.index.empty(); ++g) stepSparseWorld(&world);
  flushSparseEnvelope(&world);
  return runsOfRows(world.envelope);
}

// Calls work(k) for k = 0 ... count - 1 on up to `threads` threads, the
// calling one and those the lender grants.
template <typename Work>
void shareOut(size_t count, int threads, Work work) {
  std::atomic<size_t> next{0};
  auto run = [&]() {
    for (size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) work(k);
  };
  int helperCount = borrowThreads(static_cast<int>(std::min(static_cast<size_t>(threads), count)) - 1);
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<size_t>(std::max(helperCount, 0)));
  for (int t = 0; t < helperCount; ++t) {
    // Without another thread the ones there are do the same work.
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  for (std::thread& helper : helpers) helper.join();
  returnThreads(helperCount);
}

}  // namespace

std::vector<CollectionObject> splitCollection(const std::vector<CellPosition>& cells, SplitSummary* summary,
                                              int threads) {
  if (threads <= 0) threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  SplitSummary counts = {0, 0, 0, 0};
  std::vector<CollectionObject> objects;
  const SparseRule rule = sparseRuleOfTable();

  // Components of the envelope.
  std::vector<Run> envelope = collectionEnvelope(cells, rule, threads);
  int componentCount = 0;
  std::vector<int> component = labelRuns(envelope, &componentCount);
  // The envelope runs of each component, in order: the indices of those of
  // component c at componentStart[c] ... componentStart[c + 1] - 1.
  std::vector<size_t> componentStart(componentCount + 1, 0);
  for (int c : component) ++componentStart[c + 1];
  for (int c = 0; c < componentCount; ++c) componentStart[c + 1] += componentStart[c];
  std::vector<uint32_t> envelopeByComponent(envelope.size());
  {
    std::vector<size_t> fill(componentStart.begin(), componentStart.end() - 1);
    for (size_t i = 0; i < envelope.size(); ++i) envelopeByComponent[fill[component[i]]++] = static_cast<uint32_t>(i);
  }

  // Each run of generation-0 cells lies inside one envelope run; the objects
  // are numbered in reading order of their first cells.
  std::vector<size_t> firsts;
  std::vector<Run> cellRuns = runsOfCells(cells, &firsts);
  std::vector<int> objectOfComponent(componentCount, -1);
  std::vector<std::vector<size_t>> objectRuns;
  std::vector<int> componentOfObject;
  for (size_t i = 0; i < cellRuns.size(); ++i) {
    auto holder = std::upper_bound(envelope.begin(), envelope.end(), cellRuns[i], runBefore) - 1;
    int c = component[holder - envelope.begin()];
    if (objectOfComponent[c] < 0) {
      objectOfComponent[c] = static_cast<int>(objectRuns.size());
      objectRuns.emplace_back();
      componentOfObject.push_back(c);
    }
    objectRuns[objectOfComponent[c]].push_back(i);
  }
  counts.objects = static_cast<int>(objectRuns.size());

  // The clusters of each object.
  std::vector<std::vector<std::vector<CellPosition>>> clusters(objectRuns.size());
  std::vector<size_t> multiCluster;
  for (size_t o = 0; o < objectRuns.size(); ++o) {
    std::vector<Run> runs;
    for (size_t i : objectRuns[o]) runs.push_back(cellRuns[i]);
    int clusterCount = 0;
    std::vector<int> clusterOfRun = labelRuns(runs, &clusterCount);
    clusters[o].resize(clusterCount);
    for (size_t k = 0; k < runs.size(); ++k) {
      size_t first = firsts[objectRuns[o][k]];
      for (int64_t x = runs[k].x0; x <= runs[k].x1; ++x) {
        clusters[o][clusterOfRun[k]].push_back(cells[first + (x - runs[k].x0)]);
      }
    }
    if (clusterCount > 1) multiCluster.push_back(o);
  }
  counts.multiClusterObjects = static_cast<int>(multiCluster.size());

  // The refinement, object by object, on all threads.
  std::vector<char> standAlone(objectRuns.size(), 0);
  shareOut(multiCluster.size(), threads, [&](size_t k) {
    size_t o = multiCluster[k];
    int c = componentOfObject[o];
    std::vector<Run> objectEnvelope;
    for (size_t e = componentStart[c]; e < componentStart[c + 1]; ++e) {
      objectEnvelope.push_back(envelope[envelopeByComponent[e]]);
    }
    standAlone[o] = clustersStandAlone(clusters[o], rule, imageOfRuns(objectEnvelope));
  });

  for (size_t o = 0; o < objectRuns.size(); ++o) {
    if (standAlone[o]) {
      ++counts.refinedObjects;
      counts.refinedRecords += static_cast<int>(clusters[o].size());
      for (auto& cluster : clusters[o]) objects.push_back(objectOfCells(std::move(cluster)));
      continue;
    }
    std::vector<CellPosition> whole;
    for (auto& cluster : clusters[o]) whole.insert(whole.end(), cluster.begin(), cluster.end());
    std::sort(whole.begin(), whole.end(),
              [](const CellPosition& a, const CellPosition& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    objects.push_back(objectOfCells(std::move(whole)));
    std::vector<std::vector<CellPosition>>().swap(clusters[o]);
  }

  std::sort(objects.begin(), objects.end(), [](const CollectionObject& a, const CollectionObject& b) {
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    const CellPosition& ca = a.cells.front();
    const CellPosition& cb = b.cells.front();
    return ca.y != cb.y ? ca.y < cb.y : ca.x < cb.x;
  });
  if (summary != nullptr) *summary = counts;
  return objects;
}

}  // namespace cyclomat
