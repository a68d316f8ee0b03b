// Census tokens: the census's -j as tokens that its workers and their
// threads share, as make's jobserver shares its jobs, so that the workers
// and every thread in them never number more than -j.
//
// Every worker process holds one token while it lives, taken by the parent
// before it starts the worker and given back when the worker ends; a thread
// that a worker's split starts besides its own takes one more from a pipe
// that all the workers share, and gives it back when it ends. A split alone
// thus gets the tokens of the workers that are not running, and one among
// many busy workers runs on its own thread.
#pragma once

#include <sys/types.h>

namespace cyclomat {

// Makes the `jobs` tokens and installs, for the workers forked from here on,
// the lender of their threads (thread_loans.h). Without a pipe, the workers
// still take their tokens and no split gets an extra thread.
void openCensusTokens(int jobs);

// In the parent: true when a token for a new worker is at hand, taking one
// from the pipe if need be (kept until a worker is started with it).
bool haveWorkerToken();
// A worker was started with the token at hand.
void spendWorkerToken();
// Gives back the token at hand, if any, while no worker is to be started.
void dropWorkerToken();
// Worker `pid` has ended: its token and any its threads still held go back.
void releaseWorkerTokens(pid_t pid);

// The pipe's reading end, which turns readable when a token is given back;
// -1 when there is none.
int censusTokenFd();

// Closes the pipe and the shared counts.
void closeCensusTokens();

}  // namespace cyclomat
