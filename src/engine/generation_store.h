// Grid geometry and generation store: the bounded field and its generations,
// one bit per cell per generation.
#pragma once

#include <cstdint>

namespace cyclomat {

constexpr int kGridMargin = 20;
constexpr int kMaxPatternSize = 2000;
constexpr int kMaxGenerations = 1200;
constexpr int kGenerationsPerPlane = 8;

// The pattern plus kGridMargin cells on every side: 40 ... 2040 on a side.
// Cell (row, column) has flat index row * width + column, row 0 at the top.
// The border ring (row 0, row height - 1, column 0, column width - 1) is never
// computed by a step.
struct GridGeometry {
  int width;
  int height;
  int cellCount;
};

extern GridGeometry gGrid;

void setGridGeometry(int patternWidth, int patternHeight);

// The store: 1200 slots, one per generation. Generations 8q ... 8q + 7 share
// one zero-filled plane of cellCount bytes; byte i holds cell i, generation g
// is bit (g mod 8), i.e. mask 1 << (g % 8). The slot of 8q owns the plane and
// the seven slots after it point to the same plane.
struct GenerationStore {
  uint8_t* planes[kMaxGenerations];
};

extern GenerationStore gStore;

// Forgets every plane without freeing: the state at the start of a run.
void emptyGenerationStore();

// Makes generations 0 ... n - 1 addressable, creating the planes that do not
// exist yet; existing planes and their cells are kept. Returns 1, or 0 when a
// plane could not be allocated (the planes made so far stay in the store).
int reserveGenerations(int n);

// Frees every plane; the store is empty afterwards.
void releaseGenerations();

inline uint8_t generationMask(int generation) {
  return static_cast<uint8_t>(1u << (generation % kGenerationsPerPlane));
}

inline int cellAlive(int generation, int index) {
  return (gStore.planes[generation][index] & generationMask(generation)) != 0;
}

inline void setCell(int generation, int index, int state) {
  uint8_t mask = generationMask(generation);
  uint8_t& byte = gStore.planes[generation][index];
  byte = static_cast<uint8_t>(state != 0 ? (byte | mask) : (byte & ~mask));
}

// 1 when generations a and b agree in every cell, border included; scans from
// the top row and stops at the first difference.
int sameGeneration(int a, int b);

}  // namespace cyclomat
