// Work parts: a pool of borrowed threads that block between loops. The
// caller waits for the parts handed out, never for a thread that the system
// has not run yet: a worker that wakes late finds the parts taken and waits
// again, so that a busy machine slows a loop down no more than it slows the
// threads that do the parts.
#include "engine/work_parts.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "engine/thread_loans.h"

namespace cyclomat {

void futexWait(std::atomic<uint32_t>* word, uint32_t seen) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

namespace {

// A run of parts that one thread takes first: the round (high half), the
// end of the run (bits 16 ... 31) and its next part (low 16 bits). A part is
// taken by moving the next part on.
struct alignas(64) PartRun {
  std::atomic<uint64_t> grab{0};
};

struct PartPool;

// What a worker thread starts with.
struct WorkerStart {
  PartPool* pool;
  int worker;
};

// The pool. A loop is a round, whose parts are cut into one run per thread:
// each thread takes the parts of its own run first, then those left in the
// others'. A thread thus does the same parts of a grid loop after loop while
// all are running, and finds them still in its cache. `done` counts the
// parts finished. The round's work is written before its runs and read only
// after a grab of that round. The threads are the system's own, not
// std::thread, whose start state is freed on the new thread: that first free
// would give each thread a malloc arena of its own, and a fresh page for it,
// though it allocates nothing.
struct PartPool {
  pthread_t threads[kMostPartWorkers];
  WorkerStart starts[kMostPartWorkers];
  int threadCount = 0;
  std::atomic<uint32_t> round{0};
  PartRun runs[kMostPartWorkers];
  std::atomic<uint32_t> done{0};
  std::atomic<int> roundSleepers{0};  // threads that may be blocked on round
  std::atomic<int> doneSleepers{0};   // on done (the caller)
  std::atomic<bool> stop{false};
  PartWork work = nullptr;
  void* context = nullptr;
  uint32_t count = 0;  // the round's parts
};

PartPool* gPool = nullptr;

constexpr uint64_t kPartBits = 0xFFFF;
constexpr size_t kThreadStackBytes = static_cast<size_t>(256) << 10;

// A waiting thread checks for a while (some tens of microseconds) before it
// blocks: the loops of a run come one after another, a few microseconds
// apart, and waking a blocked thread takes longer than a loop's part. A
// thread that has nothing to do for longer blocks and costs nothing.
constexpr int kSpinChecks = 1000;

inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits until *word no longer holds `seen`. While it may block it is counted
// in `sleepers`; the counts and the word are read and written in one total
// order (seq_cst), so that a waker that changes the word and then finds no
// sleeper knows that every waiter will see the change.
void waitWhile(std::atomic<uint32_t>* word, uint32_t seen, std::atomic<int>* sleepers) {
  for (int i = 0; i < kSpinChecks; ++i) {
    if (word->load(std::memory_order_acquire) != seen) return;
    spinPause();
  }
  while (word->load(std::memory_order_seq_cst) == seen) {
    sleepers->fetch_add(1, std::memory_order_seq_cst);
    if (word->load(std::memory_order_seq_cst) == seen) futexWait(word, seen);
    sleepers->fetch_sub(1, std::memory_order_seq_cst);
  }
}

// After a change of *word: wakes the threads that may be blocked on it.
void wakeSleepers(std::atomic<uint32_t>* word, const std::atomic<int>* sleepers) {
  if (sleepers->load(std::memory_order_seq_cst) > 0) futexWake(word);
}

// Does parts of round `round` from run r until none is left there.
void doRun(PartPool* pool, uint32_t round, int r, int worker) {
  const uint64_t roundBits = static_cast<uint64_t>(round) << 32;
  std::atomic<uint64_t>& grab = pool->runs[r].grab;
  uint64_t word = grab.load(std::memory_order_acquire);
  while ((word >> 32 << 32) == roundBits) {
    const uint32_t end = static_cast<uint32_t>(word >> 16) & kPartBits;
    const uint32_t part = static_cast<uint32_t>(word) & kPartBits;
    if (part >= end) return;
    if (!grab.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
    // The round cannot end before this part is counted, so its count and
    // work are still the round's here; after the count, they may not be.
    const uint32_t count = pool->count;
    pool->work(pool->context, static_cast<int>(part), worker);
    if (pool->done.fetch_add(1, std::memory_order_seq_cst) + 1 == count && worker != 0) {
      wakeSleepers(&pool->done, &pool->doneSleepers);
    }
    word = grab.load(std::memory_order_acquire);
  }
}

// Does the parts of round `round`: the thread's own run, then the others'.
void doParts(PartPool* pool, uint32_t round, int worker) {
  const int runs = 1 + pool->threadCount;
  for (int i = 0; i < runs; ++i) doRun(pool, round, (worker + i) % runs, worker);
}

void* runWorker(void* start) {
  PartPool* pool = static_cast<WorkerStart*>(start)->pool;
  const int worker = static_cast<WorkerStart*>(start)->worker;
  uint32_t seen = 0;
  while (true) {
    waitWhile(&pool->round, seen, &pool->roundSleepers);
    seen = pool->round.load(std::memory_order_acquire);
    if (pool->stop.load(std::memory_order_relaxed)) return nullptr;
    doParts(pool, seen, worker);
  }
}

}  // namespace

void beginPartThreads(int wanted) {
  if (gPool != nullptr) return;
  const int granted = borrowThreads(std::min(wanted, kMostPartWorkers) - 1);
  if (granted < 1) return;
  gPool = new PartPool;
  // The parts need little stack: small stacks keep the threads' address
  // space (counted by a memory limit such as the census's) to a few MB.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kThreadStackBytes);
  for (int t = 1; t <= granted; ++t) {
    gPool->starts[t] = WorkerStart{gPool, t};
    if (pthread_create(&gPool->threads[gPool->threadCount], &attributes, runWorker, &gPool->starts[t]) != 0) break;
    ++gPool->threadCount;
  }
  pthread_attr_destroy(&attributes);
  // Threads the system would not make go back to the lender.
  returnThreads(granted - gPool->threadCount);
  if (gPool->threadCount == 0) {
    delete gPool;
    gPool = nullptr;
  }
}

void endPartThreads() {
  if (gPool == nullptr) return;
  gPool->stop.store(true, std::memory_order_relaxed);
  gPool->round.fetch_add(1, std::memory_order_seq_cst);
  futexWake(&gPool->round);
  for (int t = 0; t < gPool->threadCount; ++t) pthread_join(gPool->threads[t], nullptr);
  returnThreads(gPool->threadCount);
  delete gPool;
  gPool = nullptr;
}

int partWorkers() { return gPool != nullptr ? 1 + gPool->threadCount : 1; }

void runParts(int partCount, PartWork work, void* context) {
  if (gPool == nullptr || partCount < 2 || static_cast<uint64_t>(partCount) > kPartBits) {
    for (int p = 0; p < partCount; ++p) work(context, p, 0);
    return;
  }
  PartPool* pool = gPool;
  const uint32_t count = static_cast<uint32_t>(partCount);
  const uint32_t round = pool->round.load(std::memory_order_relaxed) + 1;
  pool->work = work;
  pool->context = context;
  pool->count = count;
  pool->done.store(0, std::memory_order_relaxed);
  const uint32_t runs = 1 + static_cast<uint32_t>(pool->threadCount);
  for (uint32_t r = 0; r < runs; ++r) {
    const uint64_t begin = count * r / runs;
    const uint64_t end = count * (r + 1) / runs;
    pool->runs[r].grab.store(static_cast<uint64_t>(round) << 32 | end << 16 | begin, std::memory_order_release);
  }
  pool->round.store(round, std::memory_order_seq_cst);
  wakeSleepers(&pool->round, &pool->roundSleepers);
  doParts(pool, round, 0);
  for (uint32_t finished = pool->done.load(std::memory_order_acquire); finished != count;
       finished = pool->done.load(std::memory_order_acquire)) {
    waitWhile(&pool->done, finished, &pool->doneSleepers);
  }
}

}  // namespace cyclomat
