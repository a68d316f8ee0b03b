// Apgcode: the canonical name of a still life, oscillator or spaceship, as
// the field's catalogues file objects, from the phases of one period.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plane/sparse_life.h"

namespace cyclomat {

// A phase as rows of bits: bit j of word k of row y is cell (64 k + j, y).
struct PhaseBits {
  int width = 0;
  int height = 0;
  int words = 0;  // per row
  std::vector<uint64_t> bits;
};

// The best code of one phase seen so far over the phases offered, and the
// pictures of the last phase (kept to spare allocations).
struct PhaseCodeBest {
  bool any = false;
  std::string code;
  PhaseBits upright;
  PhaseBits transposed;
};

// One phase's code in each of the 8 orientations, the best kept: the
// shorter wins, then the smaller in byte order. A phase whose box with a
// margin of 1, (w + 2)(h + 2), exceeds 40 000 cells, or whose code would
// exceed 1 280 characters, is left out.
void offerPhaseCode(const std::vector<SparseRow>& rows, PhaseCodeBest* best);

// The code of one orientation of a phase: `cells` holds width x height
// bytes (row by row, non-zero alive). Empty when it would exceed the limit.
std::string phaseCode(const std::vector<unsigned char>& cells, int width, int height);

// The whole code: `kind` 's', 'p' or 'q', `number` the population (still
// life) or the period, then "_" and the best phase code; "ov_" and the
// same letter and number when no phase was encoded.
std::string apgcodeOf(char kind, long number, const PhaseCodeBest& best);

}  // namespace cyclomat
