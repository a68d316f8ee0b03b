// Rule range by configuration: a cell's configuration built column by
// column as the scan moves right, then the classes of those used.
#include "analysis/rule_range.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "engine/generation_store.h"
#include "engine/work_parts.h"

namespace cyclomat {

namespace {

// A column of three cells (top 4, middle 2, bottom 1) as the right-hand
// column of a configuration: NE 64, E 8, SE 1.
int rightColumn(int column) { return (column & 4) << 4 | (column & 2) << 2 | (column & 1); }

// Keeps the middle and right columns, moved one to the left.
constexpr int kShiftedColumns = 0x1B6;

// The least common multiples of the cell periods of a cycle, which are
// divisors of its period, as indices into the list of those divisors (at
// most 32 for a period up to 1200), so that combining two is one lookup.
// One index more, `never`, stands for cells never alive: combined with
// another it gives the other.
struct DivisorLcms {
  std::vector<int> divisors;     // ascending, 1 first
  std::vector<uint8_t> indexOf;  // of each cell period 0 ... period
  std::vector<uint8_t> lcm;      // lcm[a * (never + 1) + b]
  uint8_t never;
  uint8_t of(uint8_t a, uint8_t b) const { return lcm[a * (never + 1u) + b]; }
};

DivisorLcms divisorLcms(int period) {
  DivisorLcms d;
  for (int k = 1; k <= period; ++k) {
    if (period % k == 0) d.divisors.push_back(k);
  }
  d.never = static_cast<uint8_t>(d.divisors.size());
  d.indexOf.assign(static_cast<size_t>(period) + 1, 0);
  for (size_t k = 0; k < d.divisors.size(); ++k) d.indexOf[static_cast<size_t>(d.divisors[k])] = static_cast<uint8_t>(k);
  d.indexOf[0] = d.never;
  const size_t n = d.divisors.size() + 1;
  d.lcm.resize(n * n);
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = 0; b < n; ++b) {
      if (a == d.never || b == d.never) {
        d.lcm[a * n + b] = static_cast<uint8_t>(a == d.never ? b : a);
      } else {
        d.lcm[a * n + b] = d.indexOf[static_cast<size_t>(std::lcm(d.divisors[a], d.divisors[b]))];
      }
    }
  }
  return d;
}

// The 8 x 8 bit matrix of the bytes of `x` (row k the byte at bits 56 - 8k
// ... 63 - 8k, column 0 its top bit) transposed: afterwards the byte at bits
// 8g ... 8g + 7 holds bit g of each former byte, the first byte topmost.
uint64_t transposeBits(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
  return x ^ t ^ (t << 28);
}

// Marks the configurations of grid cell `cell` in generations 0 ... count
// - 1. A plane's byte holds eight generations of a cell: the nine bytes of
// the neighbourhood, NW to SE, give eight configurations at once, the first
// eight bits of each by one transposition and the last (SE) by a shift.
void markCellGenerations(int cell, int count, ConfigurationUsage* usage) {
  const int width = gGrid.width;
  for (int first = 0; first < count; first += kGenerationsPerPlane) {
    const uint8_t* plane = gStore.planes[first] + cell;
    uint64_t rows = 0;
    for (const int offset : {-width - 1, -width, -width + 1, -1, 0, 1, width - 1, width}) {
      rows = rows << 8 | plane[offset];
    }
    const uint64_t leading = transposeBits(rows);
    const int last = plane[width + 1];
    const int generations = std::min(kGenerationsPerPlane, count - first);
    for (int g = 0; g < generations; ++g) {
      usage->used[((leading >> (8 * g)) & 0xFF) << 1 | ((last >> g) & 1)] = true;
    }
  }
}

// The region read: the cycle's box and the ring around it (the grid's
// border ring is never stepped), and what its rows need.
struct CycleRegion {
  int firstRow, lastRow, firstColumn, lastColumn;
  const DivisorLcms* lcms;
};

