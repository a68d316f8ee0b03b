// Isotropic rules: the notation of birth and survival by neighbour class
// (counts with letters), read, written in its canonical form and turned into
// a rule map.
#pragma once

#include <string>

#include "pattern/rule_classes.h"
#include "pattern/rule_map.h"

namespace cyclomat {

// in[0][k]: a dead cell whose neighbours are of class k is born; in[1][k]:
// a live one survives.
struct IsotropicRule {
  bool in[2][kNeighbourClassCount];
};

// True when `text` is written in the notation: B and S parts (either case,
// in any order, '/' or '_' or nothing between them, spaces anywhere), each a
// run of digits 0 ... 8 followed by letters other than b and s or by '-'.
// Such a text is read by readIsotropicRule, validly or not; any other text
// is none of its business.
bool isIsotropicText(const std::string& text);

// Reads a text of the notation into `rule`: a digit alone or followed by '-'
// alone is every class of its count, with letters those classes, with '-'
// and letters every class but those. Returns false with `error` set to why
// the text is invalid: "1 has no letter a", "2 has letters and negated
// letters", "the B part gives 2 twice", "there is a second S part".
bool readIsotropicRule(const std::string& text, IsotropicRule* rule, std::string* error);

// The canonical form: counts in increasing order, for each the shorter of
// its letters and '-' with the others (letters alphabetical, ties to the
// letters), a count with every letter as the bare digit: "B2-a/S12", and
// "B3/S23" for a rule of whole counts.
std::string isotropicRuleText(const IsotropicRule& rule);

// True when every count is wholly in the rule or wholly out of it.
bool isOuterTotalistic(const IsotropicRule& rule);

// The next state of every configuration under the rule.
RuleMap mapOfIsotropicRule(const IsotropicRule& rule);

// The isotropic rule of a map, when the map is isotropic (every class's
// configurations agree); false otherwise.
bool isotropicRuleOfMap(const RuleMap& map, IsotropicRule* rule);

}  // namespace cyclomat
