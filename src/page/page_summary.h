// Page summary: what the census holds (kinds, apgcodes, periods) and the
// chart of records per period, as the page shows them before any filter.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "census/census_record.h"

namespace cyclomat {

void appendSummary(std::string* out, const std::vector<CensusRecord>& records);

// Records per period, one bar per period or, past kChartBars periods, per
// group of periods; a log scale, so that 1 shows beside 856.
constexpr int kChartBars = 40;
void appendChart(std::string* out, const std::vector<CensusRecord>& records);

// Records per apgcode.
std::map<std::string, int> apgcodeCounts(const std::vector<CensusRecord>& records);

}  // namespace cyclomat
