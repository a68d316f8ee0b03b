// Census workers: each worker reads tasks from one pipe and writes results to
// another, every message framed by its length; the parent polls the result
// pipes, and a worker that dies or overruns its time is reaped and replaced.
#include "census/census_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "census/census_tokens.h"

namespace cyclomat {

namespace {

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

bool writeFrame(int fd, const std::string& bytes) {
  uint64_t size = bytes.size();
  return writeAll(fd, reinterpret_cast<const char*>(&size), sizeof size) && writeAll(fd, bytes.data(), bytes.size());
}

// The worker's life: one task after another until the parent closes the pipe.
[[noreturn]] void workerLoop(int taskFd, int resultFd, TaskRunner runner) {
  // Nothing a task prints may reach the census's own output.
  int devNull = open("/dev/null", O_RDWR);
  if (devNull >= 0) {
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
  }
  signal(SIGPIPE, SIG_DFL);
  while (true) {
    uint64_t size = 0;
    if (!readAll(taskFd, reinterpret_cast<char*>(&size), sizeof size)) break;
    std::string task(size, '\0');
    if (!readAll(taskFd, &task[0], size)) break;
    if (!writeFrame(resultFd, runner(task))) break;
  }
  _exit(0);
}

bool startWorker(WorkerPool* pool, Worker* worker) {
  int tasks[2];
  int results[2];
  if (pipe(tasks) != 0) return false;
  if (pipe(results) != 0) {
    close(tasks[0]);
    close(tasks[1]);
    return false;
  }
  // Buffered census output must not be written twice by the copy in the child.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(tasks[1]);
    close(results[0]);
    // The other workers' pipes stay with the parent alone.
    for (const Worker& other : pool->workers) {
      if (other.pid > 0) {
        close(other.taskFd);
        close(other.resultFd);
      }
    }
    workerLoop(tasks[0], results[1], pool->runner);
  }
  close(tasks[0]);
  close(results[1]);
  if (pid < 0) {
    close(tasks[1]);
    close(results[0]);
    return false;
  }
  spendWorkerToken();
  fcntl(tasks[1], F_SETFD, FD_CLOEXEC);
  fcntl(results[0], F_SETFD, FD_CLOEXEC);
  worker->pid = pid;
  worker->taskFd = tasks[1];
  worker->resultFd = results[0];
  worker->busy = false;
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

// Ends the worker for good, waiting for it.
void retireWorker(Worker* worker, int* status) {
  close(worker->taskFd);
  close(worker->resultFd);
  int result = 0;
  while (waitpid(worker->pid, &result, 0) < 0 && errno == EINTR) {
  }
  if (status != nullptr) *status = result;
  releaseWorkerTokens(worker->pid);
  worker->pid = -1;
  worker->busy = false;
  worker->received.clear();
}

void failTask(Worker* worker, const std::string& failure, std::vector<WorkerOutcome>* outcomes) {
  outcomes->push_back({worker->key, false, "", failure});
}

// A whole frame has arrived: the task's result.
bool takeFrame(Worker* worker, std::vector<WorkerOutcome>* outcomes) {
  if (worker->received.size() < sizeof(uint64_t)) return false;
  uint64_t size = 0;
  memcpy(&size, worker->received.data(), sizeof size);
  if (worker->received.size() - sizeof size < size) return false;
  outcomes->push_back({worker->key, true, worker->received.substr(sizeof size, size), ""});
  worker->received.clear();
  worker->busy = false;
  return true;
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
  pool->limit = limit > 0 ? limit : 1;
  pool->timeout = timeout;
  pool->runner = runner;
}

bool hasIdleWorker(const WorkerPool& pool) {
  bool room = false;
  for (const Worker& worker : pool.workers) {
    if (!worker.busy && worker.pid > 0) return true;
    room = room || !worker.busy;
  }
  return room && haveWorkerToken();
}

int busyWorkerCount(const WorkerPool& pool) {
  int busy = 0;
  for (const Worker& worker : pool.workers) busy += worker.busy ? 1 : 0;
  return busy;
}

bool assignTask(WorkerPool* pool, long key, const std::string& task, std::vector<WorkerOutcome>* outcomes) {
  // Running idle workers first, so that no new process is made while one waits.
  Worker* chosen = nullptr;
  for (Worker& worker : pool->workers) {
    if (!worker.busy && worker.pid > 0) {
      chosen = &worker;
      break;
    }
  }
  if (chosen == nullptr) {
    for (Worker& worker : pool->workers) {
      if (!worker.busy) {
        chosen = &worker;
        break;
      }
    }
  }
  if (chosen == nullptr) return false;
  chosen->key = key;
  if (chosen->pid <= 0 && !startWorker(pool, chosen)) {
    outcomes->push_back({key, false, "", "Could not start a worker process."});
    return false;
  }
  chosen->busy = true;
  chosen->received.clear();
  chosen->deadline = pool->timeout > 0 ? monotonicSeconds() + pool->timeout : 0;
  if (!writeFrame(chosen->taskFd, task)) {
    // The worker is gone; its end says why.
    kill(chosen->pid, SIGKILL);
    int status = 0;
    retireWorker(chosen, &status);
    failTask(chosen, describeEnd(status), outcomes);
    return false;
  }
  return true;
}

void collectOutcomes(WorkerPool* pool, double waitSeconds, std::vector<WorkerOutcome>* outcomes) {
  size_t before = outcomes->size();
  double start = monotonicSeconds();
  while (outcomes->size() == before && busyWorkerCount(*pool) > 0) {
    std::vector<pollfd> fds;
    std::vector<Worker*> polled;
    double now = monotonicSeconds();
    double wait = waitSeconds < 0 ? -1 : start + waitSeconds - now;
    if (waitSeconds >= 0 && wait <= 0) return;
    for (Worker& worker : pool->workers) {
      if (!worker.busy) continue;
      fds.push_back({worker.resultFd, POLLIN, 0});
      polled.push_back(&worker);
      if (worker.deadline > 0) {
        double left = worker.deadline - now;
        if (wait < 0 || left < wait) wait = left;
      }
    }
    if (pool->wakeFd >= 0) fds.push_back({pool->wakeFd, POLLIN, 0});
    int timeoutMs = wait < 0 ? -1 : static_cast<int>(wait * 1000) + 1;
    int ready = poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) return;
    if (pool->wakeFd >= 0 && ready > 0 && fds.back().revents != 0) return;
    now = monotonicSeconds();
    for (size_t i = 0; i < polled.size(); ++i) {
      Worker* worker = polled[i];
      if (ready > 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char chunk[65536];
        ssize_t got = read(worker->resultFd, chunk, sizeof chunk);
        if (got > 0) {
          worker->received.append(chunk, static_cast<size_t>(got));
          takeFrame(worker, outcomes);
          continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // End of the pipe without a whole result: the worker has ended.
        int status = 0;
        retireWorker(worker, &status);
        failTask(worker, describeEnd(status), outcomes);
        continue;
      }
      if (worker->deadline > 0 && now >= worker->deadline) {
        kill(worker->pid, SIGKILL);
        retireWorker(worker, nullptr);
        failTask(worker, timeoutMessage(pool->timeout), outcomes);
      }
    }
  }
}

void stopIdleWorkers(WorkerPool* pool) {
  for (Worker& worker : pool->workers) {
    if (worker.pid > 0 && !worker.busy) retireWorker(&worker, nullptr);
  }
}

void stopWorkers(WorkerPool* pool) {
  for (Worker& worker : pool->workers) {
    if (worker.pid <= 0) continue;
    if (worker.busy) kill(worker.pid, SIGKILL);
    retireWorker(&worker, nullptr);
  }
}

}  // namespace cyclomat
