// Sparse life: a Life-like automaton on the unbounded plane, kept as tiles of
// 64 x 64 cells in a hash map, so that its cost follows the live cells and
// not the rectangle around them.
//
// Tile (tx, ty) holds the cells x = 64 tx ... 64 tx + 63, y = 64 ty ... 64 ty
// + 63: row r is one word, bit j of it the cell at column 64 tx + j. Each tile
// keeps two generations, g in rows[g & 1] and g - 1 in the other buffer, and
// its envelope (every cell alive in some generation since it was made).
//
// Which tiles exist: every tile that holds a live cell in generation g or
// g - 1, and every tile that a live cell of a neighbouring tile touches along
// the shared side or corner in either generation. An absent tile is dead in
// both generations and no birth can reach it in the coming step (the rule has
// no birth on 0 neighbours, a map none in configuration 0; a caller must
// refuse such rules).
//
// Which tiles a step computes: a tile whose cells and the ring of cells
// around them were the same in generation g as in g - 2 gets generation g + 1
// equal to g - 1, which its other buffer already holds. So only a tile that
// changed, and the neighbours on the sides and corners its change touched,
// are stepped. Still lifes and period-2 oscillators cost nothing once settled.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pattern/rule_map.h"

namespace cyclomat {

constexpr int kTileSize = 64;

// 64 cells of one row of the plane: bit j is the cell at column x + j, x a
// multiple of 64.
struct SparseRow {
  int64_t y;
  int64_t x;
  uint64_t bits;
};

// The cells of one tile in one generation, keyed as in the world's map.
struct TileImage {
  uint64_t key;
  uint64_t rows[kTileSize];
};

// The next state for n live neighbours, n = 0 ... 8, as all-0 or all-1 words;
// under a map rule, its base rule, and the map's terms toggle the cells of
// other configurations.
struct SparseRule {
  uint64_t birth[9];
  uint64_t survival[9];
  bool life;  // B3/S23, which has a shorter form
  bool byMap;
  PreparedRuleMap map;      // with byMap
  RuleMap configurations;   // with byMap: the map itself, for single cells
};

// The next state of one cell under `rule`, from its configuration (the
// index of RuleMap: the cell and its neighbours).
inline bool nextStateOf(const SparseRule& rule, int configuration) {
  if (rule.byMap) return rule.configurations.next[configuration] != 0;
  const int count = __builtin_popcount(static_cast<unsigned>(configuration & ~kCentreBit));
  return ((configuration & kCentreBit) != 0 ? rule.survival[count] : rule.birth[count]) != 0;
}

struct SparseTile {
  int32_t tx;
  int32_t ty;
  int neighbours[8];  // tile indices, -1 where absent; in the order of kSideOffsets
  uint64_t rows[2][kTileSize];
  uint64_t envelope[kTileSize];
  const uint64_t* allowed;  // in a limited world: the cells it may hold (null: none)
  uint64_t hash[2];   // per buffer: 0 for an empty tile, else a digest of key and rows
  uint8_t edges[2];   // per buffer: bit d set when live cells touch side or corner d
  bool live[2];       // per buffer: the tile holds a live cell
  bool changed;       // the last step gave it a generation unlike the one two before
  uint8_t changedSides;  // bit d: that change touched side or corner d
  int32_t queuedFor;  // the generation of the step it is queued for, 0 for none
  bool inUse;
};

// The threads that share the steps of one world.
struct SparseStepPool;

// What one thread of a step gathers: the tiles queued for the next step, the
// changed tiles whose live cells reach a side where no tile is, and the
// tiles it left dead in both generations.
struct SparseStepLists {
  std::vector<int> queued;
  std::vector<int> growing;
  std::vector<int> dead;
};

struct SparseWorld {
  std::vector<std::unique_ptr<SparseTile[]>> blocks;  // the tile pool, in blocks that never move
  std::vector<SparseTile*> tiles;  // tile index -> its place in the blocks
  int tileCapacity;                // the tiles handed out so far
  std::vector<int> freeTiles;
  std::unordered_map<uint64_t, int> index;  // tile key -> tile index
  std::vector<int> dirtyList;               // the tiles stepped in the coming step
  std::vector<int> steppedList;             // scratch of the step
  std::vector<SparseStepLists> stepLists;   // per thread of the step, the caller's first
  SparseRule rule;
  int generation;  // the generation the tiles hold
  bool started;    // the first step has laid out the bookkeeping of generation 0
  bool gatherEnvelope;
  bool keepHash;
  std::vector<SparseRow> envelope;  // envelope rows of tiles dropped so far, then of all
  // A limited world may hold cells of `allowed` only; a step that makes
  // any other cell alive sets `escaped`.
  bool limited;
  const std::vector<TileImage>* allowed;
  bool escaped;
  int threads;                           // most threads a step may use
  std::shared_ptr<SparseStepPool> pool;  // their workers, while the steps are large
};

// The rule of the engines in the form of the step: gRuleMap's when
// gRuleMapActive is set, otherwise gRuleTable's.
SparseRule sparseRuleOfTable();

// What a world keeps besides its cells.
enum SparseKeeps : int {
  kKeepEnvelope = 1,  // every live cell of every generation, for flushSparseEnvelope
  kKeepHash = 2,      // the digests of sparseWorldHash
};

// An empty world at generation 0 under `rule`, keeping what `keeps` says.
void initSparseWorld(SparseWorld* world, const SparseRule& rule, int keeps);

// Limits the world to the cells of `allowed` (tiles sorted by key, kept by
// the caller while the world steps): a step that makes a cell alive outside
// them sets world->escaped. Generation 0 is not checked.
void limitSparseWorld(SparseWorld* world, const std::vector<TileImage>* allowed);

// Lets the steps of a world that is not limited share the tiles out among
// up to `threads` threads (the calling one included) when enough tiles
// change. The other threads are borrowed (thread_loans.h) at the first such
// step, more at later ones while fewer were granted, and wait blocked
// between steps; they end, and are given back, after a run of steps too
// small to share, or when the world goes or is initialised again.
void setSparseThreads(SparseWorld* world, int threads);

// Makes a cell of generation 0 alive; only before the first step.
void addSparseCell(SparseWorld* world, int64_t x, int64_t y);

// Lays out the bookkeeping of generation 0 once its cells are added: the
// first step does it, and the queries below need it before that step.
void startSparseRun(SparseWorld* world);

// Computes the next generation.
void stepSparseWorld(SparseWorld* world);

// True when no cell is alive in the current generation.
bool sparseWorldEmpty(const SparseWorld& world);

// A digest of the current generation, the same for equal generations (and
// rarely for unequal ones): a quick test before sparseWorldMatches.
uint64_t sparseWorldHash(const SparseWorld& world);

// The tiles of the current generation that hold live cells, sorted by key.
void sparseWorldImage(const SparseWorld& world, std::vector<TileImage>* image);

// Calls visit(context, key, rows) for each tile of the current generation
// that holds live cells, in the order of the world's map, without copying;
// the rows stay valid until the next step.
void visitSparseTiles(const SparseWorld& world, void (*visit)(void* context, uint64_t key, const uint64_t* rows),
                      void* context);

// True when the current generation is exactly `image` (sorted by key).
bool sparseWorldMatches(const SparseWorld& world, const std::vector<TileImage>& image);

// Moves the envelope of every tile into world->envelope; afterwards the
// envelope rows are sorted by row, then column, each (y, x) once.
void flushSparseEnvelope(SparseWorld* world);

// The tiles of `rows` (rows of any order, x a multiple of 64), sorted by key.
void imageOfRows(const std::vector<SparseRow>& rows, std::vector<TileImage>* image);

// The live cells of the current generation as rows, sorted by row, then column.
void sparseWorldRows(const SparseWorld& world, std::vector<SparseRow>* rows);

}  // namespace cyclomat
