// Mod of an oscillator: the first generation that is generation 0 again up to
// a symmetry of the square and a translation.
#pragma once

namespace cyclomat {

// For the cycle in generations 0 ... P - 1 of the store (after computeCycle
// and analyseCycle): the least divisor m of P such that generation m is
// generation 0 turned by a multiple of 90 degrees or reflected, then moved.
// P itself always qualifies. Returns 0 when there is no period.
int computeMod();

}  // namespace cyclomat
