// Thread loans: the installed lender, by default one that grants every ask.
#include "engine/thread_loans.h"

namespace cyclomat {

namespace {

int grantAll(int wanted) { return wanted > 0 ? wanted : 0; }
void takeBack(int) {}

BorrowThreads gBorrow = grantAll;
ReturnThreads gReturn = takeBack;

}  // namespace

void setThreadLender(BorrowThreads borrow, ReturnThreads giveBack) {
  gBorrow = borrow != nullptr ? borrow : grantAll;
  gReturn = giveBack != nullptr ? giveBack : takeBack;
}

int borrowThreads(int wanted) { return wanted > 0 ? gBorrow(wanted) : 0; }

void returnThreads(int count) {
  if (count > 0) gReturn(count);
}

}  // namespace cyclomat
