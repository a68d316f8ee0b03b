// Thread loans: the installed lender, by default one that grants every ask.
#include "engine/thread_loans.h"

#include <sched.h>
#include <unistd.h>

namespace cyclomat {

namespace {

int grantAll(int wanted) { return wanted > 0 ? wanted : 0; }
void takeBack(int) {}

BorrowThreads gBorrow = grantAll;
ReturnThreads gReturn = takeBack;

}  // namespace

// No record of loans is kept here: threads borrowed before a change of lender go back to the new
// one.
void setThreadLender(BorrowThreads borrow, ReturnThreads giveBack) {
  gBorrow = borrow != nullptr ? borrow : grantAll;
  gReturn = giveBack != nullptr ? giveBack : takeBack;
}

// Asks below 1 never reach the lender, so beginPartThreads(1), which asks for 0, gets 0.
int borrowThreads(int wanted) { return wanted > 0 ? gBorrow(wanted) : 0; }

void returnThreads(int count) {
  if (count > 0) gReturn(count);
}

int usableCores() {
  cpu_set_t set;
  // The call fails where the kernel's CPU mask outgrows cpu_set_t; the online count then ignores
  // affinity.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace cyclomat
