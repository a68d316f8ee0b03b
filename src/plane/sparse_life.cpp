// Sparse life: the tile pool and map, the bit-parallel step of one tile and
// the bookkeeping of which tiles exist and which are stepped.
#include "plane/sparse_life.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "engine/map_terms.h"
#include "engine/thread_loans.h"
#include "engine/word_ops.h"
#include "engine/work_parts.h"
#include "pattern/rule_table.h"

namespace cyclomat {

namespace {

// The tile pool grows in blocks, the first small, each twice the one before
// up to kMostBlockTiles: most worlds the census and the split run hold a few
// tiles, and a block of a thousand (1.6 MB) for each of them cost more in
// the allocator, and in the pages it touched, than their steps.
constexpr int kFirstBlockTiles = 4;
constexpr int kMostBlockTiles = 1024;
constexpr int kLastRow = kTileSize - 1;

// Sides and corners in the order of SparseTile::neighbours; the opposite of
// d is (d + 4) % 8.
enum Side : int { kNorth, kNorthEast, kEast, kSouthEast, kSouth, kSouthWest, kWest, kNorthWest };
constexpr int kSideDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kSideDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

int opposite(int side) { return (side + 4) % 8; }

const uint64_t kDeadRows[kTileSize] = {};

uint64_t tileKey(int32_t tx, int32_t ty) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(ty)) << 32) | static_cast<uint32_t>(tx);
}

SparseTile& tileAt(const SparseWorld& world, int i) { return *world.tiles[i]; }

uint64_t mix(uint64_t x) {
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 29;
  return x;
}

uint64_t tileDigest(uint64_t key, const uint64_t* rows) {
  uint64_t sum = 0;
  for (int r = 0; r < kTileSize; ++r) sum += mix(rows[r] + static_cast<uint64_t>(r) * 0x9E3779B97F4A7C15ULL);
  return mix(sum ^ mix(key));
}

// The sides and corners that cells of a tile touch, from the OR of its rows
// and its first and last row.
uint8_t sidesOf(uint64_t any, uint64_t top, uint64_t bottom) {
  int sides = (top != 0) << kNorth | (bottom != 0) << kSouth | static_cast<int>(any & 1) << kWest |
              static_cast<int>(any >> 63) << kEast | static_cast<int>(top & 1) << kNorthWest |
              static_cast<int>(top >> 63) << kNorthEast | static_cast<int>(bottom & 1) << kSouthWest |
              static_cast<int>(bottom >> 63) << kSouthEast;
  return static_cast<uint8_t>(sides);
}

// Sets the bookkeeping of buffer b from its rows, `any` being their OR.
void noteRows(SparseTile& tile, int b, uint64_t any, bool keepHash) {
  const uint64_t* rows = tile.rows[b];
  tile.edges[b] = sidesOf(any, rows[0], rows[kLastRow]);
  tile.live[b] = any != 0;
  tile.hash[b] = keepHash && any != 0 ? tileDigest(tileKey(tile.tx, tile.ty), rows) : 0;
}

void noteBuffer(SparseTile& tile, int b, bool keepHash) {
  uint64_t any = 0;
  for (int r = 0; r < kTileSize; ++r) any |= tile.rows[b][r];
  noteRows(tile, b, any, keepHash);
}

// The cells a limited world may hold in tile `key`, or null for none.
const uint64_t* allowedRows(const SparseWorld& world, uint64_t key) {
  if (world.allowed == nullptr) return nullptr;
  auto found = std::lower_bound(world.allowed->begin(), world.allowed->end(), key,
                                [](const TileImage& a, uint64_t k) { return a.key < k; });
  return found != world.allowed->end() && found->key == key ? found->rows : nullptr;
}

