// Results report: period table, figures and rule range, written with printf.
#include "app/report.h"

#include <cstdio>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "engine/period_search.h"
#include "pattern/rule_table.h"

namespace cyclomat {

namespace {

// The denominator must not be zero: activeCells is positive once the analysis succeeds, and
// callers dividing by rotorCells have to know that it is too.
double percent(double numerator, int denominator) {
  return numerator * 100.0 / static_cast<double>(denominator);
}

void printPeriodTable(int period, const CycleStats& stats) {
  // The histogram has period + 1 entries, so `period` is the last valid index.
  for (int p = period; p >= 1; --p) {
    int count = gPeriodHistogram[p];
    if (count == 0) continue;
    printf("%4d  %6d", p, count);
    printf("  %6.2f%%", percent(count, stats.activeCells));
    // Cells of period 1 are not rotor cells, so their row ends early. A nonzero count at p > 1
    // also means rotorCells is nonzero.
    if (p > 1) printf(" %6.2f%%", percent(count, stats.rotorCells));
    printf("\n");
  }
}

bool sumOccurred(int i) { return gRuleUsage.flags[i] != 0; }
bool sumInRule(int i) { return gRuleTable.entries[i] != 0; }

// Writes "B...", then "/S..." before survival entry 9, with the digit of every
// entry from `first` to 17 that `include` accepts.
template <typename Include>
void formatRule(char* text, int first, Include include) {
  // The longest text takes 22 bytes with its zero byte, which fits kRuleTextSize.
  char* out = text;
  *out++ = 'B';
  for (int i = first; i < kNeighbourSumCount; ++i) {
    if (i == kSurvivalOffset) {
      *out++ = '/';
      *out++ = 'S';
    }
    // Both halves share one digit formula: entry 3 and entry 12 each give '3', before and after
    // the slash.
    if (include(i)) *out++ = static_cast<char>('0' + i % kSurvivalOffset);
  }
  *out = '\0';
}

}  // namespace

// Entries 1 ... 17, birth digits then survival digits; entry 0 (birth on no
// neighbours) is never written.
int formatRuleRange(char* low, char* high) {
  bool someUnused = false;
  for (int i = 1; i < kNeighbourSumCount; ++i) someUnused = someUnused || !sumOccurred(i);
  formatRule(low, 1, [](int i) { return sumOccurred(i) && sumInRule(i); });
  // A sum that occurred is treated alike in both texts; one that never occurred is left out of
  // `low` and put into `high`. So the texts differ exactly when someUnused is true.
  formatRule(high, 1, [](int i) { return !sumOccurred(i) || sumInRule(i); });
  return someUnused ? 1 : 0;
}

void formatRuleTable(char* text) {
  formatRule(text, 0, [](int i) { return sumInRule(i); });
}

namespace {

void printRuleRange() {
  char low[kRuleTextSize];
  char high[kRuleTextSize];
  if (formatRuleRange(low, high)) {
    printf("rule: %s - %s\n", low, high);
  } else {
    printf("rule: %s\n", low);
  }
}

}  // namespace

void printReport() {
  const int period = gPeriod;
  const CycleStats& stats = gCycleStats;
  const int statorCells = gPeriodHistogram[1];
  printf("Cyclomat results:\n");
  printf("        cells periods\n");
  printf("period  count  %%total  %%rotor\n");
  printf("------  -----  ------  ------\n");
  printPeriodTable(period, stats);
  printf("period=");
  // Cells of periods 2 and 3 alone give a cycle of 6 with a maximum of 3, printed as MIXED.
  if (stats.maxCellPeriod == period) {
    printf("%d\n", period);
  } else {
    printf("MIXED; LCM: %d, max: %d\n", period, stats.maxCellPeriod);
  }
  printf("pop: min=%d, max=%d, avg=%.2f \n", stats.populationMin, stats.populationMax,
         stats.populationAverage);
  printf("active cells: rotor=%d, stator=%d, total=%d\n", stats.rotorCells, statorCells,
         stats.activeCells);
  printf("volatility=%.2f%%", percent(stats.rotorCells, stats.activeCells));
  printf(", strict-volatility=");
  // Only cells whose own period is the full one count here, so that same mixed cycle gives 0.00%.
  printf("%.2f%%\n", percent(gPeriodHistogram[period], stats.activeCells));
  printf("heat: min=%d, max=%d, avg=%.2f\n", stats.heatMin, stats.heatMax, stats.heatAverage);
  printf("temperature=%.2f%%, ", percent(stats.heatAverage, stats.activeCells));
  printf("rotor-temperature=");
  // With no rotor cells the division would be by zero.
  if (stats.rotorCells > 0) {
    printf("%.2f%%\n", percent(stats.heatAverage, stats.rotorCells));
  } else {
    printf("n/a\n");
  }
  // Both bounds are inclusive: columns 4 to 6 make a width of 3.
  int boxWidth = stats.maxColumn - stats.minColumn + 1;
  int boxHeight = stats.maxRow - stats.minRow + 1;
  printf("bounding box: %d x %d = %d\n", boxWidth, boxHeight, boxWidth * boxHeight);
  printRuleRange();
}

}  // namespace cyclomat
