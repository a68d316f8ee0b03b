// Census workers: a pool of forked processes that run tasks one at a time, so
// that a task that crashes, runs out of memory or hangs costs only itself.
#pragma once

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
};

struct Worker {
  pid_t pid = -1;
  int taskFd = -1;    // the parent writes tasks here
  int resultFd = -1;  // and reads results here
  bool busy = false;
  long key = 0;
  double deadline = 0;  // seconds on the monotonic clock; 0 for none
  std::string received;
};

struct WorkerPool {
  std::vector<Worker> workers;
  int limit = 1;          // most workers at once
  double timeout = 0;     // seconds a task may take; 0 for no limit
  TaskRunner runner = nullptr;
  int wakeFd = -1;        // readable, it ends a wait for outcomes too (-1: none)
};

void initWorkerPool(WorkerPool* pool, int limit, double timeout, TaskRunner runner);

// True when a task can be handed out now: to a running idle worker, or to
// a new one when there is room for it and a token (census_tokens.h).
bool hasIdleWorker(const WorkerPool& pool);
int busyWorkerCount(const WorkerPool& pool);

// Hands a task to an idle worker, starting one if none is running. False
// when no worker could be started (the outcome is then a failure at once).
bool assignTask(WorkerPool* pool, long key, const std::string& task, std::vector<WorkerOutcome>* outcomes);

// Waits until at least one busy worker has finished its task, failed or run
// out of time, or until `waitSeconds` has passed (negative: no limit), and
// appends the outcomes. A worker that failed is replaced when next needed.
void collectOutcomes(WorkerPool* pool, double waitSeconds, std::vector<WorkerOutcome>* outcomes);

// Ends every worker.
void stopWorkers(WorkerPool* pool);
// Ends the workers that are not busy, giving back their tokens.
void stopIdleWorkers(WorkerPool* pool);

// Seconds on the monotonic clock.
double monotonicSeconds();

}  // namespace cyclomat
