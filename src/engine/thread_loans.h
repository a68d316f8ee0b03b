// Thread loans: how many threads the engines' parallel work may run
// besides the calling one. Alone, a process is granted what it asks for; a
// front end that shares the cores among several processes installs a lender
// that hands out only what is free.
#pragma once

namespace cyclomat {

// Grants up to `wanted` extra threads and returns how many; never blocks.
using BorrowThreads = int (*)(int wanted);
// Gives back `count` threads granted before.
using ReturnThreads = void (*)(int count);

// Installs a lender; null functions put back the one that grants everything.
void setThreadLender(BorrowThreads borrow, ReturnThreads giveBack);

int borrowThreads(int wanted);
void returnThreads(int count);

// The cores this process may run on (its CPU affinity, as nproc counts
// them), at least 1.
int usableCores();

}  // namespace cyclomat
