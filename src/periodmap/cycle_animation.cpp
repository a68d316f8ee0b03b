// Cycle animation: draws each generation of the cycle into a palette image and
// hands the frames to gd's GIF animation encoder, which stores after the first
// frame only the rectangle that changed.
#include "periodmap/cycle_animation.h"

#include <gd.h>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"
#include "periodmap/period_map.h"

namespace cyclomat {

namespace {

constexpr int kCycleHundredths = 600;
constexpr int kMinFrameDelay = 4;
constexpr int kMaxFrameDelay = 25;
constexpr int kLoopForever = 0;

void drawGeneration(gdImagePtr image, const MapRegion& region, const PeriodPalette& palette,
                    int generation) {
  const int dead = palette.entryOfPeriod[0];
  for (int j = 0; j < region.rows; ++j) {
    int index = (region.firstRow + j) * gGrid.width + region.firstColumn;
    for (int k = 0; k < region.columns; ++k, ++index) {
      int colour = cellAlive(generation, index) ? palette.entryOfPeriod[gCellPeriodMap[index]] : dead;
      gdImageSetPixel(image, k, j, colour);
    }
  }
}

// Appends a block that gd made and frees it; false when gd made none.
bool appendBlock(std::vector<uint8_t>* gif, void* block, int size) {
  if (block == nullptr) return false;
  const uint8_t* first = static_cast<const uint8_t*>(block);
  gif->insert(gif->end(), first, first + size);
  gdFree(block);
  return true;
}

}  // namespace

int animationFrameDelay(int period) {
  int delay = kCycleHundredths / period;
  if (delay < kMinFrameDelay) delay = kMinFrameDelay;
  if (delay > kMaxFrameDelay) delay = kMaxFrameDelay;
  return delay;
}

bool encodeCycleAnimation(std::vector<uint8_t>* gif) {
  gif->clear();
  const CycleStats& stats = gCycleStats;
  const int period = gPeriod;
  if (stats.maxColumn - stats.minColumn + 1 > kMaxAnimationBox ||
      stats.maxRow - stats.minRow + 1 > kMaxAnimationBox || period > kMaxAnimationPeriod) {
    return false;
  }
  const MapRegion region = cycleRegion(kMaxAnimationBox + 2);
  PeriodPalette palette;
  buildCyclePalette(&palette);
  const int delay = animationFrameDelay(period);

  // Two frames in turn: gd compares each with the one before it.
  gdImagePtr frames[2] = {gdImageCreate(region.columns, region.rows),
                          gdImageCreate(region.columns, region.rows)};
  bool ok = frames[0] != nullptr && frames[1] != nullptr;
  for (int f = 0; ok && f < 2; ++f) allocatePeriodPalette(frames[f], palette);
  int size = 0;
  for (int g = 0; ok && g < period; ++g) {
    gdImagePtr frame = frames[g % 2];
    drawGeneration(frame, region, palette, g);
    if (g == 0) {
      void* head = gdImageGifAnimBeginPtr(frame, &size, 1, kLoopForever);
      ok = appendBlock(gif, head, size);
    }
    gdImagePtr previous = g == 0 ? nullptr : frames[(g + 1) % 2];
    void* block = ok ? gdImageGifAnimAddPtr(frame, &size, 0, 0, 0, delay, gdDisposalNone, previous) : nullptr;
    ok = appendBlock(gif, block, size);
  }
  void* tail = ok ? gdImageGifAnimEndPtr(&size) : nullptr;
  ok = appendBlock(gif, tail, size);
  for (gdImagePtr frame : frames) {
    if (frame != nullptr) gdImageDestroy(frame);
  }
  if (!ok) gif->clear();
  return ok;
}

}  // namespace cyclomat