// Marks the configurations of rows begin ... end - 1 of the region. Per
// row, the lcm of each cell's period and its left and right neighbours';
// rows r - 1, r and r + 1 at hand for the cells of row r.
void markRegionRows(const CycleRegion& region, int begin, int end, ConfigurationUsage* usage) {
  const DivisorLcms& d = *region.lcms;
  const int width = gGrid.width;
  const int columns = region.lastColumn - region.firstColumn + 1;
  std::vector<uint8_t> rows[3];
  // Most cells of a large field are dead and stay so: runs of them cost a
  // test, not a lookup.
  auto rowLcms = [&](int row, std::vector<uint8_t>* out) {
    out->resize(static_cast<size_t>(columns));
    const uint16_t* p = gCellPeriodMap + static_cast<size_t>(row) * width + region.firstColumn;
    for (int x = 0; x < columns; ++x) {
      const uint16_t left = p[x - 1];
      const uint16_t middle = p[x];
      const uint16_t right = p[x + 1];
      (*out)[static_cast<size_t>(x)] =
          (left | middle | right) == 0 ? d.never : d.of(d.of(d.indexOf[left], d.indexOf[middle]), d.indexOf[right]);
    }
  };
  const uint64_t neverWord = 0x0101010101010101ULL * d.never;
  auto neverAt = [&](const std::vector<uint8_t>& lcms, int x) {
    uint64_t word;
    memcpy(&word, lcms.data() + x, sizeof word);
    return word == neverWord;
  };
  rowLcms(begin - 1, &rows[0]);
  rowLcms(begin, &rows[1]);
  for (int row = begin; row < end; ++row) {
    rowLcms(row + 1, &rows[2]);
    for (int x = 0; x < columns; ++x) {
      if (x % 8 == 0 && x + 8 <= columns && neverAt(rows[0], x) && neverAt(rows[1], x) && neverAt(rows[2], x)) {
        x += 7;
        continue;
      }
      const size_t i = static_cast<size_t>(x);
      const uint8_t lcm = d.of(d.of(rows[0][i], rows[1][i]), rows[2][i]);
      // A cell whose neighbourhood is never alive has configuration 0.
      if (lcm != d.never) markCellGenerations(row * width + region.firstColumn + x, d.divisors[lcm], usage);
    }
    std::swap(rows[0], rows[1]);
    std::swap(rows[1], rows[2]);
  }
}

constexpr int kRowsPerPart = 64;

}  // namespace

ConfigurationUsage gridCycleConfigurations(int period) {
  const CycleStats& s = gCycleStats;
  const DivisorLcms lcms = divisorLcms(period);
  const CycleRegion region = {std::max(1, s.minRow - 1), std::min(gGrid.height - 2, s.maxRow + 1),
                              std::max(1, s.minColumn - 1), std::min(gGrid.width - 2, s.maxColumn + 1), &lcms};
  // One usage per thread, joined at the end.
  std::vector<ConfigurationUsage> usages(kMostPartWorkers, ConfigurationUsage{});
  auto markRows = [&](int begin, int end, int worker) {
    markRegionRows(region, region.firstRow + begin, region.firstRow + end, &usages[static_cast<size_t>(worker)]);
  };
  forEachChunk(region.lastRow - region.firstRow + 1, kRowsPerPart, markRows);
  ConfigurationUsage usage = {};
  for (const ConfigurationUsage& part : usages) {
    for (int c = 1; c < kConfigurationCount; ++c) usage.used[c] = usage.used[c] || part.used[c];
  }
  return usage;
}

void markConfigurations(const uint8_t* cells, int64_t stride, uint8_t mask, int firstRow, int lastRow,
                        int firstColumn, int lastColumn, ConfigurationUsage* usage) {
  for (int row = firstRow; row <= lastRow; ++row) {
    const uint8_t* lines[3] = {cells + (row - 1) * stride, cells + row * stride, cells + (row + 1) * stride};
    auto column = [&](int x) {
      return ((lines[0][x] & mask) != 0 ? 4 : 0) | ((lines[1][x] & mask) != 0 ? 2 : 0) |
             ((lines[2][x] & mask) != 0 ? 1 : 0);
    };
    // Here `configuration` is that of the cell left of x.
    int configuration = rightColumn(column(firstColumn - 1)) << 1 | rightColumn(column(firstColumn));
    for (int x = firstColumn; x <= lastColumn; ++x) {
      configuration = (configuration << 1 & kShiftedColumns) | rightColumn(column(x + 1));
      usage->used[configuration] = true;
    }
  }
  usage->used[0] = false;
}

void isotropicRange(const ConfigurationUsage& usage, const RuleMap& rule, IsotropicRule* low, IsotropicRule* high) {
  for (int part = 0; part < 2; ++part) {
    for (int k = 0; k < kNeighbourClassCount; ++k) {
      low->in[part][k] = false;
      high->in[part][k] = part == 1 || kNeighbourClasses[k].count > 0;
    }
  }
  for (int c = 0; c < kConfigurationCount; ++c) {
    if (!usage.used[c]) continue;
    const int part = (c & kCentreBit) != 0 ? 1 : 0;
    const int k = neighbourClassOf(c);
    if (rule.next[c] != 0) {
      low->in[part][k] = true;
    } else {
      high->in[part][k] = false;
    }
  }
}

void mapRange(const ConfigurationUsage& usage, const RuleMap& rule, RuleMap* low, RuleMap* high) {
  for (int c = 0; c < kConfigurationCount; ++c) {
    const bool live = rule.next[c] != 0;
    low->next[c] = usage.used[c] && live ? 1 : 0;
    high->next[c] = c != 0 && (!usage.used[c] || live) ? 1 : 0;
  }
}

}  // namespace cyclomat
