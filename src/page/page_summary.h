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

// Two records are the same object when they have the same rule and the same
// apgcode; an `ov_` code names a class of objects too large to encode, so
// such a record is the same as no other. The key is empty for those and for
// records without a code.
std::string identityKey(const CensusRecord& record);

// Records per identity key.
std::map<std::string, int> identityCounts(const std::vector<CensusRecord>& records);

}  // namespace cyclomat
