// Rule classes: the isotropic classes of a cell's eight neighbours (count
// and letter), each the set of configurations that the rotations and
// reflections of its representative give.
#pragma once

#include "pattern/rule_map.h"

namespace cyclomat {

// A class: its count of live neighbours, its letter ('\0' for counts 0 and 8,
// which have one class each) and its representative, rows top to bottom with
// 'o' a live neighbour and 'x' the cell:
//
//   2a  ".oo/.x./..."   live N and NE
//
// Counts 5, 6 and 7 carry the letters of 3, 2 and 1: (8 - n)x is nx with
// every neighbour inverted, so their representative is null here.
struct NeighbourClass {
  int count;
  char letter;
  const char* representative;
};

constexpr int kNeighbourClassCount = 51;

// The classes by count, the letters of a count in the order c e k a i n y q
// j r t w z (the order of the notation's tables).
extern const NeighbourClass kNeighbourClasses[kNeighbourClassCount];

// The configuration of a picture such as ".oo/.x./...": 'o' marks a live
// cell, any other character but '/' a dead one.
int configurationOfPicture(const char* picture);

// The configuration of class k's representative (centre dead).
int representativeOf(int k);

// The class of a configuration's neighbours (the centre bit is ignored), an
// index into kNeighbourClasses.
int neighbourClassOf(int configuration);

// The index of class (count, letter) in kNeighbourClasses, -1 when the count
// has no such letter; `letter` is lower case, '\0' for the class of 0 or 8.
int findNeighbourClass(int count, char letter);

// The first index of a count's classes and how many it has.
int firstClassOfCount(int count);
int classCountOfCount(int count);

}  // namespace cyclomat
