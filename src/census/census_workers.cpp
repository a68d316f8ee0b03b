// Census workers: each worker reads tasks from one pipe and writes results to
// another, every message framed by its length; the parent polls the result
// pipes, and a worker that dies or overruns its time is reaped and replaced.
// Stop signals reach the parent's poll through a pipe of their own.
#include "census/census_workers.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdio_ext.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <new>

#include "census/census_tokens.h"

namespace cyclomat {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// A slot that fails to start its worker tries again after 0.05, 0.2 and
// 0.8 s, then is given up.
constexpr int kMostFailedStarts = 4;
constexpr double kFirstRetrySeconds = 0.05;
// While a task has a deadline, the time is looked at at least this often;
// a look that comes much later than asked shows that the census was
// stopped (SIGSTOP, Ctrl-Z) or not run, and that time is no task's.
constexpr double kLookSeconds = 0.25;

volatile sig_atomic_t gStopSignal = 0;
int gStopPipe[2] = {-1, -1};  // a byte for each stop signal, so that poll wakes

// In a worker: its temporary file, removed if a signal ends it.
char gTemporaryPath[PATH_MAX + 32] = "";

// A result frame's length with this bit set is the worker's last: it ends
// once the frame is written. With the next one too, the frame is empty and
// says that the task ran out of memory where it could not be caught.
constexpr uint64_t kLastResult = uint64_t{1} << 63;
constexpr uint64_t kOutOfMemory = uint64_t{1} << 62;
constexpr char kOutOfMemoryMessage[] = "Out of memory.";

// In a worker: where results go, and whether the worker ends after the
// result of the task that runs now.
int gResultFd = -1;
bool gEndAfterResult = false;
std::terminate_handler gDefaultTerminate = nullptr;
// Whether the worker's data is limited, and the most helper threads it has
// held at once, whose stacks the limit has grown by.
bool gDataLimited = false;
int gThreadStacks = 0;

void noteStopSignal(int number) {
  if (gStopSignal == 0) gStopSignal = number;
  int saved = errno;
  char byte = 1;
  if (write(gStopPipe[1], &byte, 1) < 0) {
    // The pipe is full: poll wakes all the same.
  }
  errno = saved;
}

void endWorkerOnSignal(int number) {
  if (gTemporaryPath[0] != '\0') unlink(gTemporaryPath);
  signal(number, SIG_DFL);
  raise(number);
}

void setStopHandlers(void (*handler)(int), bool restartCalls) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Writes of the output restart; poll returns at once all the same.
  action.sa_flags = restartCalls ? SA_RESTART : 0;
  for (int number : kStopSignals) sigaction(number, &action, nullptr);
}

void blockStopSignals(int how, sigset_t* saved) {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kStopSignals) sigaddset(&set, number);
  sigprocmask(how, &set, saved);
}

std::string temporaryPathOf(const WorkerPool& pool, pid_t pid) {
  return pool.temporaryPrefix.empty() ? "" : pool.temporaryPrefix + std::to_string(pid);
}

// The worker's private writable memory now (its heap, data and anonymous
// mappings: what RLIMIT_DATA counts), in bytes.
long long currentData() {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4096] = "";
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  const char* field = strstr(text, "\nVmData:");
  return field == nullptr ? 0 : atoll(field + 9) * 1024;
}

// The worker may take `extra` bytes of data beyond what it has inherited,
// so that one input can exhaust only its own share of the machine. Data,
// not address space: the threads' reserved arenas and guard pages are no
// memory, and they grow with -j.
void limitMemory(long long extra) {
  gDataLimited = false;
  if (extra <= 0) return;
  rlimit limit;
  if (getrlimit(RLIMIT_DATA, &limit) != 0) return;
  rlim_t wanted = static_cast<rlim_t>(currentData() + extra);
  if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) wanted = limit.rlim_max;
  if (limit.rlim_cur != RLIM_INFINITY && wanted > limit.rlim_cur) return;
  limit.rlim_cur = wanted;
  gDataLimited = setrlimit(RLIMIT_DATA, &limit) == 0;
}

