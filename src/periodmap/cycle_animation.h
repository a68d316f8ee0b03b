// Cycle animation: one full cycle of the analysed pattern as an animated GIF,
// each live cell in the colour that the period map gives its own period.
#pragma once

#include <cstdint>
#include <vector>

namespace cyclomat {

// Larger cycles get no animation: their GIFs would swamp a page.
constexpr int kMaxAnimationBox = 256;     // cells on either side of the bounding box
constexpr int kMaxAnimationPeriod = 240;  // frames

// After analyseCycle has succeeded, with the cycle still in the store:
// generations 0 ... P - 1 as the frames of a GIF that loops for ever, one
// pixel per cell of the period map's region (the bounding box and its frame
// one cell wide), meant to be enlarged by whoever shows it. Live cells have
// their period's map colour, dead cells the map's grey. Returns false and
// leaves `gif` empty when the box is wider or higher than kMaxAnimationBox,
// when P is above kMaxAnimationPeriod, or when gd fails.
bool encodeCycleAnimation(std::vector<uint8_t>* gif);

// Hundredths of a second per frame for period P: a cycle takes about six
// seconds, each frame between 0.04 s and 0.25 s.
int animationFrameDelay(int period);

}  // namespace cyclomat
