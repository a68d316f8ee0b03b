// Rule classes: the table of representatives, and each configuration's class
// found once by turning and mirroring them.
#include "pattern/rule_classes.h"

#include <array>

namespace cyclomat {

const NeighbourClass kNeighbourClasses[kNeighbourClassCount] = {
    {0, '\0', ".../.x./..."},
    {1, 'c', "..o/.x./..."}, {1, 'e', ".o./.x./..."},
    {2, 'c', "o.o/.x./..."}, {2, 'e', ".o./.xo/..."}, {2, 'k', "..o/ox./..."},
    {2, 'a', ".oo/.x./..."}, {2, 'i', ".../oxo/..."}, {2, 'n', "o../.x./..o"},
    {3, 'c', "o.o/.x./..o"}, {3, 'e', ".o./oxo/..."}, {3, 'k', ".o./ox./..o"},
    {3, 'a', ".oo/.xo/..."}, {3, 'i', "ooo/.x./..."}, {3, 'n', "o.o/.xo/..."},
    {3, 'y', "..o/ox./..o"}, {3, 'q', "oo./.x./..o"}, {3, 'j', "oo./.xo/..."},
    {3, 'r', "..o/oxo/..."},
    {4, 'c', "o.o/.x./o.o"}, {4, 'e', ".o./oxo/.o."}, {4, 'k', ".oo/ox./..o"},
    {4, 'a', "ooo/.xo/..."}, {4, 'i', "o.o/oxo/..."}, {4, 'n', "ooo/.x./..o"},
    {4, 'y', "o.o/ox./..o"}, {4, 'q', "oo./ox./..o"}, {4, 'j', ".o./oxo/..o"},
    {4, 'r', ".oo/oxo/..."}, {4, 't', "..o/oxo/..o"}, {4, 'w', "oo./.xo/..o"},
    {4, 'z', "o../oxo/..o"},
    {5, 'c', nullptr}, {5, 'e', nullptr}, {5, 'k', nullptr}, {5, 'a', nullptr}, {5, 'i', nullptr},
    {5, 'n', nullptr}, {5, 'y', nullptr}, {5, 'q', nullptr}, {5, 'j', nullptr}, {5, 'r', nullptr},
    {6, 'c', nullptr}, {6, 'e', nullptr}, {6, 'k', nullptr}, {6, 'a', nullptr}, {6, 'i', nullptr},
    {6, 'n', nullptr},
    {7, 'c', nullptr}, {7, 'e', nullptr},
    {8, '\0', "ooo/oxo/ooo"},
};

namespace {

// Where neighbour (row, column) of a picture sits in a configuration,
// rows and columns 0 ... 2 with the cell at (1, 1).
int neighbourBit(int row, int column) { return 1 << (8 - (row * 3 + column)); }

// The configurations of a picture turned by quarter turns and mirrored: the
// eight symmetries of the square, each as a map of (row, column).
int symmetricImage(int configuration, int symmetry) {
  int image = 0;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      if ((configuration & neighbourBit(row, column)) == 0) continue;
      int r = row - 1;
      int c = column - 1;
      for (int turn = 0; turn < symmetry % 4; ++turn) {
        const int turned = c;
        c = -r;
        r = turned;
      }
      if (symmetry >= 4) c = -c;
      image |= neighbourBit(r + 1, c + 1);
    }
  }
  return image;
}

constexpr int kNeighbourBits = kConfigurationCount - 1 - kCentreBit;

// Class by configuration of the neighbours alone (centre bit clear).
std::array<signed char, kConfigurationCount> buildClassTable() {
  std::array<signed char, kConfigurationCount> table;
  table.fill(-1);
  for (int k = 0; k < kNeighbourClassCount; ++k) {
    const int representative = representativeOf(k);
    for (int symmetry = 0; symmetry < 8; ++symmetry) {
      table[symmetricImage(representative, symmetry)] = static_cast<signed char>(k);
    }
  }
  return table;
}

}  // namespace

int configurationOfPicture(const char* picture) {
  int configuration = 0;
  for (int i = 0, cell = 0; picture[i] != '\0'; ++i) {
    if (picture[i] == '/') continue;
    if (picture[i] == 'o') configuration |= neighbourBit(cell / 3, cell % 3);
    ++cell;
  }
  return configuration;
}

int representativeOf(int k) {
  const NeighbourClass& c = kNeighbourClasses[k];
  if (c.representative != nullptr) return configurationOfPicture(c.representative);
  return ~representativeOf(findNeighbourClass(8 - c.count, c.letter)) & kNeighbourBits;
}

int neighbourClassOf(int configuration) {
  static const std::array<signed char, kConfigurationCount> kTable = buildClassTable();
  return kTable[configuration & ~kCentreBit];
}

int firstClassOfCount(int count) {
  int k = 0;
  while (kNeighbourClasses[k].count < count) ++k;
  return k;
}

int classCountOfCount(int count) {
  int n = 0;
  for (const NeighbourClass& c : kNeighbourClasses) n += c.count == count ? 1 : 0;
  return n;
}

int findNeighbourClass(int count, char letter) {
  for (int k = 0; k < kNeighbourClassCount; ++k) {
    if (kNeighbourClasses[k].count == count && kNeighbourClasses[k].letter == letter) return k;
  }
  return -1;
}

}  // namespace cyclomat
