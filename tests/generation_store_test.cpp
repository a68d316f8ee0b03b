// Generation store tests: which slots share which plane, where a generation's
// bit lives, what reserving again keeps, release, and whole-grid comparison.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "engine/generation_store.h"

namespace cyclomat_test {
namespace {

using namespace cyclomat;

// A 3 x 1 pattern's grid, 43 x 41 = 1763 cells: not square, and its cell
// count is no multiple of 8, 16 or 64. The store starts empty and its planes
// are freed when the object goes, also after a failed assertion.
struct StoreOnSmallGrid {
  StoreOnSmallGrid() {
    setGridGeometry(3, 1);
    emptyGenerationStore();
  }
  ~StoreOnSmallGrid() { releaseGenerations(); }
};

int lastCell() { return gGrid.cellCount - 1; }

// Counts the bytes of a plane that are not zero.
int nonZeroBytes(const uint8_t* plane) {
  int count = 0;
  for (int i = 0; i < gGrid.cellCount; ++i) count += plane[i] != 0;
  return count;
}

int distinctPlanes() {
  std::set<const uint8_t*> planes;
  for (int g = 0; g < kMaxGenerations; ++g) {
    if (gStore.planes[g] != nullptr) planes.insert(gStore.planes[g]);
  }
  return static_cast<int>(planes.size());
}

// Slots 0 ... n - 1 hold the plane of their group's first slot; every other
// slot is null.
void expectReservedFor(int n) {
  for (int g = 0; g < kMaxGenerations; ++g) {
    SCOPED_TRACE("slot " + std::to_string(g));
    if (g < n) {
      ASSERT_NE(gStore.planes[g], nullptr);
      EXPECT_EQ(gStore.planes[g], gStore.planes[g - g % 8]);
    } else {
      EXPECT_EQ(gStore.planes[g], nullptr);
    }
  }
}

TEST(GenerationStore, GridIsThePatternPlusTwentyOnEachSide) {
  StoreOnSmallGrid store;
  EXPECT_EQ(gGrid.width, 43);
  EXPECT_EQ(gGrid.height, 41);
  EXPECT_EQ(gGrid.cellCount, 1763);
  setGridGeometry(0, 0);
  EXPECT_EQ(gGrid.cellCount, 1600);
  setGridGeometry(2000, 2000);
  EXPECT_EQ(gGrid.width, 2040);
  EXPECT_EQ(gGrid.cellCount, 4161600);
}

TEST(GenerationStore, ReservationsShareOnePlanePerEightGenerations) {
  StoreOnSmallGrid store;
  ASSERT_EQ(reserveGenerations(3), 1);
  expectReservedFor(3);
  EXPECT_EQ(distinctPlanes(), 1);
  EXPECT_EQ(nonZeroBytes(gStore.planes[0]), 0);
  const uint8_t* first = gStore.planes[0];

  // 8 generations still fit the first plane.
  ASSERT_EQ(reserveGenerations(8), 1);
  expectReservedFor(8);
  EXPECT_EQ(distinctPlanes(), 1);
  EXPECT_EQ(gStore.planes[0], first);

  // The ninth needs a second plane, which slot 8 alone refers to.
  ASSERT_EQ(reserveGenerations(9), 1);
  expectReservedFor(9);
  EXPECT_EQ(distinctPlanes(), 2);
  EXPECT_EQ(gStore.planes[0], first);
  EXPECT_NE(gStore.planes[8], first);
  EXPECT_EQ(nonZeroBytes(gStore.planes[8]), 0);

  ASSERT_EQ(reserveGenerations(1200), 1);
  expectReservedFor(1200);
  EXPECT_EQ(distinctPlanes(), 150);
  EXPECT_EQ(gStore.planes[0], first);
  EXPECT_EQ(gStore.planes[1199], gStore.planes[1192]);
  EXPECT_NE(gStore.planes[1192], gStore.planes[1191]);

  releaseGenerations();
  expectReservedFor(0);
}

TEST(GenerationStore, CountOfZeroOrLessReservesNothing) {
  StoreOnSmallGrid store;
  ASSERT_EQ(reserveGenerations(0), 1);
  ASSERT_EQ(reserveGenerations(-5), 1);
  expectReservedFor(0);
}

TEST(GenerationStore, GenerationTenIsBitTwoOfTheSecondPlane) {
  StoreOnSmallGrid store;
  ASSERT_EQ(reserveGenerations(16), 1);
  const int cell = 44;  // row 1, column 1
  setCell(10, cell, 1);
  EXPECT_EQ(gStore.planes[8][cell], 0x04);
  EXPECT_EQ(nonZeroBytes(gStore.planes[8]), 1);
  EXPECT_EQ(nonZeroBytes(gStore.planes[0]), 0);
  for (int g = 0; g < 16; ++g) {
    SCOPED_TRACE("generation " + std::to_string(g));
    EXPECT_EQ(cellAlive(g, cell), g == 10 ? 1 : 0);
  }

  // With every other generation of the byte alive, setting and clearing
  // generation 10 leaves them all alive.
  for (int g = 8; g < 16; ++g) setCell(g, cell, 1);
  setCell(10, cell, 0);
  EXPECT_EQ(gStore.planes[8][cell], 0xFB);
  setCell(10, cell, 7);  // any non-zero state makes the cell alive
  EXPECT_EQ(gStore.planes[8][cell], 0xFF);
  EXPECT_EQ(nonZeroBytes(gStore.planes[0]), 0);
}

TEST(GenerationStore, ReservingAgainKeepsGenerationZero) {
  StoreOnSmallGrid store;
  ASSERT_EQ(reserveGenerations(3), 1);
  setCell(0, 880, 1);  // row 20, columns 20 ... 22: a decoded blinker
  setCell(0, 881, 1);
  setCell(0, 882, 1);
  setCell(1, lastCell(), 1);
  ASSERT_EQ(reserveGenerations(1200), 1);
  for (int i = 0; i < gGrid.cellCount; ++i) {
    EXPECT_EQ(cellAlive(0, i), i >= 880 && i <= 882 ? 1 : 0) << "cell " << i;
  }
  EXPECT_EQ(cellAlive(1, lastCell()), 1);
}

TEST(GenerationStore, ReleaseOfAnEmptyStoreDoesNothing) {
  StoreOnSmallGrid store;
  releaseGenerations();
  expectReservedFor(0);
  releaseGenerations();
  expectReservedFor(0);
}

// Each pair differs only in the bottom-right cell, the last one a scan
// from the top reaches.
struct DifferenceCase {
  const char* what;
  int a;
  int b;
};

const DifferenceCase kDifferenceCases[] = {
    {"same plane, neighbouring bits", 0, 1},
    {"same plane, bits 0 and 7", 0, 7},
    {"different planes, same bit", 0, 8},
    {"different planes, different bits", 0, 10},
    {"last generation", 0, 1199},
    {"neither is generation 0", 5, 1195},
};

TEST(GenerationStore, SameGenerationSeesOnlyTheBottomRightCellDiffer) {
  StoreOnSmallGrid store;
  ASSERT_EQ(reserveGenerations(1200), 1);
  for (const DifferenceCase& c : kDifferenceCases) {
    SCOPED_TRACE(c.what);
    // A shared picture elsewhere, so that the comparison has live cells to agree on.
    setCell(c.a, 0, 1);
    setCell(c.b, 0, 1);
    setCell(c.a, 900, 1);
    setCell(c.b, 900, 1);
    EXPECT_EQ(sameGeneration(c.a, c.b), 1);
    setCell(c.b, lastCell(), 1);
    EXPECT_EQ(sameGeneration(c.a, c.b), 0);
    EXPECT_EQ(sameGeneration(c.b, c.a), 0);
    setCell(c.b, lastCell(), 0);
    EXPECT_EQ(sameGeneration(c.a, c.b), 1);
    releaseGenerations();
    ASSERT_EQ(reserveGenerations(1200), 1);
  }
}

TEST(GenerationStore, SameGenerationIgnoresTheOtherBitsOfAByte) {
  StoreOnSmallGrid store;
  ASSERT_EQ(reserveGenerations(16), 1);
  // Generations 2 and 9 differ from 0 and 1 in every cell; 0 and 1 agree.
  for (int i = 0; i < gGrid.cellCount; ++i) {
    setCell(2, i, 1);
    setCell(9, i, 1);
  }
  EXPECT_EQ(sameGeneration(0, 1), 1);
  EXPECT_EQ(sameGeneration(0, 0), 1);
  EXPECT_EQ(sameGeneration(2, 9), 1);
  EXPECT_EQ(sameGeneration(0, 2), 0);
  EXPECT_EQ(sameGeneration(1, 9), 0);
}

}  // namespace
}  // namespace cyclomat_test
