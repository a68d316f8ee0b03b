// Packed generations: the working form of the period search and the cycle
// computation, one bit per cell in 64-bit words, stepped 64 cells per operation.
//
// Layout of a packed grid (column-major in words, so that a column of words
// is contiguous and the step vectorises over rows):
//
//   word k of row y is at index k * height + y, k = 0 ... rowWords - 1
//   bit j of that word is column 64k + j; bits at columns >= width are 0
//
// The grid is cut into tiles: one word column by kBandRows rows. Their flags
// sit in arrays with a ring of spare entries around them, flag of tile
// (k, band b) at (k + 1) * flagStride + b + 1, so that marking the neighbours
// of an edge tile needs no test. A step recomputes only the tiles whose 3 x 3
// neighbourhood changed in the step before; any other tile has the same
// neighbour sums as in that step, hence the same next states and no new
// RuleUsage flags.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cyclomat {

constexpr int kBandRows = 64;
constexpr int kWordBits = 64;

struct PackedLayout {
  int width;
  int height;
  int rowWords;      // ceil(width / 64)
  int bandCount;     // ceil(height / kBandRows)
  int flagStride;    // at least bandCount + 2
  int flagCount;     // (rowWords + 2) * flagStride
  size_t gridWords;  // rowWords * height
};

// The layout of the current GridGeometry.
PackedLayout packedLayoutOfGrid();

inline int flagIndex(const PackedLayout& layout, int k, int b) { return (k + 1) * layout.flagStride + b + 1; }

// Bytes taken by one packed grid, one array of tile flags and one array of
// tile counters (int), each rounded
// up to 64 bytes so that pieces carved one after another stay aligned.
size_t packedGridBytes(const PackedLayout& layout);
size_t tileFlagBytes(const PackedLayout& layout);
size_t tileCounterBytes(const PackedLayout& layout);

// The interior columns (1 ... width - 2) that fall into word column k.
uint64_t interiorColumnMask(const PackedLayout& layout, int k);

// Packs generation `generation` of the store into `grid`. With interiorOnly
// the border comes out dead, as a step sees it.
void packGeneration(const PackedLayout& layout, int generation, bool interiorOnly, uint64_t* grid);

// Sets rows 0 and height - 1 of every word column to 0.
void clearBorderRows(const PackedLayout& layout, uint64_t* grid);

// The tile bookkeeping of a sequence of steps.
struct PackedSteps {
  PackedLayout layout;
  uint8_t* dirty;         // recompute the tile in the coming step
  uint8_t* dirtyNext;     // gathered during a step for the step after it
  const uint64_t* start;  // generation compared with after every step, or null
  uint8_t* startDiffers;  // with start: the latest generation differs from it in the tile
  int startDiffCount;     // with start: number of tiles set in startDiffers
  int ring;               // the generations go round this many grids: the target of
                          // a step holds generation g - ring before it gets g
  int generation;         // the generation the coming step computes
  int* sameSince;         // per tile: the generation from which its cells are unchanged
  int changedTiles = 0;   // tiles the step before changed (all, before the first)
  bool recordUsage = true;  // set RuleUsage flags; false when every sum the steps can meet is known
  uint8_t* sparse = nullptr;  // per tile, or null: step it by the kernel that skips quiet rows
};

// Marks every tile dirty (and sparse, with `sparse`, so that the first step
// finds out which are), sets the coming generation to 1 and, with a start
// generation, compares `latest` (the packed generation the first step starts
// from) with it tile by tile.
void beginPackedSteps(PackedSteps& steps, const uint64_t* latest);

// One step from src to dst under the RuleTable, setting (with recordUsage) the
// RuleUsage flag of every interior neighbour sum that occurs. Interior cells of dst are written,
// rows 0 and height - 1 are left alone (they stay 0). src and dst differ. A
// tile whose neighbourhood did not change is copied only if dst does not hold
// it already, as it does where it has not changed for `ring` generations.
void stepPacked(PackedSteps& steps, const uint64_t* src, uint64_t* dst);

// The kernels of stepPacked: the portable one of 64-bit words, and one of
// 256-bit AVX2 operations for x86-64 processors that have them, which writes
// fresh planes with GFNI's bit transpositions where the processor has those
// too (kAvx2Gfni). All give the same results; the first step of a process
// takes the fastest available.
enum class StepKernel { kPortable, kAvx2, kAvx2Gfni };

bool stepKernelAvailable(StepKernel kernel);

// Makes stepPacked use the kernel from now on; returns false, changing
// nothing, when this processor cannot run it.
bool selectStepKernel(StepKernel kernel);

StepKernel selectedStepKernel();

// Writes the interior cells of one generation, packed, into bit `bit` of a
// byte plane; every other bit, and the border, keep their contents.
void unpackIntoPlane(const PackedLayout& layout, const uint64_t* grid, uint8_t* plane, int bit);

// Writes generations 8q ... 8q + 7, packed in gens[0 ... 7], into the plane of
// group q at the bits of writeMask (one bit per generation), interior cells
// only. A fresh plane is known to be all 0 and is not read.
void writePlaneGroup(const PackedLayout& layout, const uint64_t* const* gens, uint8_t* plane,
                     uint8_t writeMask, bool fresh);

}  // namespace cyclomat
