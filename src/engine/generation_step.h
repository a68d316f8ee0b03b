// Generation step: one generation of the automaton from another, under the
// rule table, recording the neighbour sums that occur.
#pragma once

#include <cstdint>

namespace cyclomat {

// Scratch counters of the step, one byte per grid cell; owned by the run.
extern uint8_t* gNeighbourSums;

// Computes every interior cell of generation dst from generation src and sets
// the RuleUsage flag of every interior sum. Border cells of src are not read
// and border cells of dst are not written. src and dst may share a plane.
void stepGeneration(int src, int dst);

// The accumulation phase alone: NeighbourSums as a step from generation src
// leaves them, border counters included. The packed search and cycle
// computation use the buffer as scratch and end with this, so that it holds
// what their last step would have left there.
void fillNeighbourSums(int src);

}  // namespace cyclomat
