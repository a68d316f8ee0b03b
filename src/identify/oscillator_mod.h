// Mod of an oscillator or a spaceship: the first generation that is
// generation 0 again up to a symmetry of the square and a translation, and
// that symmetry.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace cyclomat {

// The symmetries, in the order in which one is named when several hold;
// x to the right, y downward, turns clockwise as drawn.
enum ModTransform : int {
  kIdentity,          // (x, y)
  kRot180,            // (-x, -y)
  kRot90,             // (-y, x)
  kRot270,            // (y, -x)
  kFlipX,             // (-x, y): left and right swapped
  kFlipY,             // (x, -y): top and bottom swapped
  kFlipDiagonal,      // (y, x): the main diagonal kept
  kFlipAntidiagonal,  // (-y, -x)
  kTransformCount,
};

// "identity", "rot180", ... as in the record.
const char* modTransformName(int transform);

struct ModResult {
  int mod;        // 0 when there is no period
  int transform;  // a ModTransform; kIdentity when mod is the period
};

// Live cells as (y, x) pairs, moved so that the smallest x and y are 0,
// sorted (so in reading order).
using ModCells = std::vector<std::pair<int64_t, int64_t>>;

// Moves the cells so that their smallest x and y are 0, then sorts them
// unless they are in reading order already.
void normaliseModCells(ModCells* cells);

// Generation 0 under each symmetry, for the comparisons of a mod search.
struct ModImages {
  std::vector<ModCells> images;  // kTransformCount of them, normalised
};

void prepareModImages(const ModCells& start, ModImages* images);

// The first symmetry that maps generation 0 onto `cells` (normalised), or -1.
int matchingTransform(const ModImages& images, const ModCells& cells);

// For the cycle in generations 0 ... P - 1 of the store (after computeCycle
// and analyseCycle): the least divisor m of P such that generation m is
// generation 0 turned by a multiple of 90 degrees or reflected, then moved,
// and the symmetry. P itself always qualifies.
ModResult computeMod();

}  // namespace cyclomat