int allocateTile(SparseWorld* world, int32_t tx, int32_t ty) {
  int i;
  if (!world->freeTiles.empty()) {
    i = world->freeTiles.back();
    world->freeTiles.pop_back();
  } else {
    if (world->tileCapacity == static_cast<int>(world->tiles.size())) {
      const int size = std::min(kFirstBlockTiles << std::min<size_t>(world->blocks.size(), 16), kMostBlockTiles);
      world->blocks.emplace_back(new SparseTile[size]);
      for (int k = 0; k < size; ++k) world->tiles.push_back(&world->blocks.back()[k]);
    }
    i = world->tileCapacity++;
  }
  SparseTile& tile = tileAt(*world, i);
  memset(&tile, 0, sizeof tile);
  tile.tx = tx;
  tile.ty = ty;
  tile.inUse = true;
  tile.allowed = allowedRows(*world, tileKey(tx, ty));
  world->index.emplace(tileKey(tx, ty), i);
  for (int d = 0; d < 8; ++d) {
    auto found = world->index.find(tileKey(tx + kSideDx[d], ty + kSideDy[d]));
    tile.neighbours[d] = found == world->index.end() ? -1 : found->second;
    if (found != world->index.end()) tileAt(*world, found->second).neighbours[opposite(d)] = i;
  }
  return i;
}

void flushTileEnvelope(SparseWorld* world, SparseTile& tile) {
  int64_t x = static_cast<int64_t>(tile.tx) * kTileSize;
  int64_t y = static_cast<int64_t>(tile.ty) * kTileSize;
  for (int r = 0; r < kTileSize; ++r) {
    if (tile.envelope[r] != 0) world->envelope.push_back({y + r, x, tile.envelope[r]});
    tile.envelope[r] = 0;
  }
}

void dropTile(SparseWorld* world, int i) {
  SparseTile& tile = tileAt(*world, i);
  if (world->gatherEnvelope) flushTileEnvelope(world, tile);
  for (int d = 0; d < 8; ++d) {
    if (tile.neighbours[d] >= 0) tileAt(*world, tile.neighbours[d]).neighbours[opposite(d)] = -1;
  }
  world->index.erase(tileKey(tile.tx, tile.ty));
  tile.inUse = false;
  world->freeTiles.push_back(i);
}

// Makes the tiles that the live cells of buffer b touch along a side or corner.
void ensureBorderTiles(SparseWorld* world, int i, int b) {
  uint8_t edges = tileAt(*world, i).edges[b];
  for (int d = 0; d < 8; ++d) {
    if ((edges >> d & 1) == 0 || tileAt(*world, i).neighbours[d] >= 0) continue;
    const SparseTile& tile = tileAt(*world, i);
    allocateTile(world, tile.tx + kSideDx[d], tile.ty + kSideDy[d]);
  }
}

// A tile may go when it is dead in both buffers and no neighbour's live cells
// touch it in either.
bool droppable(const SparseWorld& world, const SparseTile& tile) {
  if (tile.live[0] || tile.live[1]) return false;
  for (int d = 0; d < 8; ++d) {
    if (tile.neighbours[d] < 0) continue;
    const SparseTile& next = tileAt(world, tile.neighbours[d]);
    if (((next.edges[0] | next.edges[1]) >> opposite(d) & 1) != 0) return false;
  }
  return true;
}

// The rows around one tile in generation g: its own, those of the tiles west
// and east of it, and the last row of the three tiles above it and the first
// row of the three below it (west, centre, east).
struct TileSources {
  const uint64_t* own;
  const uint64_t* west;
  const uint64_t* east;
  uint64_t above[3];
  uint64_t below[3];
};

// Row k of the horizontal sums: the cells west and east of each cell, and the
// 2-bit count (ones, twos) of the three cells around it.
struct Horizontal {
  uint64_t lefts[kTileSize + 2];
  uint64_t rights[kTileSize + 2];
  uint64_t ones[kTileSize + 2];
  uint64_t twos[kTileSize + 2];
};

inline void sumAcross(Horizontal* h, int k, uint64_t c, uint64_t west, uint64_t east) {
  uint64_t l = (c << 1) | (west >> 63);
  uint64_t r = (c >> 1) | (east << 63);
  h->lefts[k] = l;
  h->rights[k] = r;
  h->ones[k] = l ^ c ^ r;
  h->twos[k] = (l & c) | (r & (l ^ c));
}