bool writeAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t done = write(fd, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

bool readAll(int fd, char* bytes, size_t size) {
  while (size > 0) {
    ssize_t done = read(fd, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

bool writeFrame(int fd, const std::string& bytes, uint64_t flags) {
  uint64_t size = bytes.size() | flags;
  return writeAll(fd, reinterpret_cast<const char*>(&size), sizeof size) && writeAll(fd, bytes.data(), bytes.size());
}

// An exception that escapes a thread of the task ends the process. An
// out-of-memory there (a split's helper thread) costs its task alone: the
// worker says so in its last frame, which needs no memory, and ends.
[[noreturn]] void endOnUncaughtException() {
  // A second thread that fails meanwhile waits here for the end.
  static std::mutex ending;
  ending.lock();
  bool outOfMemory = false;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (...) {
    }
  }
  if (outOfMemory && writeFrame(gResultFd, "", kLastResult | kOutOfMemory)) _exit(0);
  gDefaultTerminate();
  abort();
}

// The worker's life: one task after another until the parent closes the pipe.
[[noreturn]] void workerLoop(int taskFd, int resultFd, TaskRunner runner) {
  // Nothing a task prints may reach the census's own output. Standard input
  // stays the census's, for a pattern named /dev/stdin (a list of paths on
  // it has been read to its end before any task).
  int devNull = open("/dev/null", O_RDWR);
  if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
  signal(SIGPIPE, SIG_DFL);
  // Past a file size limit a write fails; it does not end the worker.
  signal(SIGXFSZ, SIG_IGN);
  gResultFd = resultFd;
  gDefaultTerminate = std::set_terminate(endOnUncaughtException);
  while (true) {
    uint64_t size = 0;
    if (!readAll(taskFd, reinterpret_cast<char*>(&size), sizeof size)) break;
    std::string task(size, '\0');
    if (!readAll(taskFd, &task[0], size)) break;
    // The runner may ask for its worker to end: its result goes first.
    const std::string result = runner(task);
    if (!writeFrame(resultFd, result, gEndAfterResult ? kLastResult : 0) || gEndAfterResult) break;
  }
  _exit(0);
}

// The child's first steps: it goes with the census, whatever ends the census,
// and keeps nothing of the census's but its own pipes.
void setUpWorker(const WorkerPool& pool, pid_t census) {
  // The census's buffered output is the census's to write, not the copy's.
  __fpurge(stdout);
  snprintf(gTemporaryPath, sizeof gTemporaryPath, "%s", temporaryPathOf(pool, getpid()).c_str());
  setStopHandlers(endWorkerOnSignal, true);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The census may have ended before the request: then no signal would come.
  if (getppid() != census) _exit(1);
  blockStopSignals(SIG_UNBLOCK, nullptr);
  close(gStopPipe[0]);
  close(gStopPipe[1]);
  for (const Worker& other : pool.workers) {
    if (other.pid > 0) {
      close(other.taskFd);
      close(other.resultFd);
    }
  }
  limitMemory(pool.memoryLimit);
}

bool startWorker(WorkerPool* pool, Worker* worker) {
  int tasks[2];
  int results[2];
  if (pipe(tasks) != 0) return false;
  if (pipe(results) != 0) {
    int error = errno;
    close(tasks[0]);
    close(tasks[1]);
    errno = error;
    return false;
  }
  const pid_t census = getpid();
  sigset_t saved;
  blockStopSignals(SIG_BLOCK, &saved);
  pid_t pid = fork();
  if (pid == 0) {
    close(tasks[1]);
    close(results[0]);
    setUpWorker(*pool, census);
    workerLoop(tasks[0], results[1], pool->runner);
  }
  int error = errno;
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  close(tasks[0]);
  close(results[1]);
  if (pid < 0) {
    close(tasks[1]);
    close(results[0]);
    errno = error;
    return false;
  }
  spendWorkerToken();
  fcntl(tasks[1], F_SETFD, FD_CLOEXEC);
  fcntl(results[0], F_SETFD, FD_CLOEXEC);
  worker->pid = pid;
  worker->taskFd = tasks[1];
  worker->resultFd = results[0];
  worker->busy = false;
  worker->everStarted = true;
  worker->failedStarts = 0;
  return true;
}

// What ended a worker, as a record's message.
std::string describeEnd(int status) {
  char text[160];
  if (WIFSIGNALED(status)) {
    int number = WTERMSIG(status);
    snprintf(text, sizeof text, "Worker ended by signal %d (%s).", number, strsignal(number));
  } else if (WIFEXITED(status)) {
    snprintf(text, sizeof text, "Worker exited with status %d before finishing.", WEXITSTATUS(status));
  } else {
    snprintf(text, sizeof text, "Worker ended before finishing.");
  }
  return text;
}

// Ends the worker for good, waiting for it; a temporary file it was writing
// goes with it.
void retireWorker(const WorkerPool& pool, Worker* worker, int* status) {
  close(worker->taskFd);
  close(worker->resultFd);
  int result = 0;
  while (waitpid(worker->pid, &result, 0) < 0 && errno == EINTR) {
  }
  if (status != nullptr) *status = result;
  releaseWorkerTokens(worker->pid);
  if (!pool.temporaryPrefix.empty()) unlink(temporaryPathOf(pool, worker->pid).c_str());
  worker->pid = -1;
  worker->busy = false;
  worker->received.clear();
}

// The task that runs now failed; those after it go back unrun.
void failTask(Worker* worker, const std::string& failure, std::vector<WorkerOutcome>* outcomes) {
  outcomes->push_back({worker->keys.front(), false, "", failure});
  worker->keys.pop_front();
  while (!worker->keys.empty()) {
    outcomes->push_back({worker->keys.front(), false, std::move(worker->later.front()), "", true});
    worker->keys.pop_front();
    worker->later.pop_front();
  }
  worker->later.clear();
  worker->busy = false;
}

// The tasks after the one that runs now go back unrun.
void returnLaterTasks(Worker* worker, std::vector<WorkerOutcome>* outcomes) {
  while (!worker->later.empty() && worker->keys.size() > 1) {
    outcomes->push_back({worker->keys[1], false, std::move(worker->later.front()), "", true});
    worker->keys.erase(worker->keys.begin() + 1);
    worker->later.pop_front();
  }
}

// The whole frames that have arrived: the results of the tasks in turn (or
// an out-of-memory as a failure), the next task's time counted from the end
// of the one before. After a worker's last result the tasks it still holds
// go back unrun, and it is reaped.
void takeFrames(const WorkerPool& pool, Worker* worker, double now, std::vector<WorkerOutcome>* outcomes) {
  size_t taken = 0;
  bool last = false;
  while (!last && !worker->keys.empty() && worker->received.size() - taken >= sizeof(uint64_t)) {
    uint64_t size = 0;
    memcpy(&size, worker->received.data() + taken, sizeof size);
    last = (size & kLastResult) != 0;
    const bool outOfMemory = (size & kOutOfMemory) != 0;
    size &= ~(kLastResult | kOutOfMemory);
    if (worker->received.size() - taken - sizeof size < size) {
      last = false;
      break;
    }
    if (outOfMemory) {
      outcomes->push_back({worker->keys.front(), false, "", kOutOfMemoryMessage});
    } else {
      outcomes->push_back({worker->keys.front(), true, worker->received.substr(taken + sizeof size, size), ""});
    }
    if (last) returnLaterTasks(worker, outcomes);
    taken += sizeof size + size;
    worker->keys.pop_front();
    if (!worker->later.empty()) worker->later.pop_front();
    worker->deadline = pool.timeout > 0 ? now + pool.timeout : 0;
  }
  worker->received.erase(0, taken);
  worker->busy = !worker->keys.empty();
  if (last) retireWorker(pool, worker, nullptr);
}

// The time since the pool last looked, beyond `expected` seconds, moves
// every deadline on: a stopped group's workers ran no more than the census.
void creditPause(WorkerPool* pool, double now, double expected) {
  double pause = pool->lastLook > 0 ? now - pool->lastLook - expected : 0;
  pool->lastLook = now;
  if (pause <= 0) return;
  for (Worker& worker : pool->workers) {
    if (worker.busy && worker.deadline > 0) worker.deadline += pause;
  }
}

std::string timeoutMessage(double seconds) {
  char text[96];
  snprintf(text, sizeof text, "Timed out after %g seconds.", seconds);
  return text;
}

}  // namespace

double monotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void initWorkerPool(WorkerPool* pool, int limit, double timeout, TaskRunner runner) {
  // A worker that dies while the parent writes to it must not end the census.
  signal(SIGPIPE, SIG_IGN);
  pool->workers.assign(static_cast<size_t>(limit > 0 ? limit : 1), Worker());
  pool->timeout = timeout;
  pool->runner = runner;
}

namespace {

bool mayStart(const Worker& worker, double now) {
  return worker.failedStarts < kMostFailedStarts && worker.retryAt <= now;
}

}  // namespace

bool hasIdleWorker(const WorkerPool& pool) {
  double now = monotonicSeconds();
  bool room = false;
  for (const Worker& worker : pool.workers) {
    if (!worker.busy && worker.pid > 0) return true;
    room = room || (!worker.busy && mayStart(worker, now));
  }
  return room && haveWorkerToken();
}

int busyWorkerCount(const WorkerPool& pool) {
  int busy = 0;
  for (const Worker& worker : pool.workers) busy += worker.busy ? 1 : 0;
  return busy;
}

bool canRunTasks(const WorkerPool& pool) {
  for (const Worker& worker : pool.workers) {
    if (worker.pid > 0 || worker.failedStarts < kMostFailedStarts) return true;
  }
  return false;
}

double nextStartRetry(const WorkerPool& pool) {
  double next = 0;
  for (const Worker& worker : pool.workers) {
    if (worker.pid > 0 || worker.failedStarts == 0 || worker.failedStarts >= kMostFailedStarts) continue;
    if (next == 0 || worker.retryAt < next) next = worker.retryAt;
  }
  return next;
}

bool waitsForToken(const WorkerPool& pool) {
  double now = monotonicSeconds();
  for (const Worker& worker : pool.workers) {
    if (worker.pid <= 0 && mayStart(worker, now)) return true;
  }
  return false;
}

int startedWorkerCount(const WorkerPool& pool) {
  int started = 0;
  for (const Worker& worker : pool.workers) started += worker.everStarted ? 1 : 0;
  return started;
}

bool assignTasks(WorkerPool* pool, const std::vector<long>& keys, std::vector<std::string>* tasks,
                 std::vector<WorkerOutcome>* outcomes) {
  // Running idle workers first, so that no new process is made while one waits.
  Worker* chosen = nullptr;
  for (Worker& worker : pool->workers) {
    if (!worker.busy && worker.pid > 0) {
      chosen = &worker;
      break;
    }
  }
  double now = monotonicSeconds();
  if (chosen == nullptr) {
    for (Worker& worker : pool->workers) {
      if (!worker.busy && mayStart(worker, now)) {
        chosen = &worker;
        break;
      }
    }
  }
  if (chosen == nullptr) return false;
  if (chosen->pid <= 0 && !startWorker(pool, chosen)) {
    // Out of processes or descriptors: the slot rests, the tasks wait for another.
    pool->startError = strerror(errno);
    chosen->retryAt = now + kFirstRetrySeconds * static_cast<double>(1 << (2 * chosen->failedStarts));
    ++chosen->failedStarts;
    return false;
  }
  chosen->busy = true;
  chosen->received.clear();
  chosen->keys.assign(keys.begin(), keys.end());
  chosen->deadline = pool->timeout > 0 ? now + pool->timeout : 0;
  bool written = true;
  for (size_t k = 0; k < tasks->size() && written; ++k) written = writeFrame(chosen->taskFd, (*tasks)[k], 0);
  chosen->later.assign(std::make_move_iterator(tasks->begin() + 1), std::make_move_iterator(tasks->end()));
  if (!written) {
    // The worker is gone; its end says why.
    kill(chosen->pid, SIGKILL);
    int status = 0;
    retireWorker(*pool, chosen, &status);
    failTask(chosen, describeEnd(status), outcomes);
  }
  return true;
}

void collectOutcomes(WorkerPool* pool, double waitSeconds, std::vector<WorkerOutcome>* outcomes) {
  size_t before = outcomes->size();
  double start = monotonicSeconds();
  while (outcomes->size() == before && gStopSignal == 0) {
    std::vector<pollfd> fds;
    std::vector<Worker*> polled;
    double now = monotonicSeconds();
    // Between looks the census does its own work, briefly.
    creditPause(pool, now, kLookSeconds);
    // A wait of 0 looks once at what is ready.
    double wait = waitSeconds < 0 ? -1 : std::max(0.0, start + waitSeconds - now);
    if (waitSeconds > 0 && start + waitSeconds <= now) return;
    for (Worker& worker : pool->workers) {
      if (!worker.busy) continue;
      fds.push_back({worker.resultFd, POLLIN, 0});
      polled.push_back(&worker);
      if (worker.deadline > 0) {
        // A deadline just past ends the wait at once, not never.
        double left = std::max(0.0, std::min(worker.deadline - now, kLookSeconds));
        if (wait < 0 || left < wait) wait = left;
      }
    }
    if (polled.empty() && waitSeconds < 0) return;
    if (gStopPipe[0] >= 0) fds.push_back({gStopPipe[0], POLLIN, 0});
    if (pool->wakeFd >= 0) fds.push_back({pool->wakeFd, POLLIN, 0});
    int timeoutMs = wait < 0 ? -1 : static_cast<int>(wait * 1000) + (wait > 0 ? 1 : 0);
    int ready = poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) return;
    creditPause(pool, monotonicSeconds(), std::max(0.0, wait));
    // Results that are ready are read whatever else woke the wait.
    const bool woken = pool->wakeFd >= 0 && ready > 0 && fds.back().revents != 0;
    now = monotonicSeconds();
    for (size_t i = 0; i < polled.size(); ++i) {
      Worker* worker = polled[i];
      if (ready > 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char chunk[65536];
        ssize_t got = read(worker->resultFd, chunk, sizeof chunk);
        if (got > 0) {
          worker->received.append(chunk, static_cast<size_t>(got));
          takeFrames(*pool, worker, now, outcomes);
          continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // End of the pipe without a whole result: the worker has ended.
        int status = 0;
        retireWorker(*pool, worker, &status);
        failTask(worker, describeEnd(status), outcomes);
        continue;
      }
      if (worker->deadline > 0 && now >= worker->deadline) {
        kill(worker->pid, SIGKILL);
        retireWorker(*pool, worker, nullptr);
        failTask(worker, timeoutMessage(pool->timeout), outcomes);
      }
    }
    if (waitSeconds == 0 || woken) return;
  }
}

void stopIdleWorkers(WorkerPool* pool) {
  for (Worker& worker : pool->workers) {
    if (worker.pid > 0 && !worker.busy) retireWorker(*pool, &worker, nullptr);
  }
}

void stopWorkers(WorkerPool* pool) {
  for (Worker& worker : pool->workers) {
    if (worker.pid <= 0) continue;
    if (worker.busy) kill(worker.pid, SIGKILL);
    retireWorker(*pool, &worker, nullptr);
  }
}

void catchStopSignals(bool restartCalls) {
  if (gStopPipe[0] < 0 && pipe2(gStopPipe, O_NONBLOCK | O_CLOEXEC) != 0) gStopPipe[0] = gStopPipe[1] = -1;
  setStopHandlers(noteStopSignal, restartCalls);
}

int caughtStopSignal() { return gStopSignal; }

void endWorkerAfterResult() { gEndAfterResult = true; }

void allowThreadStacks(int threads) {
  if (!gDataLimited || threads <= gThreadStacks) return;
  pthread_attr_t defaults;
  size_t stack = 0;
  if (pthread_getattr_default_np(&defaults) != 0) return;
  pthread_attr_getstacksize(&defaults, &stack);
  pthread_attr_destroy(&defaults);
  rlimit limit;
  if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  rlim_t wanted = limit.rlim_cur + static_cast<rlim_t>(threads - gThreadStacks) * stack;
  if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) wanted = limit.rlim_max;
  limit.rlim_cur = wanted;
  if (setrlimit(RLIMIT_DATA, &limit) == 0) gThreadStacks = threads;
}

}  // namespace cyclomat
