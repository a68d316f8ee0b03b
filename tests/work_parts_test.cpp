// Work parts: every part of a loop is done once, by one of the threads the
// lender granted, and the threads borrowed go back; threads that wait
// between loops cost no CPU time.
#include "engine/work_parts.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "engine/thread_loans.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

using namespace cyclomat;

// A lender of at most `gAvailable` threads at once, which counts them.
int gAvailable = 0;
int gLent = 0;
int lendSome(int wanted) {
  const int granted = std::min(wanted, gAvailable - gLent);
  gLent += granted;
  return granted;
}
void takeBack(int count) { gLent -= count; }

TEST(WorkParts, EveryPartOnceOnTheThreadsGranted) {
  struct Case {
    int available;  // threads the lender has
    int wanted;     // threads asked for, the caller's included
    int workers;    // threads a loop then runs on
  };
  const Case cases[] = {{0, 8, 1}, {1, 8, 2}, {3, 8, 4}, {20, 8, kMostPartWorkers}, {20, 100, kMostPartWorkers},
                        {20, 1, 1}};
  const int partCounts[] = {0, 1, 2, 7, 64, 1000};
  setThreadLender(lendSome, takeBack);
  for (const Case& c : cases) {
    SCOPED_TRACE("available " + std::to_string(c.available) + ", wanted " + std::to_string(c.wanted));
    gAvailable = c.available;
    beginPartThreads(c.wanted);
    EXPECT_EQ(partWorkers(), c.workers);
    EXPECT_EQ(gLent, c.workers - 1);
    for (int parts : partCounts) {
      std::vector<std::atomic<int>> done(static_cast<size_t>(parts));
      std::atomic<bool> workerOutOfRange{false};
      auto work = [&](int part, int worker) {
        done[static_cast<size_t>(part)].fetch_add(1);
        if (worker < 0 || worker >= partWorkers()) workerOutOfRange = true;
      };
      // Loops one after another, as a run's steps come.
      for (int loop = 0; loop < 20; ++loop) forEachPart(parts, work);
      for (int p = 0; p < parts; ++p) EXPECT_EQ(done[static_cast<size_t>(p)].load(), 20) << "part " << p;
      EXPECT_FALSE(workerOutOfRange);
    }
    endPartThreads();
    EXPECT_EQ(partWorkers(), 1);
    EXPECT_EQ(gLent, 0);
  }
  setThreadLender(nullptr, nullptr);
}

TEST(WorkParts, ThreadsWaitingBetweenLoopsCostNothing) {
  // Threads that have had work wait while the caller sleeps: if they
  // spun or yielded, the process would use several cores meanwhile.
  beginPartThreads(kMostPartWorkers);
  ASSERT_EQ(partWorkers(), kMostPartWorkers);
  std::atomic<long> sum{0};
  auto work = [&](int part, int) { sum += part; };
  for (int loop = 0; loop < 100; ++loop) forEachPart(64, work);
  const double cpuStart = processCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double cpu = processCpuSeconds() - cpuStart;
  EXPECT_LT(cpu, 0.05) << "cpu " << cpu << " s over 0.3 s of waiting";
  forEachPart(64, work);
  EXPECT_EQ(sum.load(), 101L * 64 * 63 / 2);
  endPartThreads();
}

// The process's address space in bytes, from /proc/self/statm.
long addressSpaceBytes() {
  long pages = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (fscanf(statm, "%ld", &pages) != 1) pages = -1;
  fclose(statm);
  return pages * sysconf(_SC_PAGESIZE);
}

TEST(WorkParts, ThreadsTakeLittleAddressSpace) {
  // A memory limit counts address space: a run that fits under one on its
  // own must still fit with its threads, whose stacks are small.
  const long before = addressSpaceBytes();
  ASSERT_GT(before, 0);
  beginPartThreads(kMostPartWorkers);
  ASSERT_EQ(partWorkers(), kMostPartWorkers);
  const long grown = addressSpaceBytes() - before;
  endPartThreads();
  EXPECT_LT(grown, 4L << 20) << grown << " bytes for " << kMostPartWorkers - 1 << " threads";
}

TEST(WorkParts, UsableCoresAreThoseOfTheAffinity) {
  // As under taskset: a run confined to one core runs its loops alone.
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usableCores(), 1);
  beginPartThreads(usableCores());
  EXPECT_EQ(partWorkers(), 1);
  endPartThreads();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(usableCores(), CPU_COUNT(&before));
}

}  // namespace
}  // namespace cyclomat_test