// What a step did to one tile: the OR of its rows' changes (and those of its
// first and last row), and the OR of its new rows.
struct TileChange {
  uint64_t differs;
  uint64_t differsTop;
  uint64_t differsBottom;
  uint64_t any;
};

// One step of one tile: `out` holds generation g - 1 and gets g + 1, which
// `envelope`, when given, gathers. Row k of the sums is row k - 1 of the tile
// (row 0 the row above it, row 65 the row below it).
// Invariant of the second loop: n3 n2 n1 n0 is the count of live neighbours
// of each cell of row r, as the sum of three counts of at most 3: the row
// above (a), the row below (b) and the cell's own two sides (c).
enum class TileForm { kLife, kSums, kMap };

template <TileForm kForm>
inline __attribute__((always_inline)) TileChange stepRows(const TileSources& in, const SparseRule& rule,
                                                          uint64_t* __restrict out,
                                                          uint64_t* __restrict envelope) {
  Horizontal h;
  for (int r = 0; r < kTileSize; ++r) sumAcross(&h, r + 1, in.own[r], in.west[r], in.east[r]);
  sumAcross(&h, 0, in.above[1], in.above[0], in.above[2]);
  sumAcross(&h, kTileSize + 1, in.below[1], in.below[0], in.below[2]);
  uint64_t next[kTileSize];
  // Under a map, the counts' bits, for the cells of each key.
  uint64_t counts[kForm == TileForm::kMap ? 4 : 1][kTileSize];
  for (int r = 0; r < kTileSize; ++r) {
    uint64_t a0 = h.ones[r], a1 = h.twos[r];
    uint64_t b0 = h.ones[r + 2], b1 = h.twos[r + 2];
    uint64_t c0 = h.lefts[r + 1] ^ h.rights[r + 1], c1 = h.lefts[r + 1] & h.rights[r + 1];
    uint64_t ab0 = a0 ^ b0;
    uint64_t n0 = ab0 ^ c0;
    uint64_t carry = (a0 & b0) | (ab0 & c0);
    uint64_t ab1 = a1 ^ b1, ck = c1 ^ carry;
    uint64_t n1 = ab1 ^ ck;
    // At most two of the three weight-4 carries meet, since the count is at most 8.
    uint64_t p = a1 & b1, q = c1 & carry, s = ab1 & ck;
    uint64_t n2 = p ^ q ^ s;
    uint64_t n3 = (p & q) | (s & (p ^ q));
    uint64_t alive = in.own[r];
    if (kForm == TileForm::kLife) {
      next[r] = n1 & ~n2 & ~n3 & (n0 | alive);
    } else {
      // A count of 8 has n0 clear, so entry 9 is never picked. The array
      // is set entry by entry: under the sanitizers a zeroing initialiser is
      // a checked memset for every row.
      uint64_t v[10];
      for (int n = 0; n < 9; ++n) v[n] = rule.birth[n] ^ (alive & (rule.birth[n] ^ rule.survival[n]));
      v[9] = 0;
      next[r] = pickBySum(v, n0, n1, n2, n3);
    }
    if (kForm == TileForm::kMap) {
      counts[0][r] = n0;
      counts[1][r] = n1;
      counts[2][r] = n2;
      counts[3][r] = n3;
    }
  }
  if (kForm == TileForm::kMap) {
    // The rows as they are, with the rows above and below the tile around them.
    uint64_t centre[kTileSize + 2];
    centre[0] = in.above[1];
    for (int r = 0; r < kTileSize; ++r) centre[r + 1] = in.own[r];
    centre[kTileSize + 1] = in.below[1];
    const uint64_t* bits[4] = {counts[0], counts[1], counts[2], counts[3]};
    applyMapTerms(rule.map, nullptr, false, in.own, bits, h.lefts, centre, h.rights, kTileSize, next);
  }
  TileChange change = {0, next[0] ^ out[0], next[kLastRow] ^ out[kLastRow], 0};
  for (int r = 0; r < kTileSize; ++r) {
    change.differs |= next[r] ^ out[r];
    change.any |= next[r];
    out[r] = next[r];
  }
  if (envelope != nullptr) {
    for (int r = 0; r < kTileSize; ++r) envelope[r] |= next[r];
  }
  return change;
}

