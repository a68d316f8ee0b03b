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

// The first caveat that holds, in this order: the rule text is not B/S
// (`readAs` is the rule the reader made of it), the data holds state
// letters, the blocks were placed, a run count was dropped at a line end,
// the plane's cycle differs from the grid's (`identity` null when the
// object was not run on the plane). Empty when none holds.
std::string identityWarning(const PatternNotes& notes, const std::string& readAs, const GridOutcome& grid,
                            const ObjectIdentity* identity, int limit);

}  // namespace cyclomat
