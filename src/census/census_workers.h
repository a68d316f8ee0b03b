// Census workers: a pool of forked processes that run tasks one at a time, so
// that a task that crashes, runs out of memory or hangs costs only itself,
// and the signals that stop the census.
#pragma once

#include <deque>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cyclomat {

// Runs in a worker: takes a task's bytes, returns its result's bytes.
using TaskRunner = std::string (*)(const std::string& task);

struct WorkerOutcome {
  long key;             // the key the task was handed out with
  bool ok;              // the runner returned; `result` holds its bytes
  std::string result;
  std::string failure;  // otherwise: what happened, as a record's message
  // A task of a batch that never began, its worker gone before it: `result`
  // holds the task's own bytes, to be handed out again.
  bool unrun = false;
};

struct Worker {
  pid_t pid = -1;
  int taskFd = -1;    // the parent writes tasks here
  int resultFd = -1;  // and reads results here
  bool busy = false;
  // The tasks handed to the worker and not yet done, in order: the first
  // runs now, each later one (its bytes kept) once the one before is done.
  std::deque<long> keys;
  std::deque<std::string> later;
  double deadline = 0;  // of the task that runs now, on the monotonic clock; 0 for none
  std::string received;
  int failedStarts = 0;  // in a row; the slot is given up after a few
  double retryAt = 0;    // no new start before then
  bool everStarted = false;
};

struct WorkerPool {
  std::vector<Worker> workers;
  double timeout = 0;     // seconds a task may take; 0 for no limit
  TaskRunner runner = nullptr;
  int wakeFd = -1;        // readable, it ends a wait for outcomes too (-1: none)
  // Bytes of data (heap and private mappings) a worker may take beyond
  // what it has at its start; 0 for no limit.
  long long memoryLimit = 0;
  // Each worker's one temporary file is this prefix and its pid; empty for
  // none. The worker removes it when a signal ends it, the pool when it
  // reaps the worker.
  std::string temporaryPrefix;
  std::string startError;  // why the last failed start failed
  double lastLook = 0;     // when collectOutcomes last read the clock
};

void initWorkerPool(WorkerPool* pool, int limit, double timeout, TaskRunner runner);

// True when a task can be handed out now: to a running idle worker, or to
// a new one when there is room for it and a token (census_tokens.h).
bool hasIdleWorker(const WorkerPool& pool);
int busyWorkerCount(const WorkerPool& pool);

// False once every slot has failed to start its worker too often and no
// worker runs: no task can be done any more.
bool canRunTasks(const WorkerPool& pool);

// Seconds on the monotonic clock at which a slot that failed to start may
// try again; 0 when none waits.
double nextStartRetry(const WorkerPool& pool);

// True when a slot without a worker may start one now: a token given back
// would be used.
bool waitsForToken(const WorkerPool& pool);

// Slots whose worker started at least once.
int startedWorkerCount(const WorkerPool& pool);

// Hands tasks to an idle worker, starting one if none is running; the
// worker runs them one after another, each with its own outcome and time
// limit, without waiting for the parent in between. False when no worker
// could be started: no task was taken, and the slot waits a while before it
// tries again. A worker that is gone by the time the tasks are written gives
// the first task's failure as an outcome (and true), the others back unrun.
bool assignTasks(WorkerPool* pool, const std::vector<long>& keys, std::vector<std::string>* tasks,
                 std::vector<WorkerOutcome>* outcomes);

// The bytes of tasks, each with its 8-byte length, that may follow the first
// to one worker at once: a pipe holds at least a page, so they wait there
// whatever the worker writes back meanwhile.
constexpr size_t kBatchBytes = 4096;

// Waits until at least one busy worker has finished its task, failed or run
// out of time, until a stop signal has come, or until `waitSeconds` has
// passed (negative: no limit), and appends the outcomes. A worker that failed
// is replaced when next needed.
void collectOutcomes(WorkerPool* pool, double waitSeconds, std::vector<WorkerOutcome>* outcomes);

// Ends every worker and removes their temporary files.
void stopWorkers(WorkerPool* pool);
// Ends the workers that are not busy, giving back their tokens.
void stopIdleWorkers(WorkerPool* pool);

// From now on SIGINT, SIGTERM and SIGHUP end no process at once: the census
// sees them with caughtStopSignal and ends in order, and collectOutcomes
// returns when one comes. Without `restartCalls` one also ends a blocking
// read (EINTR), as the reading of a list of paths needs.
void catchStopSignals(bool restartCalls);

// The first stop signal that has come, or 0.
int caughtStopSignal();

// For a runner that caught an out-of-memory, in a worker: once the result
// is sent, the worker ends, so that whatever the failed allocation left
// half done goes with it and the next task starts in a clean process; the
// tasks handed to it after this one go back unrun. An out-of-memory that
// no one can catch (a std::bad_alloc escaping a helper thread) ends the
// worker the same way, its task failing with "Out of memory.".
void endWorkerAfterResult();

// In a worker: `threads` helper threads run besides its own now. The data
// limit grows by a thread stack for each beyond the most it has held, so
// that the stacks, which grow with -j, take nothing of the work's share.
void allowThreadStacks(int threads);

// Seconds on the monotonic clock.
double monotonicSeconds();

}  // namespace cyclomat
