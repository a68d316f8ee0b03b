// Rule range by configuration: a cell's configuration built column by
// column as the scan moves right, then the classes of those used.
#include "analysis/rule_range.h"

namespace cyclomat {

namespace {

// A column of three cells (top 4, middle 2, bottom 1) as the right-hand
// column of a configuration: NE 64, E 8, SE 1.
int rightColumn(int column) { return (column & 4) << 4 | (column & 2) << 2 | (column & 1); }

// Keeps the middle and right columns, moved one to the left.
constexpr int kShiftedColumns = 0x1B6;

}  // namespace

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
