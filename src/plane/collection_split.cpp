// Collection split: the collection's sparse run and envelope, components of
// runs of cells, and the parting of objects that hold several clusters.
#include "plane/collection_split.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "plane/body_sparks.h"
#include "plane/cell_runs.h"
#include "plane/object_parting.h"
#include "plane/run_clusters.h"
#include "plane/sparse_life.h"
#include "engine/thread_loans.h"

namespace cyclomat {

namespace {

using Run = CellRun;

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

void addCells(SparseWorld* world, const std::vector<CellPosition>& cells) {
  for (const CellPosition& c : cells) addSparseCell(world, c.x, c.y);
}

CollectionObject objectOfCells(std::vector<CellPosition> cells, PartingEnd parting) {
  CollectionObject object;
  object.parting = parting;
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
std::vector<Run> collectionEnvelope(const std::vector<CellPosition>& cells, const SparseRule& rule, int horizon,
                                    int threads) {
  SparseWorld world;
  initSparseWorld(&world, rule, kKeepEnvelope);
  setSparseThreads(&world, threads);
  addCells(&world, cells);
  for (int g = 1; g <= horizon && !world.index.empty(); ++g) stepSparseWorld(&world);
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

bool cellBefore(const CellPosition& a, const CellPosition& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

// The runs that one object's parting may keep: half of what the process may
// take (its data limit), but never more than half of the least share a
// census worker has by default (1 GiB), so that what is parted depends
// neither on -j, nor on the threads, nor on the machine, only on a smaller
// --memory. Objects parted side by side that together outgrow the worker's
// memory end as its out-of-memory.
constexpr int64_t kMostKeptBytes = int64_t{1} << 29;

int64_t keptRunsMost() {
  int64_t bytes = kMostKeptBytes;
  rlimit limit;
  if (getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    bytes = std::min(bytes, static_cast<int64_t>(limit.rlim_cur / 2));
  }
  return bytes / static_cast<int64_t>(sizeof(CellRun));
}

// Of `items` (cells in reading order), those without a cycle that make
// dying items again, moved by their displacement (body_sparks.h): for each
// such body, the dying items it takes in. A dying item two bodies make
// again goes to the first.
using BodiesAndSparks = std::vector<std::pair<size_t, std::vector<size_t>>>;

BodiesAndSparks bodiesAndSparks(const SparseRule& rule, int horizon, int threads,
                                const std::vector<std::vector<CellPosition>>& items) {
  BodiesAndSparks taking;
  if (items.size() < 2) return taking;
  std::vector<AloneFate> fates(items.size());
  shareOut(items.size(), threads, [&](size_t k) { fates[k] = fateAlone(items[k], rule, horizon); });
  DyingGroups dying;
  std::vector<size_t> dyingItem;
  std::vector<size_t> bodies;
  for (size_t k = 0; k < items.size(); ++k) {
    if (fates[k].dies) {
      addDyingGroup(items[k], fates[k].deadAt, &dying);
      dyingItem.push_back(k);
    } else if (fates[k].cycle.period == 0) {
      bodies.push_back(k);
    }
  }
  if (dyingItem.empty() || bodies.empty()) return taking;
  std::vector<std::vector<int>> found(bodies.size());
  std::vector<char> remakes(bodies.size(), 0);
  shareOut(bodies.size(), threads, [&](size_t k) {
    remakes[k] = findRemadeGroups(items[bodies[k]], rule, horizon, dying, &found[k]);
  });
  std::vector<char> taken(dyingItem.size(), 0);
  for (size_t k = 0; k < bodies.size(); ++k) {
    if (!remakes[k]) continue;
    bool free = true;
    for (int spark : found[k]) free = free && !taken[static_cast<size_t>(spark)];
    if (!free) continue;
    taking.push_back({bodies[k], {}});
    for (int spark : found[k]) {
      taken[static_cast<size_t>(spark)] = 1;
      taking.back().second.push_back(dyingItem[static_cast<size_t>(spark)]);
    }
  }
  return taking;
}

// A record without a cycle that makes dying records again takes them in
// (bodiesAndSparks): a ship or an oscillator whose drawn phase holds sparks
// that it leaves behind is one record, with every cell it has in the file.
// Records taken in are left empty; returns how many.
int joinBodiesAndSparks(const SparseRule& rule, int horizon, int threads,
                        std::vector<std::vector<CellPosition>>* records) {
  int joined = 0;
  for (const auto& [body, sparks] : bodiesAndSparks(rule, horizon, threads, *records)) {
    std::vector<CellPosition>& into = (*records)[body];
    for (size_t spark : sparks) {
      ++joined;
      std::vector<CellPosition>& cells = (*records)[spark];
      into.insert(into.end(), cells.begin(), cells.end());
      std::vector<CellPosition>().swap(cells);
    }
    std::sort(into.begin(), into.end(), cellBefore);
  }
  return joined;
}

// The same for the envelope's objects before they are parted: an object of
// several clusters without a cycle takes in the dying objects it makes
// again, as their clusters, so that its parting sees the cycle the whole
// has and takes it not apart (a ship whose spark is drawn far behind it).
// Objects taken in are left without clusters; returns how many.
int joinObjectsAndSparks(const SparseRule& rule, int horizon, int threads,
                         std::vector<std::vector<std::vector<CellPosition>>>* clusters) {
  bool anyBody = false;
  for (const auto& object : *clusters) anyBody = anyBody || object.size() > 1;
  if (!anyBody) return 0;
  int joined = 0;
  std::vector<std::vector<CellPosition>> wholes(clusters->size());
  for (size_t o = 0; o < clusters->size(); ++o) {
    for (const auto& cluster : (*clusters)[o]) wholes[o].insert(wholes[o].end(), cluster.begin(), cluster.end());
    std::sort(wholes[o].begin(), wholes[o].end(), cellBefore);
  }
  for (const auto& [body, sparks] : bodiesAndSparks(rule, horizon, threads, wholes)) {
    if ((*clusters)[body].size() < 2) continue;
    for (size_t spark : sparks) {
      auto& from = (*clusters)[spark];
      for (auto& cluster : from) (*clusters)[body].push_back(std::move(cluster));
      from.clear();
      ++joined;
    }
  }
  return joined;
}

}  // namespace

std::vector<CollectionObject> splitCollection(const std::vector<CellPosition>& cells, SplitSummary* summary,
                                              int threads, int horizon) {
  if (threads <= 0) threads = usableCores();
  SplitSummary counts = {0, 0, 0, 0, 0};
  std::vector<CollectionObject> objects;
  const SparseRule rule = sparseRuleOfTable();

  // Components of the envelope.
  std::vector<Run> envelope = collectionEnvelope(cells, rule, horizon, threads);
  int componentCount = 0;
  std::vector<int> component = labelRuns(envelope, kClusterReach, &componentCount);

  // Each run of generation-0 cells lies inside one envelope run; the objects
  // are numbered in reading order of their first cells.
  std::vector<size_t> firsts;
  std::vector<Run> cellRuns = runsOfCells(cells, &firsts);
  std::vector<int> objectOfComponent(componentCount, -1);
  std::vector<std::vector<size_t>> objectRuns;
  for (size_t i = 0; i < cellRuns.size(); ++i) {
    auto holder = std::upper_bound(envelope.begin(), envelope.end(), cellRuns[i], runBefore) - 1;
    int c = component[holder - envelope.begin()];
    if (objectOfComponent[c] < 0) {
      objectOfComponent[c] = static_cast<int>(objectRuns.size());
      objectRuns.emplace_back();
    }
    objectRuns[objectOfComponent[c]].push_back(i);
  }
  counts.objects = static_cast<int>(objectRuns.size());

  // The clusters of each object: the cells that touch, diagonally included.
  std::vector<std::vector<std::vector<CellPosition>>> clusters(objectRuns.size());
  for (size_t o = 0; o < objectRuns.size(); ++o) {
    std::vector<Run> runs;
    for (size_t i : objectRuns[o]) runs.push_back(cellRuns[i]);
    int clusterCount = 0;
    std::vector<int> clusterOfRun = labelRuns(runs, 1, &clusterCount);
    clusters[o].resize(clusterCount);
    for (size_t k = 0; k < runs.size(); ++k) {
      size_t first = firsts[objectRuns[o][k]];
      for (int64_t x = runs[k].x0; x <= runs[k].x1; ++x) {
        clusters[o][clusterOfRun[k]].push_back(cells[first + (x - runs[k].x0)]);
      }
    }
  }
  std::vector<size_t> multiCluster;
  for (size_t o = 0; o < objectRuns.size(); ++o) {
    if (clusters[o].size() > 1) multiCluster.push_back(o);
  }
  counts.multiClusterObjects = static_cast<int>(multiCluster.size());
  const int objectsTakenIn = joinObjectsAndSparks(rule, horizon, threads, &clusters);
  multiCluster.clear();
  for (size_t o = 0; o < objectRuns.size(); ++o) {
    if (clusters[o].size() > 1) multiCluster.push_back(o);
  }

  // The parting, object by object, on all threads.
  std::vector<std::vector<std::vector<CellPosition>>> parts(objectRuns.size());
  std::vector<PartingEnd> ends(objectRuns.size(), PartingEnd::kOneGroup);
  const int64_t keptMost = keptRunsMost();
  shareOut(multiCluster.size(), threads, [&](size_t k) {
    size_t o = multiCluster[k];
    ends[o] = partObject(clusters[o], rule, horizon, keptMost, &parts[o]);
  });

  std::vector<std::vector<CellPosition>> records;
  std::vector<PartingEnd> recordEnds;
  for (size_t o = 0; o < objectRuns.size(); ++o) {
    if (clusters[o].empty()) continue;
    if (ends[o] == PartingEnd::kParted) {
      ++counts.refinedObjects;
      counts.refinedRecords += static_cast<int>(parts[o].size());
      for (auto& part : parts[o]) {
        records.push_back(std::move(part));
        recordEnds.push_back(PartingEnd::kParted);
      }
      continue;
    }
    std::vector<CellPosition> whole;
    for (auto& cluster : clusters[o]) whole.insert(whole.end(), cluster.begin(), cluster.end());
    std::sort(whole.begin(), whole.end(), cellBefore);
    records.push_back(std::move(whole));
    recordEnds.push_back(ends[o]);
    std::vector<std::vector<CellPosition>>().swap(clusters[o]);
  }
  counts.joinedRecords = objectsTakenIn + joinBodiesAndSparks(rule, horizon, threads, &records);
  for (size_t k = 0; k < records.size(); ++k) {
    if (!records[k].empty()) objects.push_back(objectOfCells(std::move(records[k]), recordEnds[k]));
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
