// Generation step: one generation of the automaton from another, under the
// rule table, recording the neighbour sums that occur.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cyclomat {

// Scratch counters of the step, one byte per grid cell; owned by the run.
extern uint8_t* gNeighbourSums;

// The run's NeighbourSums: a zero-filled buffer of at least cellCount bytes in
// 2 MB pages where the system has them, or null when it cannot be had.
// releaseNeighbourSums frees it (and nothing else: null, or another buffer,
// is left alone).
uint8_t* allocateNeighbourSums();
void releaseNeighbourSums(uint8_t* sums);

// As allocateNeighbourSums, but at the start of `buffer`, a buffer of
// allocateHugeBuffer(bytes), bytes at least cellCount, that the caller owns
// and writes whole once the steps are over: the pages that the steps wrote
// then serve it, instead of as many fresh ones. releaseNeighbourSums leaves
// it to its owner.
uint8_t* borrowNeighbourSums(void* buffer, size_t bytes);

// The last 2 MB page of the run's buffer, when it takes one whole, has no
// huge-page advice at first: a search whose last generations leave most rows
// dead writes only the rows of live cells there, in small pages. This gives
// it the advice, for when the page will be mostly written; nothing happens to
// what is written already.
void adviseNeighbourSumsTail();

// The bytes usable at gNeighbourSums: cellCount, or the whole buffer when it
// comes from allocateNeighbourSums or borrowNeighbourSums.
size_t neighbourSumsCapacity();

// Computes every interior cell of generation dst from generation src and sets
// the RuleUsage flag of every interior sum. Border cells of src are not read
// and border cells of dst are not written. src and dst may share a plane.
void stepGeneration(int src, int dst);

// The accumulation phase alone: NeighbourSums as a step from generation src
// leaves them, border counters included. The packed search and cycle
// computation use the buffer as scratch and end with this, so that it holds
// what their last step would have left there.
void fillNeighbourSums(int src);

// The same, but a row of zeros is not stored where the buffer holds zeros
// already: its pages that nothing has written stay out of memory (they are
// read instead, which costs a fault as well unless it stays the last access).
void fillNeighbourSumsSparing(int src);

}  // namespace cyclomat
