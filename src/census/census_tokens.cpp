// Census tokens: one byte in a non-blocking pipe per free token, and a page
// shared with the workers in which each worker counts the tokens its
// threads hold, so that the parent can give back those of a worker that
// died holding them.
#include "census/census_tokens.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "census/census_workers.h"
#include "engine/thread_loans.h"

namespace cyclomat {

namespace {

// The tokens a worker's threads hold; `pid` 0 marks a free entry.
struct HeldTokens {
  std::atomic<pid_t> pid;
  std::atomic<int> count;
};

int gRead = -1;
int gWrite = -1;
HeldTokens* gHeld = nullptr;  // one entry per token, in a shared mapping
int gEntries = 0;
bool gTokenAtHand = false;
std::mutex gLending;  // a worker's threads may borrow at once

// This worker's entry (claimed at its first loan), or null.
HeldTokens* ownEntry() {
  static pid_t owner = 0;
  static HeldTokens* entry = nullptr;
  pid_t self = getpid();
  if (owner == self) return entry;
  owner = self;
  entry = nullptr;
  for (int i = 0; i < gEntries && entry == nullptr; ++i) {
    pid_t expected = 0;
    if (gHeld[i].pid.compare_exchange_strong(expected, self)) entry = &gHeld[i];
  }
  return entry;
}

bool takeToken() {
  char token;
  while (true) {
    ssize_t got = read(gRead, &token, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

void giveTokens(int count) {
  char tokens[64] = {};
  while (count > 0) {
    int chunk = count < 64 ? count : 64;
    ssize_t done = write(gWrite, tokens, static_cast<size_t>(chunk));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    count -= static_cast<int>(done);
  }
}

// The lender of a worker's threads: as many tokens as the pipe has, up to
// `wanted`, counted in the worker's entry as soon as each is taken.
int lendThreads(int wanted) {
  std::lock_guard<std::mutex> lock(gLending);
  HeldTokens* entry = gRead >= 0 ? ownEntry() : nullptr;
  if (entry == nullptr) return 0;
  int granted = 0;
  while (granted < wanted && takeToken()) {
    entry->count.fetch_add(1);
    ++granted;
  }
  allowThreadStacks(entry->count.load());
  return granted;
}

void takeBackThreads(int count) {
  std::lock_guard<std::mutex> lock(gLending);
  HeldTokens* entry = ownEntry();
  if (entry == nullptr) return;
  entry->count.fetch_sub(count);
  giveTokens(count);
}

}  // namespace

void openCensusTokens(int jobs) {
  int fds[2];
  void* page = mmap(nullptr, sizeof(HeldTokens) * static_cast<size_t>(jobs), PROT_READ | PROT_WRITE,
                    MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED || pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    if (page != MAP_FAILED) munmap(page, sizeof(HeldTokens) * static_cast<size_t>(jobs));
    setThreadLender(lendThreads, takeBackThreads);
    return;
  }
  // The workers are forked, not executed, so that close-on-exec keeps the
  // pipe from programs run later, not from them.
  gRead = fds[0];
  gWrite = fds[1];
  gHeld = static_cast<HeldTokens*>(page);  // zero-filled: every entry free
  gEntries = jobs;
  gTokenAtHand = false;
  giveTokens(jobs);
  setThreadLender(lendThreads, takeBackThreads);
}

bool haveWorkerToken() {
  if (!gTokenAtHand) gTokenAtHand = gRead < 0 || takeToken();
  return gTokenAtHand;
}

void spendWorkerToken() { gTokenAtHand = false; }

void dropWorkerToken() {
  if (gTokenAtHand && gRead >= 0) giveTokens(1);
  gTokenAtHand = false;
}

void releaseWorkerTokens(pid_t pid) {
  if (gRead < 0) return;
  int count = 1;
  for (int i = 0; i < gEntries; ++i) {
    if (gHeld[i].pid.load() != pid) continue;
    count += gHeld[i].count.exchange(0);
    gHeld[i].pid.store(0);
  }
  giveTokens(count);
}

int censusTokenFd() { return gRead; }

void closeCensusTokens() {
  if (gRead < 0) return;
  close(gRead);
  close(gWrite);
  munmap(gHeld, sizeof(HeldTokens) * static_cast<size_t>(gEntries));
  gRead = gWrite = -1;
  gHeld = nullptr;
  gEntries = 0;
  gTokenAtHand = false;
  setThreadLender(nullptr, nullptr);
}

}  // namespace cyclomat
