// Collection split: the collection's sparse run and envelope, components of
// runs of cells, and the parting of objects that hold several clusters.
#include "plane/collection_split.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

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

// A record without a cycle that makes dying records again, moved by its
// displacement (body_sparks.h), takes them in: a ship or an oscillator whose
// drawn phase holds sparks that it leaves behind is one record, with every
// cell it has in the file. Records taken in are left empty; returns how many.
int joinBodiesAndSparks(const SparseRule& rule, int horizon, int threads,
                        std::vector<std::vector<CellPosition>>* records) {
  if (records->size() < 2) return 0;
  std::vector<AloneFate> fates(records->size());
  shareOut(records->size(), threads, [&](size_t k) { fates[k] = fateAlone((*records)[k], rule, horizon); });
  DyingGroups dying;
  std::vector<size_t> dyingRecord;
  std::vector<size_t> bodies;
  for (size_t k = 0; k < records->size(); ++k) {
    if (fates[k].dies) {
      addDyingGroup((*records)[k], fates[k].deadAt, &dying);
      dyingRecord.push_back(k);
    } else if (!fates[k].cycles) {
      bodies.push_back(k);
    }
  }
  if (dyingRecord.empty() || bodies.empty()) return 0;
  std::vector<std::vector<int>> found(bodies.size());
  std::vector<char> remakes(bodies.size(), 0);
  shareOut(bodies.size(), threads, [&](size_t k) {
    remakes[k] = findRemadeGroups((*records)[bodies[k]], rule, horizon, dying, &found[k]);
  });
  // A spark two bodies make again goes to the first.
  int joined = 0;
  std::vector<char> taken(dyingRecord.size(), 0);
  for (size_t k = 0; k < bodies.size(); ++k) {
    if (!remakes[k]) continue;
    bool free = true;
    for (int spark : found[k]) free = free && !taken[static_cast<size_t>(spark)];
    if (!free) continue;
    std::vector<CellPosition>& body = (*records)[bodies[k]];
    for (int spark : found[k]) {
      taken[static_cast<size_t>(spark)] = 1;
      ++joined;
      std::vector<CellPosition>& cells = (*records)[dyingRecord[static_cast<size_t>(spark)]];
      body.insert(body.end(), cells.begin(), cells.end());
      std::vector<CellPosition>().swap(cells);
    }
    std::sort(body.begin(), body.end(), cellBefore);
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
  std::vector<size_t> multiCluster;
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
    if (clusterCount > 1) multiCluster.push_back(o);
  }
  counts.multiClusterObjects = static_cast<int>(multiCluster.size());

  // The parting, object by object, on all threads.
  std::vector<std::vector<std::vector<CellPosition>>> parts(objectRuns.size());
  std::vector<PartingEnd> ends(objectRuns.size(), PartingEnd::kOneGroup);
  shareOut(multiCluster.size(), threads, [&](size_t k) {
    size_t o = multiCluster[k];
    ends[o] = partObject(clusters[o], rule, horizon, &parts[o]);
  });

  std::vector<std::vector<CellPosition>> records;
  std::vector<PartingEnd> recordEnds;
  for (size_t o = 0; o < objectRuns.size(); ++o) {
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
  counts.joinedRecords = joinBodiesAndSparks(rule, horizon, threads, &records);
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
