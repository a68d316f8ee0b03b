// Census worker pool tests: tasks handed to one worker at once each keep
// their own outcome and time limit, and those a failure left unrun come
// back whole; results that no worker sends are damaged ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "census/census_tasks.h"
#include "census/census_workers.h"

namespace cyclomat_test {
namespace {

using cyclomat::WorkerOutcome;
using cyclomat::WorkerPool;

// "ok:X" gives back "done:X", "sleep:MS" sleeps that long first, "exit"
// ends the worker; "thread-oom" runs out of memory on a thread of its own,
// "caught-oom" catches its out-of-memory itself and gives "oom:caught-oom".
std::string runTestTask(const std::string& task) {
  if (task == "exit") _exit(3);
  if (task == "thread-oom") std::thread([] { throw std::bad_alloc(); }).join();
  if (task == "caught-oom") {
    cyclomat::endWorkerAfterResult();
    return "oom:" + task;
  }
  if (task.rfind("sleep:", 0) == 0) usleep(static_cast<useconds_t>(std::stoi(task.substr(6)) * 1000));
  return "done:" + task;
}

struct Expected {
  bool ok;
  bool unrun;
  std::string text;  // the result, or the failure's message
};

struct BatchCase {
  const char* name;
  double timeout;
  std::vector<std::string> tasks;
  std::vector<Expected> outcomes;
};

TEST(CensusWorkers, TasksOfOneBatchEachKeepTheirOutcome) {
  const std::vector<BatchCase> cases = {
      {"all run", 0, {"ok:a", "ok:b", "ok:c"}, {{true, false, "done:ok:a"}, {true, false, "done:ok:b"}, {true, false, "done:ok:c"}}},
      {"a crash costs its own task; the rest come back unrun",
       0,
       {"ok:a", "exit", "ok:b", "ok:c"},
       {{true, false, "done:ok:a"},
        {false, false, "Worker exited with status 3 before finishing."},
        {false, true, "ok:b"},
        {false, true, "ok:c"}}},
      // Each task is well within the limit, even on a loaded machine; the
      // three together are not.
      {"the time limit is each task's, not the batch's",
       1.0,
       {"sleep:400", "sleep:400", "sleep:400"},
       {{true, false, "done:sleep:400"}, {true, false, "done:sleep:400"}, {true, false, "done:sleep:400"}}},
      // The worker that ran out of memory ends, so that its next task runs
      // in a clean process.
      {"an out-of-memory on another thread costs its own task; the rest come back unrun",
       0,
       {"ok:a", "thread-oom", "ok:b"},
       {{true, false, "done:ok:a"}, {false, false, "Out of memory."}, {false, true, "ok:b"}}},
      {"a caught out-of-memory: the same",
       0,
       {"caught-oom", "ok:b", "ok:c"},
       {{true, false, "oom:caught-oom"}, {false, true, "ok:b"}, {false, true, "ok:c"}}},
      {"a task out of time ends there",
       0.3,
       {"ok:a", "sleep:5000", "ok:b"},
       {{true, false, "done:ok:a"}, {false, false, "Timed out after 0.3 seconds."}, {false, true, "ok:b"}}},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerPool pool;
    cyclomat::initWorkerPool(&pool, 1, c.timeout, runTestTask);
    std::vector<long> keys;
    for (size_t k = 0; k < c.tasks.size(); ++k) keys.push_back(static_cast<long>(k) + 10);
    std::vector<std::string> tasks = c.tasks;
    std::vector<WorkerOutcome> outcomes;
    ASSERT_TRUE(cyclomat::assignTasks(&pool, keys, &tasks, &outcomes));
    while (cyclomat::busyWorkerCount(pool) > 0) cyclomat::collectOutcomes(&pool, -1, &outcomes);
    cyclomat::stopWorkers(&pool);
    ASSERT_EQ(outcomes.size(), c.outcomes.size());
    for (size_t k = 0; k < outcomes.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(outcomes[k].key, keys[k]);
      EXPECT_EQ(outcomes[k].ok, c.outcomes[k].ok);
      EXPECT_EQ(outcomes[k].unrun, c.outcomes[k].unrun);
      EXPECT_EQ(outcomes[k].ok || outcomes[k].unrun ? outcomes[k].result : outcomes[k].failure, c.outcomes[k].text);
    }
  }
  signal(SIGPIPE, SIG_DFL);
}

// Bytes that no worker sends, as a worker gone wrong might: the census
// takes them for a damaged result rather than ending on them.
TEST(CensusTasks, ResultsThatNoWorkerSendsAreDamaged) {
  using nlohmann::json;
  auto msgpack = [](const json& value) {
    std::vector<uint8_t> bytes = json::to_msgpack(value);
    return std::string(bytes.begin(), bytes.end());
  };
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"nothing", ""},
      {"not MessagePack", "\xc1garbage"},
      {"an empty map", msgpack(json::object())},
      {"fields that are a number", msgpack({{"fields", 3}})},
      {"objects that are a string", msgpack({{"objects", "x"}, {"rule", "B3/S23"}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    cyclomat::CensusRecord record;
    EXPECT_FALSE(cyclomat::unpackRecord(c.bytes, &record));
    cyclomat::SplitResult split;
    EXPECT_FALSE(cyclomat::unpackSplit(c.bytes, "x.rle", [](int) { return std::string(); }, false, 1200, &split));
  }
}

}  // namespace
}  // namespace cyclomat_test
