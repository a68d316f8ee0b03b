// Period map: a PNG picture of the bounding box, each cell coloured by its own period.
#pragma once

#include <cstdint>
#include <vector>

namespace cyclomat {

// Draws the period map of the analysed cycle and writes it to `fileName`.
// Returns 1 when the whole file was written, 0 when it could not be created
// or written. A regular file is replaced only once the new picture is whole.
int renderPeriodMap(const char* fileName);

// The same picture as PNG bytes in memory. False when gd could not make it.
bool encodePeriodMap(std::vector<uint8_t>* png);

}  // namespace cyclomat