CYCLOMAT_VECTOR_CLONES TileChange stepLifeRows(const TileSources& in, const SparseRule& rule, uint64_t* out,
                                               uint64_t* envelope) {
  return stepRows<TileForm::kLife>(in, rule, out, envelope);
}

CYCLOMAT_VECTOR_CLONES TileChange stepRuleRows(const TileSources& in, const SparseRule& rule, uint64_t* out,
                                               uint64_t* envelope) {
  return stepRows<TileForm::kSums>(in, rule, out, envelope);
}

CYCLOMAT_WIDE_VECTOR_CLONES TileChange stepMapRows(const TileSources& in, const SparseRule& rule, uint64_t* out,
                                              uint64_t* envelope) {
  return stepRows<TileForm::kMap>(in, rule, out, envelope);
}

// Steps tile i from buffer cur into buffer nxt; `first` when buffer nxt does
// not hold a real generation g - 1.
void stepTile(SparseWorld* world, int i, int cur, int nxt, bool first) {
  SparseTile& tile = tileAt(*world, i);
  const uint64_t* side[8];
  for (int d = 0; d < 8; ++d) {
    side[d] = tile.neighbours[d] >= 0 ? tileAt(*world, tile.neighbours[d]).rows[cur] : kDeadRows;
  }
  TileSources in = {tile.rows[cur],
                    side[kWest],
                    side[kEast],
                    {side[kNorthWest][kLastRow], side[kNorth][kLastRow], side[kNorthEast][kLastRow]},
                    {side[kSouthWest][0], side[kSouth][0], side[kSouthEast][0]}};
  uint64_t* out = tile.rows[nxt];
  uint64_t* envelope = world->gatherEnvelope ? tile.envelope : nullptr;
  const SparseRule& rule = world->rule;
  TileChange change = rule.life    ? stepLifeRows(in, rule, out, envelope)
                      : rule.byMap ? stepMapRows(in, rule, out, envelope)
                                   : stepRuleRows(in, rule, out, envelope);
  tile.changed = first || change.differs != 0;
  tile.changedSides = first ? 0xFF : sidesOf(change.differs, change.differsTop, change.differsBottom);
  if (tile.changed) noteRows(tile, nxt, change.any, world->keepHash);
  if (world->limited && tile.changed && tile.live[nxt]) {
    uint64_t outside = 0;
    for (int r = 0; r < kTileSize; ++r) outside |= out[r] & ~(tile.allowed != nullptr ? tile.allowed[r] : 0);
    if (outside != 0) world->escaped = true;
  }
}

}  // namespace

void startSparseRun(SparseWorld* world) {
  if (world->started) return;
  std::vector<int> tiles;
  for (const auto& entry : world->index) tiles.push_back(entry.second);
  for (int i : tiles) {
    SparseTile& tile = tileAt(*world, i);
    noteBuffer(tile, 0, world->keepHash);
    noteBuffer(tile, 1, world->keepHash);
    if (world->gatherEnvelope) memcpy(tile.envelope, tile.rows[0], sizeof tile.envelope);
  }
  for (int i : tiles) ensureBorderTiles(world, i, 0);
  for (const auto& entry : world->index) tileAt(*world, entry.second).queuedFor = 1;
  for (const auto& entry : world->index) world->dirtyList.push_back(entry.second);
  world->started = true;
}

