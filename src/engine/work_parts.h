// Work parts: the grid engine's large loops shared among threads. A run on a
// large grid borrows threads (thread_loans.h) for its duration; a loop then
// hands out its parts, each an independent piece of the grid, to the
// calling thread and those, and returns when every part is done. Without
// borrowed threads the parts run one after another on the caller's thread,
// so that the results never depend on how many threads there are. Waiting
// threads block on a futex.
#pragma once

#include <atomic>
#include <cstdint>

namespace cyclomat {

// Part `part` of a loop, done by thread `worker` (0 is the caller,
// 0 ... partWorkers() - 1 in all): a loop may keep one scratch area or one
// partial result per worker.
using PartWork = void (*)(void* context, int part, int worker);

// The most threads a loop uses, the caller's included.
constexpr int kMostPartWorkers = 6;

// Borrows up to `wanted` - 1 threads (at most kMostPartWorkers - 1) for the
// loops to come, until endPartThreads; does nothing while they are held.
void beginPartThreads(int wanted);
void endPartThreads();

// The threads a loop runs on now: 1 plus those borrowed.
int partWorkers();

// Runs work(context, p, worker) for p = 0 ... partCount - 1 and returns when
// all have returned. The parts must not depend on each other's order. Loops
// of more than 65535 parts run on the caller's thread alone.
void runParts(int partCount, PartWork work, void* context);

// runParts over a callable taking (part, worker).
template <typename Work>
void forEachPart(int partCount, Work& work) {
  runParts(
      partCount, [](void* context, int part, int worker) { (*static_cast<Work*>(context))(part, worker); }, &work);
}

// forEachPart over 0 ... count - 1 cut into runs of `size`: work(begin, end,
// worker) for each run begin ... end - 1.
template <typename Work>
void forEachChunk(int count, int size, Work& work) {
  auto chunk = [&](int part, int worker) {
    const int begin = part * size;
    work(begin, begin + size < count ? begin + size : count, worker);
  };
  forEachPart((count + size - 1) / size, chunk);
}

// Blocks while *word holds `seen` (or returns at once if it no longer does);
// wakes every thread blocked on word. A futex costs nothing while it waits,
// and a round of 14 threads takes a fifth of the time it takes with a
// condition variable, whose mutex the woken threads would queue for.
void futexWait(std::atomic<uint32_t>* word, uint32_t seen);
void futexWake(std::atomic<uint32_t>* word);

}  // namespace cyclomat
