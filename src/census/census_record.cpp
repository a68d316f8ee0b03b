// Census record: the field order shared by the JSON Lines, CSV and page output.
#include "census/census_record.h"

namespace cyclomat {

const char* const kRecordFields[] = {
    "file",          "object",          "x",
    "y",             "width",           "height",
    "cells",         "status",          "message",
    "rule",          "period",          "mixed",
    "max_cell_period", "cell_periods",  "population_min",
    "population_max", "population_avg", "rotor",
    "stator",        "active",          "volatility",
    "strict_volatility", "heat_min",    "heat_max",
    "heat_avg",      "temperature",     "rotor_temperature",
    "box_width",     "box_height",      "box_area",
    "rule_min",      "rule_max",        "mod",
    "kind",          "transient",       "dx",
    "dy",            "speed",           "direction",
    "mod_transform", "int_rule_min",    "int_rule_max",
    "apgcode",       "final_population", "emits",
    "warning",       "name",            "author",
    "known",         "known_as",        "known_count",
    "file_bytes",
};
// Counted here because the header declares the array without a size, so sizeof would not compile
// elsewhere.
const int kRecordFieldCount = static_cast<int>(sizeof(kRecordFields) / sizeof(kRecordFields[0]));

}  // namespace cyclomat
