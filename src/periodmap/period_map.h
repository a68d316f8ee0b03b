// Period map: a PNG picture of the bounding box, each cell coloured by its own
// period; its palette and region also serve the cycle animation and the page.
#pragma once

#include <gd.h>

#include <cstdint>
#include <vector>

#include "engine/generation_store.h"

namespace cyclomat {

// Draws the period map of the analysed cycle and writes it to `fileName`.
// Returns 1 when the whole file was written, 0 when it could not be created
// or written. A regular file is replaced only once the new picture is whole.
int renderPeriodMap(const char* fileName);

// The same picture as PNG bytes in memory, exactly what renderPeriodMap
// writes. Returns false, with `png` empty, when gd cannot make the picture.
bool encodePeriodMap(std::vector<uint8_t>* png);

struct MapRegion;

// The map of the whole cycle at one pixel per cell and without the
// generation-0 marks, as PNG bytes, for a viewer that draws the cells itself;
// `region` tells which cells it shows. False, with `png` empty, when gd fails.
bool encodeCellPeriodMap(std::vector<uint8_t>* png, MapRegion* region);

struct MapColour {
  int red;
  int green;
  int blue;
};

// The colours of a map in the order gd allocates them (black, grey, white,
// dark grey, then one table colour per other period that occurs, longest
// first, the eighth shared by every later one), and the entry each period is
// drawn with. Periods that occur nowhere keep entry 0 and are never drawn.
constexpr int kMaxMapPaletteSize = 12;
constexpr int kMapMarkEntry = 0;  // black, the generation-0 mark

struct PeriodPalette {
  int size;
  MapColour colours[kMaxMapPaletteSize];
  int entryOfPeriod[kMaxGenerations + 1];
};

// The palette for full period `period` (1 ... kMaxGenerations) when
// occurs[p], p = 0 ... period, tells which periods some cell has.
void buildPeriodPalette(int period, const bool* occurs, PeriodPalette* palette);

// The palette of the analysed cycle, from the PeriodHistogram and P.
void buildCyclePalette(PeriodPalette* palette);

// Allocates every colour of `palette` on a fresh palette image, so that
// entry i of the palette is gd colour index i.
void allocatePeriodPalette(gdImagePtr image, const PeriodPalette& palette);

// The grid cells a picture of the cycle shows: the bounding box of the cycle
// and a frame one cell wide, each side cut to at most maxCells cells from the
// top left.
struct MapRegion {
  int firstRow;
  int firstColumn;
  int columns;
  int rows;
};

MapRegion cycleRegion(int maxCells);

}  // namespace cyclomat