SparseRule sparseRuleOfTable() {
  SparseRule rule = {};
  rule.byMap = gRuleMapActive;
  if (rule.byMap) {
    rule.map = gPreparedRuleMap;
    rule.configurations = gRuleMap;
  }
  // Under a map, the sums are those of its base rule.
  auto entry = [&](int s) { return rule.byMap ? rule.map.base[s] != 0 : gRuleTable.entries[s] != 0; };
  bool life = !rule.byMap;
  for (int n = 0; n < 9; ++n) {
    bool birth = entry(n);
    bool survival = entry(kSurvivalOffset + n);
    rule.birth[n] = birth ? ~0ULL : 0;
    rule.survival[n] = survival ? ~0ULL : 0;
    life = life && birth == (n == 3) && survival == (n == 2 || n == 3);
  }
  rule.life = life;
  return rule;
}

void initSparseWorld(SparseWorld* world, const SparseRule& rule, int keeps) {
  world->blocks.clear();
  world->tiles.clear();
  world->tileCapacity = 0;
  world->freeTiles.clear();
  world->index.clear();
  world->dirtyList.clear();
  world->steppedList.clear();
  world->stepLists.clear();
  world->rule = rule;
  world->generation = 0;
  world->started = false;
  world->gatherEnvelope = (keeps & kKeepEnvelope) != 0;
  world->keepHash = (keeps & kKeepHash) != 0;
  world->envelope.clear();
  world->pool.reset();
  world->threads = 1;
  world->limited = false;
  world->allowed = nullptr;
  world->escaped = false;
}

void limitSparseWorld(SparseWorld* world, const std::vector<TileImage>* allowed) {
  world->pool.reset();
  world->threads = 1;
  world->limited = true;
  world->allowed = allowed;
  for (const auto& entry : world->index) {
    SparseTile& tile = tileAt(*world, entry.second);
    tile.allowed = allowedRows(*world, entry.first);
  }
}

void addSparseCell(SparseWorld* world, int64_t x, int64_t y) {
  int32_t tx = static_cast<int32_t>(x >> 6);
  int32_t ty = static_cast<int32_t>(y >> 6);
  auto found = world->index.find(tileKey(tx, ty));
  int i = found != world->index.end() ? found->second : allocateTile(world, tx, ty);
  tileAt(*world, i).rows[0][y & kLastRow] |= 1ULL << (x & kLastRow);
}

// Below this many tiles a step is not worth sharing out: the threads would
// spend more time waiting for each other than stepping.
constexpr size_t kParallelTiles = 1024;
constexpr size_t kTilesPerGrab = 8;
// The pool ends after this many steps in a row too small to share.
constexpr int kQuietSteps = 16;


// The workers block until the round counter moves, then step chunks of the
// round's tiles, grabbed from `grab`, until none is left; the caller blocks
// until `stepped` has counted every tile. A worker that wakes late finds the
// tiles taken and waits again: the caller waits for the work handed out,
// never for a thread that the system has not run yet, so that a busy machine
// slows a step down no more than it slows the threads that do the step.
struct SparseStepPool {
  std::vector<std::thread> workers;
  std::atomic<uint32_t> round{0};
  std::atomic<uint64_t> grab{0};  // the round (high half) and its next tile (low half)
  std::atomic<uint32_t> roundTiles{0};
  std::atomic<uint32_t> stepped{0};
  std::atomic<bool> stop{false};  // read by workers however late they wake
  // The round's work, written before the round counter moves and read only
  // after a grab of that round.
  SparseWorld* world = nullptr;
  int cur = 0;
  int nxt = 0;
  bool first = false;
  int quietSteps = 0;

  ~SparseStepPool() {
    stop.store(true, std::memory_order_relaxed);
    round.fetch_add(1, std::memory_order_release);
    futexWake(&round);
    for (std::thread& worker : workers) worker.join();
    returnThreads(static_cast<int>(workers.size()));
  }
};

