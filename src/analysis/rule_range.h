// Rule range by configuration: which of the 512 configurations a cycle's
// cells met (on the grid or in a raster of one phase), and the rules (isotropic or MAP) under which it runs the same.
#pragma once

#include <cstdint>

#include "pattern/isotropic_rule.h"
#include "pattern/rule_map.h"

namespace cyclomat {

// used[c]: some live cell, or dead cell with a live neighbour, had
// configuration c in a generation of the cycle. Configuration 0 is never
// marked.
struct ConfigurationUsage {
  bool used[kConfigurationCount];
};

// Marks the configuration of every cell of rows firstRow ... lastRow and
// columns firstColumn ... lastColumn of a raster of bytes (row r at cells +
// r * stride), a cell alive when its byte has `mask` set. The raster holds
// the ring of cells around that rectangle too.
void markConfigurations(const uint8_t* cells, int64_t stride, uint8_t mask, int firstRow, int lastRow,
                        int firstColumn, int lastColumn, ConfigurationUsage* usage);

// The configurations that the grid's cycle of period `period` (generations
// 0 ... period - 1, the cells of gCycleStats's box and the ring around it)
// used, once the cycle's cell periods are known: a cell whose neighbourhood
// repeats every L generations (the least common multiple of their periods)
// is read for L generations only.
ConfigurationUsage gridCycleConfigurations(int period);

// The least and the greatest isotropic rule that agree with `rule` on every
// configuration used: the least holds the classes used with a live result,
// the greatest every class but those used with a dead one, and never birth
// on 0 neighbours. `rule` is isotropic.
void isotropicRange(const ConfigurationUsage& usage, const RuleMap& rule, IsotropicRule* low, IsotropicRule* high);

// The same over the configurations themselves, for any rule map.
void mapRange(const ConfigurationUsage& usage, const RuleMap& rule, RuleMap* low, RuleMap* high);

}  // namespace cyclomat
