// Census identity: the identification of a record's object written into its
// fields (kind, cycle, movement, mod's turn, apgcode, warning), with the
// plane's figures where the grid has none.
#pragma once

#include <nlohmann/json.hpp>

#include "identify/pattern_notes.h"
#include "pattern/rule_reading.h"

namespace cyclomat {

// For a run whose generation 0 is decoded in the grid (the analysis `ok`
// when `gridAnalysed`, else without a period), before endRun: runs the
// object on the plane for up to `generations` generations and sets the
// identity fields, and the figures of a cycle that the grid did not find.
// Objects of a rule with birth on 0 neighbours, or of a rule text that the
// census does not read (`reading`), get no kind.
void setIdentityFields(nlohmann::ordered_json& fields, bool gridAnalysed, const PatternNotes& notes,
                       const RuleReading& reading, int generations);

}  // namespace cyclomat
