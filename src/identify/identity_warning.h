// Identity warning: the one sentence a record carries when its figures need
// a caveat (a rule or states the reader does not know, a plane cycle unlike
// the grid's).
#pragma once

#include <string>

#include "identify/object_identity.h"
#include "identify/pattern_notes.h"

namespace cyclomat {

// What the grid analysis found: a period (0 for none).
struct GridOutcome {
  int period;
};

// The first caveat that holds, in this order: the rule text is not one the
// census reads (`readAs` is the rule that cyclomat's reader made of it), the
// data holds state letters and the rule is no History rule, the rule was
// written for a bounded grid, the blocks were placed, a run count was
// dropped at a line end, the plane's cycle differs from the grid's
// (`identity` null when the object was not run on the plane). Empty when
// none holds.
std::string identityWarning(const PatternNotes& notes, const RuleReading& reading, const std::string& readAs,
                            const GridOutcome& grid, const ObjectIdentity* identity, int limit);

}  // namespace cyclomat
