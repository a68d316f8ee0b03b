// Results report: the plain-text measurements of one analysed cycle.
#pragma once

namespace cyclomat {

// Prints the report from the period, the cycle statistics, the period
// histogram and the rule tables. Cannot fail.
void printReport();

}  // namespace cyclomat