namespace {

// Queues tile i for the step that makes generation `generation`, once.
void queueTile(SparseWorld* world, int i, int32_t generation, std::vector<int>* queued) {
  // Neighbours stepped at once may queue a tile together: the mark is swapped
  // atomically, with the builtins of GCC and Clang (C++20 would have atomic_ref).
  int32_t* mark = &tileAt(*world, i).queuedFor;
  if (__atomic_load_n(mark, __ATOMIC_RELAXED) == generation) return;
  if (__atomic_exchange_n(mark, generation, __ATOMIC_RELAXED) != generation) queued->push_back(i);
}

// Steps a queued tile and queues it and the neighbours its change touched
// for the next step. Only the tile's own fields are written, and its
// neighbours' marks atomically, so that any tiles may be stepped at once.
void stepQueuedTile(SparseWorld* world, int i, int cur, int nxt, bool first, SparseStepLists* lists) {
  SparseTile& tile = tileAt(*world, i);
  if (!tile.inUse) return;  // dropped since it was queued
  stepTile(world, i, cur, nxt, first);
  if (tile.changed) {
    const int32_t next = world->generation + 2;
    queueTile(world, i, next, &lists->queued);
    int missing = 0;
    for (int d = 0; d < 8; ++d) {
      int n = tile.neighbours[d];
      if (n < 0) {
        missing |= 1 << d;
      } else if ((tile.changedSides >> d & 1) != 0) {
        queueTile(world, n, next, &lists->queued);
      }
    }
    if ((tile.edges[nxt] & missing) != 0) lists->growing.push_back(i);
  }
  if (!tile.live[0] && !tile.live[1]) lists->dead.push_back(i);
}

// Steps chunks of the tiles of round `round` until none is left or the round
// is over; the thread's lists are stepLists[index].
void stepGrabbedTiles(SparseStepPool* pool, uint32_t round, size_t index) {
  const uint64_t roundBits = static_cast<uint64_t>(round) << 32;
  uint64_t word = pool->grab.load(std::memory_order_acquire);
  while ((word >> 32 << 32) == roundBits) {
    const uint32_t count = pool->roundTiles.load(std::memory_order_relaxed);
    const uint32_t begin = static_cast<uint32_t>(word);
    if (begin >= count) return;
    const uint32_t end = std::min<uint32_t>(count, begin + kTilesPerGrab);
    if (!pool->grab.compare_exchange_weak(word, roundBits | end, std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
      continue;
    }
    SparseWorld* world = pool->world;
    const std::vector<int>& tiles = world->steppedList;
    for (uint32_t k = begin; k < end; ++k) {
      stepQueuedTile(world, tiles[k], pool->cur, pool->nxt, pool->first, &world->stepLists[index]);
    }
    if (pool->stepped.fetch_add(end - begin, std::memory_order_acq_rel) + (end - begin) == count && index != 0) {
      futexWake(&pool->stepped);
    }
    word = pool->grab.load(std::memory_order_acquire);
  }
}

void runWorker(SparseStepPool* pool, size_t index, uint32_t seen) {
  while (true) {
    while (pool->round.load(std::memory_order_acquire) == seen) futexWait(&pool->round, seen);
    seen = pool->round.load(std::memory_order_acquire);
    if (pool->stop.load(std::memory_order_relaxed)) return;
    stepGrabbedTiles(pool, seen, index);
  }
}

// Borrows the threads still missing from the pool, making it if need be.
SparseStepPool* growPool(SparseWorld* world) {
  if (world->pool == nullptr) {
    world->pool = std::make_shared<SparseStepPool>();
    world->pool->world = world;
  }
  SparseStepPool* pool = world->pool.get();
  int missing = world->threads - 1 - static_cast<int>(pool->workers.size());
  int granted = borrowThreads(missing);
  world->stepLists.resize(pool->workers.size() + static_cast<size_t>(granted) + 1);
  uint32_t seen = pool->round.load(std::memory_order_relaxed);
  for (int t = 0; t < granted; ++t) pool->workers.emplace_back(runWorker, pool, pool->workers.size() + 1, seen);
  return pool;
}

// Steps world->steppedList on the caller's thread and the pool's.
void stepTilesTogether(SparseStepPool* pool) {
  const uint32_t count = static_cast<uint32_t>(pool->world->steppedList.size());
  const uint32_t round = pool->round.load(std::memory_order_relaxed) + 1;
  pool->roundTiles.store(count, std::memory_order_relaxed);
  pool->stepped.store(0, std::memory_order_relaxed);
  pool->grab.store(static_cast<uint64_t>(round) << 32, std::memory_order_release);
  pool->round.store(round, std::memory_order_release);
  futexWake(&pool->round);
  stepGrabbedTiles(pool, round, 0);
  for (uint32_t done = pool->stepped.load(std::memory_order_acquire); done != count;
       done = pool->stepped.load(std::memory_order_acquire)) {
    futexWait(&pool->stepped, done);
  }
}

// Makes the missing tiles that tile i's live cells in buffer b touch, and
// queues those its change touched.
void growTile(SparseWorld* world, int i, int b, int32_t generation, std::vector<int>* queued) {
  ensureBorderTiles(world, i, b);
  const SparseTile& tile = tileAt(*world, i);
  for (int d = 0; d < 8; ++d) {
    int n = tile.neighbours[d];
    if (n >= 0 && (tile.changedSides >> d & 1) != 0) queueTile(world, n, generation, queued);
  }
}

}  // namespace

void setSparseThreads(SparseWorld* world, int threads) {
  world->pool.reset();
  world->threads = world->limited ? 1 : threads;
}

void stepSparseWorld(SparseWorld* world) {
  startSparseRun(world);
  const int cur = world->generation & 1;
  const int nxt = cur ^ 1;
  const bool first = world->generation == 0;
  const int32_t next = world->generation + 2;
  std::vector<int>& stepped = world->steppedList;
  stepped.swap(world->dirtyList);
  world->dirtyList.clear();
  if (world->stepLists.empty()) world->stepLists.resize(1);
  // A step writes only its own tile's buffer nxt and reads buffer cur of its
  // neighbours, so the tiles may be stepped in any order, at once.
  bool shared = world->threads > 1 && stepped.size() >= kParallelTiles;
  if (shared) {
    SparseStepPool* pool = growPool(world);
    pool->quietSteps = 0;
    pool->cur = cur;
    pool->nxt = nxt;
    pool->first = first;
    stepTilesTogether(pool);
  } else {
    if (world->pool != nullptr && ++world->pool->quietSteps >= kQuietSteps) world->pool.reset();
    for (int i : stepped) stepQueuedTile(world, i, cur, nxt, first, &world->stepLists[0]);
  }
  ++world->generation;
  // New border tiles first, so that the changes queue them too; drops last,
  // once every neighbour's buffers are final.
  std::vector<int>& queued = world->dirtyList;
  for (SparseStepLists& lists : world->stepLists) {
    for (int i : lists.growing) growTile(world, i, nxt, next, &queued);
    lists.growing.clear();
  }
  for (SparseStepLists& lists : world->stepLists) {
    queued.insert(queued.end(), lists.queued.begin(), lists.queued.end());
    lists.queued.clear();
  }
  for (SparseStepLists& lists : world->stepLists) {
    for (int i : lists.dead) {
      if (tileAt(*world, i).inUse && droppable(*world, tileAt(*world, i))) dropTile(world, i);
    }
    lists.dead.clear();
  }
  stepped.clear();
}

bool sparseWorldEmpty(const SparseWorld& world) {
  const int cur = world.generation & 1;
  for (const auto& entry : world.index) {
    if (tileAt(world, entry.second).live[cur]) return false;
  }
  return true;
}

uint64_t sparseWorldHash(const SparseWorld& world) {
  const int cur = world.generation & 1;
  uint64_t sum = 0;
  for (const auto& entry : world.index) sum += tileAt(world, entry.second).hash[cur];
  return sum;
}

void visitSparseTiles(const SparseWorld& world, void (*visit)(void* context, uint64_t key, const uint64_t* rows),
                      void* context) {
  const int cur = world.generation & 1;
  for (const auto& entry : world.index) {
    const SparseTile& tile = tileAt(world, entry.second);
    if (tile.live[cur]) visit(context, entry.first, tile.rows[cur]);
  }
}

void sparseWorldImage(const SparseWorld& world, std::vector<TileImage>* image) {
  image->clear();
  visitSparseTiles(
      world,
      [](void* context, uint64_t key, const uint64_t* rows) {
        auto* tiles = static_cast<std::vector<TileImage>*>(context);
        tiles->emplace_back();
        tiles->back().key = key;
        memcpy(tiles->back().rows, rows, sizeof tiles->back().rows);
      },
      image);
  std::sort(image->begin(), image->end(), [](const TileImage& a, const TileImage& b) { return a.key < b.key; });
}

bool sparseWorldMatches(const SparseWorld& world, const std::vector<TileImage>& image) {
  const int cur = world.generation & 1;
  size_t liveTiles = 0;
  for (const auto& entry : world.index) {
    const SparseTile& tile = tileAt(world, entry.second);
    if (!tile.live[cur]) continue;
    ++liveTiles;
    auto found = std::lower_bound(image.begin(), image.end(), entry.first,
                                  [](const TileImage& a, uint64_t key) { return a.key < key; });
    if (found == image.end() || found->key != entry.first) return false;
    if (memcmp(found->rows, tile.rows[cur], sizeof tile.rows[cur]) != 0) return false;
  }
  return liveTiles == image.size();
}

namespace {

bool rowOrder(const SparseRow& a, const SparseRow& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

// Sorts rows and merges those of the same (y, x) into one.
void normaliseRows(std::vector<SparseRow>* rows) {
  std::sort(rows->begin(), rows->end(), rowOrder);
  size_t out = 0;
  for (size_t i = 0; i < rows->size(); ++i) {
    if (out > 0 && (*rows)[out - 1].y == (*rows)[i].y && (*rows)[out - 1].x == (*rows)[i].x) {
      (*rows)[out - 1].bits |= (*rows)[i].bits;
    } else {
      (*rows)[out++] = (*rows)[i];
    }
  }
  rows->resize(out);
}

}  // namespace

void flushSparseEnvelope(SparseWorld* world) {
  for (const auto& entry : world->index) flushTileEnvelope(world, tileAt(*world, entry.second));
  normaliseRows(&world->envelope);
}

void imageOfRows(const std::vector<SparseRow>& rows, std::vector<TileImage>* image) {
  image->clear();
  std::vector<std::pair<uint64_t, size_t>> keyed;  // (tile key, row index)
  for (size_t i = 0; i < rows.size(); ++i) {
    keyed.push_back({tileKey(static_cast<int32_t>(rows[i].x >> 6), static_cast<int32_t>(rows[i].y >> 6)), i});
  }
  std::sort(keyed.begin(), keyed.end());
  for (const auto& entry : keyed) {
    if (image->empty() || image->back().key != entry.first) {
      image->emplace_back();
      image->back().key = entry.first;
      memset(image->back().rows, 0, sizeof image->back().rows);
    }
    const SparseRow& row = rows[entry.second];
    image->back().rows[row.y & kLastRow] |= row.bits;
  }
}

void sparseWorldRows(const SparseWorld& world, std::vector<SparseRow>* rows) {
  const int cur = world.generation & 1;
  rows->clear();
  for (const auto& entry : world.index) {
    const SparseTile& tile = tileAt(world, entry.second);
    if (!tile.live[cur]) continue;
    for (int r = 0; r < kTileSize; ++r) {
      if (tile.rows[cur][r] != 0) {
        rows->push_back({static_cast<int64_t>(tile.ty) * kTileSize + r, static_cast<int64_t>(tile.tx) * kTileSize,
                         tile.rows[cur][r]});
      }
    }
  }
  std::sort(rows->begin(), rows->end(), rowOrder);
}

}  // namespace cyclomat
