// Census under stress: stop signals, crashed and unstartable workers, bad
// lists on standard input, links in the maps folder and inputs that grow
// without end. Each waits on conditions (lines in the output, processes in
// /proc), never on a fixed sleep.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace cyclomat_test {
namespace {

using nlohmann::json;

struct Spawn {
  std::vector<std::string> args;
  std::string input = "/dev/null";  // standard input's file; empty: closed
  int inputFd = -1;                 // or this descriptor (a pipe the test writes)
  int outputFd = -1;                // standard output this descriptor, not the file
  bool nonBlockingOutput = false;   // and the descriptor made non-blocking
  bool ownGroup = false;            // a process group of its own, as a shell's job has
  long openFiles = -1;              // RLIMIT_NOFILE, or as it is
  long fileSize = -1;               // RLIMIT_FSIZE in bytes, or as it is
  bool readerGone = false;          // standard output a pipe whose reader has closed it
};

void setLimit(int resource, long value) {
  if (value <= 0) return;
  rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  setrlimit(resource, &limit);
}

// Starts the census with its output and errors going to files. It starts
// with its three standard descriptors alone, whatever the test runner left
// open.
pid_t spawnCensus(const Spawn& spawn, const std::string& out, const std::string& err) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (spawn.ownGroup) setpgid(0, 0);
  if (spawn.inputFd >= 0) {
    dup2(spawn.inputFd, STDIN_FILENO);
  } else if (spawn.input.empty()) {
    close(STDIN_FILENO);
  } else if (freopen(spawn.input.c_str(), "r", stdin) == nullptr) {
    _exit(127);
  }
  if (freopen(out.c_str(), "w", stdout) == nullptr || freopen(err.c_str(), "w", stderr) == nullptr) _exit(127);
  if (spawn.outputFd >= 0) dup2(spawn.outputFd, STDOUT_FILENO);
  if (spawn.nonBlockingOutput) fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
  int ends[2];
  if (spawn.readerGone && (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0 || close(ends[0]) != 0)) _exit(127);
  for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) close(fd);
  setLimit(RLIMIT_NOFILE, spawn.openFiles);
  setLimit(RLIMIT_FSIZE, spawn.fileSize);
  std::vector<char*> argv = {const_cast<char*>("cyclomat-census")};
  for (const std::string& arg : spawn.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(CYCLOMAT_CENSUS_EXE, argv.data());
  _exit(127);
}

// Whatever a failed check leaves, the census and its FIFO's readers go on to
// their end and are reaped.
struct CensusGuard {
  pid_t pid = -1;
  std::string fifo;
  ~CensusGuard() {
    if (!fifo.empty()) {
      int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Calls `ready` every 10 ms until it holds, for at most two minutes (slow
// sanitizer builds on a busy machine).
bool waitUntil(const std::function<bool()>& ready) {
  for (int attempt = 0; attempt < 12000; ++attempt) {
    if (ready()) return true;
    usleep(10000);
  }
  return false;
}

// The state letter and parent of a process from /proc, or false when it is gone.
bool processState(pid_t pid, char* state, pid_t* parent) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // pid (name) state ppid ...: the name may hold spaces, so read after ')'.
  std::istringstream fields(line.substr(line.rfind(')') + 1));
  long ppid = 0;
  fields >> *state >> ppid;
  *parent = static_cast<pid_t>(ppid);
  return true;
}

// Gone, or a zombie that its new parent has not reaped yet.
bool ended(pid_t pid) {
  char state = 0;
  pid_t parent = 0;
  return !processState(pid, &state, &parent) || state == 'Z' || state == 'X';
}

std::vector<std::string> outputLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream text(readFile(path));
  std::string line;
  while (std::getline(text, line)) lines.push_back(line);
  return lines;
}

size_t lineCount(const std::string& path) {
  std::string text = readFile(path);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::string> temporaryFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.rfind(".cyclomat-map", 0) == 0) names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::string makeFifo(const TempDir& dir, const std::string& name) {
  std::string path = dir.path(name);
  mkfifo(path.c_str(), 0600);
  return path;
}

// A collection of rows x columns blinkers, 8 columns and 7 rows apart: far
// enough that each is an object, numbered row by row, object k at x = 8 *
// (k % columns), y = 7 * (k / columns), 3 x 1 and 3 cells.
std::string blinkerCollection(int rows, int columns) {
  std::string text = "x = 0, y = 0\n";
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) text += column + 1 < columns ? "3o5b\n" : "3o\n";
    text += row + 1 < rows ? "7$\n" : "!\n";
  }
  return text;
}

struct SignalCase {
  const char* what;
  int signal;
  bool toGroup;  // to the census's process group, as Ctrl-C sends it
  bool fifo;     // a worker blocked on a FIFO; otherwise a big collection mid-run
};

const SignalCase kSignalCases[] = {
    {"SIGINT to the group, a worker on a FIFO", SIGINT, true, true},
    {"SIGTERM, a worker on a FIFO", SIGTERM, false, true},
    {"SIGKILL, a worker on a FIFO", SIGKILL, false, true},
    {"SIGINT to the group, mid-split", SIGINT, true, false},
    {"SIGTERM, mid-split", SIGTERM, false, false},
    {"SIGHUP, mid-split", SIGHUP, false, false},
    {"SIGKILL, mid-split", SIGKILL, false, false},
};

// Whatever stops the census: no process of its left, the records finished
// before the stop written whole and in order, no temporary map file, and the
// exit status of the signal.
TEST(CensusSignals, StopLeavesNothingBehindAndLosesNothingFinished) {
  std::string blinker = examplePath("blinker.rle");
  for (const SignalCase& c : kSignalCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string maps = dir.path("maps");
    std::string fifo = makeFifo(dir, "hang.rle");
    Spawn spawn;
    spawn.ownGroup = c.toGroup;
    spawn.args = {"-q", "-j", "2", "--maps", maps};
    size_t before = 4;  // records that must be there when the signal comes
    if (c.fifo) {
      for (int i = 0; i < 4; ++i) spawn.args.push_back(blinker);
      spawn.args.insert(spawn.args.end(), {fifo, blinker});
    } else {
      before = 200;
      spawn.args.insert(spawn.args.end(), {"--split", dir.write("grid.rle", blinkerCollection(120, 150))});
    }
    std::string out = dir.path("out.jsonl");
    pid_t census = spawnCensus(spawn, out, dir.path("err.txt"));
    CensusGuard guard{census, fifo};
    ASSERT_TRUE(waitUntil([&] { return lineCount(out) >= before; }));
    std::vector<pid_t> workers = childProcesses(census);
    EXPECT_FALSE(workers.empty());
    kill(c.toGroup ? -census : census, c.signal);
    int status = 0;
    waitpid(census, &status, 0);
    guard.pid = -1;
    EXPECT_TRUE(waitUntil([&] {
      for (pid_t worker : workers) {
        if (!ended(worker)) return false;
      }
      return true;
    }));
    if (c.signal == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
      std::string err = readFile(dir.path("err.txt"));
      const char* name = c.signal == SIGINT ? "SIGINT" : c.signal == SIGTERM ? "SIGTERM" : "SIGHUP";
      std::string records = std::to_string(lineCount(out));
      EXPECT_EQ(err.substr(0, err.find(':', 18) + 1),
                std::string("cyclomat-census: interrupted by ") + name + "; " + records + " records written:");
    }
    std::string text = readFile(out);
    std::vector<std::string> lines = outputLines(out);
    // A SIGKILL can land inside a write(2) of several pages, which the kernel
    // then ends early: only there may the last line be cut.
    if (c.signal == SIGKILL && !text.empty() && text.back() != '\n') lines.pop_back();
    if (c.signal != SIGKILL) {
      EXPECT_EQ(text.back(), '\n');
    }
    EXPECT_GE(lines.size(), before);
    for (size_t i = 0; i < lines.size(); ++i) {
      json record = json::parse(lines[i], nullptr, false);
      ASSERT_FALSE(record.is_discarded()) << lines[i];
      EXPECT_EQ(record["status"], "ok");
      if (c.fifo) {
        EXPECT_EQ(record["file"], blinker);
      } else {
        EXPECT_EQ(record["object"], i);
      }
    }
    // The records after the blocked file wait for it, so only those before are there.
    if (c.fifo) {
      EXPECT_EQ(lines.size(), 4u);
    }
    EXPECT_EQ(temporaryFiles(maps), std::vector<std::string>());
  }
}

// A worker that crashes on an object costs that object's record alone, and
// the record keeps the object's number and place.
TEST(CensusSignals, CrashedObjectKeepsItsNumberAndPlace) {
  TempDir dir;
  const int kRows = 100;
  const int kColumns = 100;
  Spawn spawn;
  spawn.args = {"-q", "-j", "1", "--split", dir.write("grid.rle", blinkerCollection(kRows, kColumns))};
  std::string out = dir.path("out.jsonl");
  pid_t census = spawnCensus(spawn, out, dir.path("err.txt"));
  CensusGuard guard{census, ""};
  ASSERT_TRUE(waitUntil([&] { return lineCount(out) >= 50; }));
  std::vector<pid_t> workers = childProcesses(census);
  ASSERT_EQ(workers.size(), 1u);
  // An abort, as a failed check makes: the sanitizers' builds catch SIGSEGV themselves.
  kill(workers[0], SIGABRT);
  int status = 0;
  waitpid(census, &status, 0);
  guard.pid = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::vector<std::string> lines = outputLines(out);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kRows * kColumns));
  int failed = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    json record = json::parse(lines[k]);
    const int object = static_cast<int>(k);
    EXPECT_EQ(record["object"], object);
    EXPECT_EQ(record["x"], 8 * (object % kColumns));
    EXPECT_EQ(record["y"], 7 * (object / kColumns));
    EXPECT_EQ(record["width"], 3);
    EXPECT_EQ(record["height"], 1);
    EXPECT_EQ(record["cells"], 3);
    if (record["status"] != "ok") {
      ++failed;
      EXPECT_EQ(record["message"], "Worker ended by signal 6 (Aborted).");
    }
  }
  EXPECT_EQ(failed, 1);
}

// Too few descriptors for every worker: the census goes on with those that
// start, and says how many did. Only where none can start is a record lost.
TEST(CensusSignals, WorkersThatCannotStartCostNoRecord) {
  TempDir dir;
  const struct {
    long openFiles;
    const char* jobs;
    const char* status;  // of every record
    int exitStatus;
  } kCases[] = {
      // Descriptors 0-2, the census's own pipes and the two pipes being made
      // leave room for a few workers.
      {16, "8", "ok", 0},
      {5, "2", "error", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.openFiles);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' checks need descriptors of their own.
    if (c.openFiles < 16) continue;
#endif
    Spawn spawn;
    spawn.args = {"-j", c.jobs, "-q"};
    for (int i = 0; i < 40; ++i) spawn.args.push_back(examplePath(i % 2 == 0 ? "blinker.rle" : "toad.rle"));
    spawn.openFiles = c.openFiles;
    std::string out = dir.path("out.jsonl");
    std::string err = dir.path("err.txt");
    int status = 0;
    waitpid(spawnCensus(spawn, out, err), &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
    std::vector<std::string> lines = outputLines(out);
    ASSERT_EQ(lines.size(), 40u);
    for (const std::string& line : lines) {
      json record = json::parse(line);
      EXPECT_EQ(record["status"], c.status);
      if (c.exitStatus != 0) {
        EXPECT_EQ(record["message"], "Could not start a worker process.");
      }
    }
    std::string message = readFile(err);
    std::string started = message.substr(29, message.find(' ', 29) - 29);
    EXPECT_EQ(message.substr(0, 29), "cyclomat-census: could start ");
    EXPECT_EQ(message.substr(29 + started.size()), std::string(" of ") + c.jobs + " workers (Too many open files)\n");
    EXPECT_LT(atoi(started.c_str()), atoi(c.jobs));
    if (c.exitStatus != 0) {
      EXPECT_EQ(started, "0");
    }
  }
}

struct ListCase {
  const char* what;
  std::string input;               // standard input's file; empty: closed
  std::vector<std::string> flags;  // before "-"
  const char* message;             // standard error, or empty
  int status;
  size_t records;
};

// The list on standard input: a fault in it ends the census with one line
// and status 1; -0 takes any name.
TEST(CensusSignals, ListsOnStandardInput) {
  TempDir dir;
  std::string blinker = readFile(examplePath("blinker.rle"));
  std::string odd = dir.write("two\nlines.rle", blinker);
  std::string plain = dir.write("plain.rle", blinker);
  const ListCase kCases[] = {
      {"/dev/zero", "/dev/zero", {}, "cyclomat-census: path 1 on standard input holds a NUL byte (-0 reads "
                                     "NUL-ended paths)\n", 1, 0},
      {"closed", "", {}, "cyclomat-census: can't read the paths on standard input: Bad file descriptor\n", 1, 0},
      {"a line of 5000 bytes", dir.write("long.txt", plain + "\n" + std::string(5000, 'a') + "\n"), {},
       "cyclomat-census: path 2 on standard input is longer than 4095 bytes\n", 1, 0},
      {"-0 with a newline in a name", dir.write("list0", odd + std::string(1, '\0') + plain + std::string(1, '\0')),
       {"-0"}, "", 0, 2},
  };
  for (const ListCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Spawn spawn;
    spawn.input = c.input;
    spawn.args = c.flags;
    spawn.args.insert(spawn.args.end(), {"-q", "-"});
    std::string out = dir.path("out.jsonl");
    std::string err = dir.path("err.txt");
    int status = 0;
    waitpid(spawnCensus(spawn, out, err), &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(readFile(err), c.message);
    std::vector<std::string> lines = outputLines(out);
    ASSERT_EQ(lines.size(), c.records);
    if (c.records == 2) {
      EXPECT_EQ(json::parse(lines[0])["file"], odd);
      EXPECT_EQ(json::parse(lines[0])["status"], "ok");
      EXPECT_EQ(json::parse(lines[1])["file"], plain);
    }
  }
}

// A name the census makes in the maps folder replaces what stands there as
// a directory entry: a link planted there is not written through.
TEST(CensusSignals, LinkInTheMapsFolderIsNotWrittenThrough) {
  TempDir dir;
  mkdir(dir.path("maps").c_str(), 0700);
  std::string victim = dir.write("precious.txt", "the user's own file\n");
  ASSERT_EQ(symlink(victim.c_str(), dir.path("maps/toad.png").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), dir.path("maps/other.png").c_str()), 0);
  Spawn spawn;
  spawn.args = {"-q", "--maps", dir.path("maps"), examplePath("toad.rle")};
  int status = 0;
  waitpid(spawnCensus(spawn, dir.path("out.jsonl"), dir.path("err.txt")), &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readFile(victim), "the user's own file\n");
  struct stat entry;
  ASSERT_EQ(lstat(dir.path("maps/toad.png").c_str(), &entry), 0);
  EXPECT_TRUE(S_ISREG(entry.st_mode));
  runProgram({examplePath("toad.rle"), dir.path("toad.png")});
  EXPECT_EQ(readFile(dir.path("maps/toad.png")), readFile(dir.path("toad.png")));
  ASSERT_EQ(lstat(dir.path("maps/other.png").c_str(), &entry), 0);
  EXPECT_TRUE(S_ISLNK(entry.st_mode));
}

struct FaultCase {
  const char* what;
  std::vector<std::string> args;
  std::string out;      // where standard output goes
  std::string message;  // standard error
};

// A path that is there but cannot be looked at, and an output that cannot
// be written: the reason, and status 1.
TEST(CensusSignals, FaultsBesideTheRecordsSayWhy) {
  TempDir dir;
  std::string loop = dir.path("loop.rle");
  ASSERT_EQ(symlink(dir.path("back.rle").c_str(), loop.c_str()), 0);
  ASSERT_EQ(symlink(loop.c_str(), dir.path("back.rle").c_str()), 0);
  const std::string kFull = "cyclomat-census: can't write the output: No space left on device\n";
  // A folder whose pattern-file links lead nowhere or into a loop.
  std::string walked = dir.path("walked");
  mkdir(walked.c_str(), 0700);
  dir.write("walked/ok.rle", readFile(examplePath("blinker.rle")));
  ASSERT_EQ(symlink((walked + "/b.rle").c_str(), (walked + "/a.rle").c_str()), 0);
  ASSERT_EQ(symlink((walked + "/a.rle").c_str(), (walked + "/b.rle").c_str()), 0);
  ASSERT_EQ(symlink((walked + "/nothing").c_str(), (walked + "/gone.rle").c_str()), 0);
  // A map whose name stands as a folder.
  std::string maps = dir.path("maps");
  mkdir(maps.c_str(), 0700);
  mkdir((maps + "/blinker.png").c_str(), 0700);
  mkdir((maps + "/blinker.png/inside").c_str(), 0700);
  const FaultCase kCases[] = {
      {"links in a walked folder", {"-q", walked}, dir.path("out"),
       "cyclomat-census: can't read '" + walked + "/a.rle': Too many levels of symbolic links\n"
       "cyclomat-census: can't read '" + walked + "/b.rle': Too many levels of symbolic links\n"
       "cyclomat-census: can't read '" + walked + "/gone.rle': No such file or directory\n"},
      {"a map that cannot be written", {"-q", "--maps", maps, examplePath("blinker.rle")}, dir.path("out"),
       "cyclomat-census: can't write the period map of '" + examplePath("blinker.rle") + "': Is a directory\n"},
      {"a loop of links", {"-q", loop}, dir.path("out"),
       "cyclomat-census: can't read '" + loop + "': Too many levels of symbolic links\n"},
      {"--help to a full device", {"--help"}, "/dev/full", kFull},
      {"--version to a full device", {"--version"}, "/dev/full", kFull},
      {"records to a full device", {"-q", examplePath("blinker.rle")}, "/dev/full", kFull},
      {"a page to a full device", {"-q", "-f", "html", examplePath("blinker.rle")}, "/dev/full", kFull},
  };
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Spawn spawn;
    spawn.args = c.args;
    int status = 0;
    waitpid(spawnCensus(spawn, c.out, dir.path("err.txt")), &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(dir.path("err.txt")), c.message);
  }
}

// A reader that has gone ends the census by SIGPIPE, as any filter, in
// every format.
TEST(CensusSignals, ReaderThatHasGoneEndsItBySigpipe) {
  TempDir dir;
  for (const char* format : {"jsonl", "csv", "report", "html"}) {
    SCOPED_TRACE(format);
    Spawn spawn;
    spawn.args = {"-q", "-f", format, examplePath("blinker.rle"), examplePath("toad.rle")};
    spawn.readerGone = true;
    int status = 0;
    waitpid(spawnCensus(spawn, dir.path("out"), dir.path("err.txt")), &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
    EXPECT_EQ(readFile(dir.path("err.txt")), "");
  }
}

// 25 bytes whose split would take all the memory there is: the worker's
// share ends it as its record says.
TEST(CensusSignals, CollectionThatGrowsForEverRunsOutOfItsShare) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the program instead of failing an allocation";
#endif
  TempDir dir;
  Spawn spawn;
  // With as many workers as -j 64 may start (four a core), each has the
  // least share, 1 GiB, wherever less than 8 GB a core is available.
  spawn.args = {"-q", "-j", "64", "--timeout", "60", "--split", dir.write("line.rle", "x = 0, y = 0\n100000000o!\n")};
  std::string out = dir.path("out.jsonl");
  int status = 0;
  waitpid(spawnCensus(spawn, out, dir.path("err.txt")), &status, 0);
  std::vector<std::string> lines = outputLines(out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::parse(lines[0])["message"], "Out of memory.");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

}  // namespace
}  // namespace cyclomat_test

namespace cyclomat_test {
namespace {

// What the census's standard output is, for the review's cases.
enum class Output { File, Pipe, NonBlockingPipe };
// What the test does while the census runs.
enum class During { Nothing, StopTheGroup, SignalDuringThePage, SignalDuringTheList };

struct Outcome {
  int status = -1;  // from waitpid, or -1 when the census did not end in time
  std::string out;
  std::string err;
};

struct ReviewCase {
  const char* what;
  std::vector<std::string> args;
  std::string input = "/dev/null";  // standard input's file
  Output output = Output::File;
  During during = During::Nothing;
  long openFiles = -1;  // RLIMIT_NOFILE, or as it is
  long fileSize = -1;   // RLIMIT_FSIZE in bytes, or as it is
  // Runs out of memory or of descriptors, which the sanitizers' allocator
  // and checks do not let happen as in a plain build.
  bool plainBuildOnly = false;
  std::function<void(const Outcome&)> check;
};

// The census of a review case, run to its end (at most two minutes) while
// the test does what the case says.
Outcome runReviewCase(const ReviewCase& c, const TempDir& dir) {
  const std::string outPath = dir.path("out");
  const std::string errPath = dir.path("err.txt");
  int output[2] = {-1, -1};
  int list[2] = {-1, -1};
  if (c.output != Output::File && pipe(output) != 0) return {};
  if (c.during == During::SignalDuringTheList && pipe(list) != 0) return {};
  Spawn spawn;
  spawn.args = c.args;
  spawn.input = c.input;
  spawn.ownGroup = c.during == During::StopTheGroup;
  spawn.inputFd = list[0];
  spawn.outputFd = output[1];
  spawn.nonBlockingOutput = c.output == Output::NonBlockingPipe;
  spawn.openFiles = c.openFiles;
  spawn.fileSize = c.fileSize;
  pid_t pid = spawnCensus(spawn, outPath, errPath);
  CensusGuard guard{pid, dir.path("hang.rle")};
  if (output[1] >= 0) close(output[1]);
  if (list[0] >= 0) fcntl(list[0], F_SETFD, FD_CLOEXEC);
  Outcome outcome;
  // The pipe is read on a thread of its own: a reader that takes its time
  // (a non-blocking output fills at once), or that stops after the page's
  // first bytes until the signal has been sent.
  std::atomic<bool> pageBegun{false};
  std::atomic<bool> signalled{false};
  std::thread reader;
  if (output[0] >= 0) {
    reader = std::thread([&] {
      char chunk[4096];
      ssize_t got;
      while ((got = read(output[0], chunk, sizeof chunk)) > 0) {
        outcome.out.append(chunk, static_cast<size_t>(got));
        pageBegun = true;
        if (c.during == During::SignalDuringThePage) {
          while (!signalled) usleep(1000);
        }
        if (c.output == Output::NonBlockingPipe) usleep(200);
      }
      close(output[0]);
    });
  }
  char state = 0;
  pid_t parent = 0;
  switch (c.during) {
    case During::Nothing:
      break;
    case During::StopTheGroup:
      // Stopped for longer than the timeout, as Ctrl-Z and fg after a while.
      EXPECT_TRUE(waitUntil([&] { return lineCount(outPath) >= 1000; }));
      kill(-pid, SIGSTOP);
      EXPECT_TRUE(waitUntil([&] { return processState(pid, &state, &parent) && state == 'T'; }));
      sleep(4);
      kill(-pid, SIGCONT);
      break;
    case During::SignalDuringThePage:
      EXPECT_TRUE(waitUntil([&] { return pageBegun.load(); }));
      kill(pid, SIGINT);
      signalled = true;
      break;
    case During::SignalDuringTheList: {
      const std::string first = examplePath("blinker.rle") + "\n";
      EXPECT_EQ(write(list[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
      // The census has read the line and waits for the next.
      EXPECT_TRUE(waitUntil([&] {
        int unread = 0;
        return ioctl(list[0], FIONREAD, &unread) == 0 && unread == 0 && processState(pid, &state, &parent) &&
               state == 'S';
      }));
      kill(pid, SIGINT);
      // A signal that comes just before the read begins interrupts none:
      // the next line ends the list all the same.
      bool gone = false;
      for (int attempt = 0; attempt < 1000 && !gone; ++attempt) {
        gone = ended(pid);
        if (!gone) usleep(10000);
      }
      if (!gone) {
        EXPECT_EQ(write(list[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
      }
      break;
    }
  }
  int status = 0;
  if (waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    outcome.status = status;
    guard.pid = -1;
  }
  for (int fd : {list[0], list[1]}) {
    if (fd >= 0) close(fd);
  }
  if (guard.pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    guard.pid = -1;
  }
  if (reader.joinable()) reader.join();
  if (c.output == Output::File) outcome.out = readFile(outPath);
  outcome.err = readFile(errPath);
  return outcome;
}

std::vector<json> records(const std::string& out) {
  std::vector<json> parsed;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) parsed.push_back(json::parse(line, nullptr, false));
  return parsed;
}

bool exitedWith(const Outcome& outcome, int code) {
  return outcome.status >= 0 && WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == code;
}

// Every record of the grid of 120 x 150 blinkers, whole and in order.
void expectWholeGrid(const Outcome& outcome) {
  std::vector<json> lines = records(outcome.out);
  ASSERT_EQ(lines.size(), 18000u);
  for (size_t k = 0; k < lines.size(); ++k) {
    ASSERT_FALSE(lines[k].is_discarded());
    ASSERT_EQ(lines[k]["object"], k);
    ASSERT_EQ(lines[k]["status"], "ok") << lines[k]["message"];
  }
}

// The cases of a review of the census as a hostile or unlucky user meets
// it: each ends in order, with the records it could make and whole lines.
TEST(CensusSignals, ReviewCasesEndInOrder) {
  TempDir dir;
  const std::string oom = dir.write("oom.rle", "x = 1, y = 1\n99999999o$99999999o$99999999o!\n");
  const std::string four = dir.write("four.rle", blinkerCollection(2, 2));
  const std::string line = dir.write("line.rle", "x = 0, y = 0\n100000o!\n");
  const std::string grid = dir.write("grid.rle", blinkerCollection(120, 150));
  const std::string fifo = makeFifo(dir, "hang.rle");
  const std::string blinker = examplePath("blinker.rle");
  // Many tasks of a few milliseconds each, in files: no split to outlast a
  // short timeout on a slow machine.
  constexpr size_t kListed = 5000;
  std::string listed;
  for (size_t i = 0; i < kListed; ++i) listed += blinker + "\n";
  const std::string list = dir.write("list.txt", listed);
  // Each FIFO holds the one worker up for the timeout, and each of its
  // ends lets the other slots try again, until they give up.
  constexpr int kHeldUp = 5;
  std::vector<std::string> manyFiles = {"-q", "-j", "8", "-t", "1"};
  for (int i = 0; i < 40; ++i) manyFiles.push_back(i < kHeldUp ? fifo : blinker);
  // A line of 100 000 cells takes about 700 MB to part, whatever threads
  // its worker gets: the same record at every -j.
  auto tooLarge = [](const Outcome& outcome) {
    EXPECT_TRUE(exitedWith(outcome, 0));
    std::vector<json> lines = records(outcome.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["message"], "Pattern too large (maximum size: 2000 x 2000)");
  };
  const ReviewCase kCases[] = {
      {"an out-of-memory, then the objects of the next file in the same worker",
       {"-q", "--split", "-j", "1", "--memory", "300M", oom, four}, "/dev/null", Output::File, During::Nothing, -1,
       -1, true,
       [](const Outcome& outcome) {
         EXPECT_TRUE(exitedWith(outcome, 1));
         std::vector<json> lines = records(outcome.out);
         ASSERT_EQ(lines.size(), 5u);
         EXPECT_EQ(lines[0]["message"], "Out of memory.");
         for (size_t k = 1; k < 5; ++k) {
           EXPECT_EQ(lines[k]["status"], "ok") << lines[k]["message"];
           EXPECT_EQ(lines[k]["object"], k - 1);
         }
       }},
      {"--memory 1000M at -j 1", {"-q", "--split", "-j", "1", "--memory", "1000M", line}, "/dev/null", Output::File,
       During::Nothing, -1, -1, true, tooLarge},
      {"--memory 1000M at -j 16", {"-q", "--split", "-j", "16", "--memory", "1000M", line}, "/dev/null", Output::File,
       During::Nothing, -1, -1, true, tooLarge},
      // Descriptors for one of the 8 workers only, held up past the time
      // the other slots give up.
      {"only some workers start", manyFiles, "/dev/null", Output::File, During::Nothing, 12, -1, true,
       [&](const Outcome& outcome) {
         EXPECT_TRUE(exitedWith(outcome, 1));
         std::vector<json> lines = records(outcome.out);
         ASSERT_EQ(lines.size(), 40u);
         for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k]["status"], k < kHeldUp ? "error" : "ok");
         EXPECT_EQ(outcome.err, "cyclomat-census: could start 1 of 8 workers (Too many open files)\n");
       }},
      {"the group stopped for 4 s under -t 2", {"-q", "-j", "2", "-t", "2", "-"}, list, Output::File,
       During::StopTheGroup, -1, -1, false,
       [&](const Outcome& outcome) {
         EXPECT_TRUE(exitedWith(outcome, 0));
         EXPECT_EQ(outcome.err, "");
         std::vector<json> lines = records(outcome.out);
         ASSERT_EQ(lines.size(), kListed);
         for (const json& record : lines) ASSERT_EQ(record["status"], "ok") << record["message"];
       }},
      {"a file size limit (ulimit -f)", {"-j", "2", "--split", grid}, "/dev/null", Output::File, During::Nothing, -1,
       100000, false,
       [](const Outcome& outcome) {
         EXPECT_TRUE(exitedWith(outcome, 1));
         ASSERT_FALSE(outcome.out.empty());
         EXPECT_EQ(outcome.out.back(), '\n');
         std::vector<json> lines = records(outcome.out);
         for (size_t k = 0; k < lines.size(); ++k) {
           ASSERT_FALSE(lines[k].is_discarded());
           EXPECT_EQ(lines[k]["object"], k);
         }
         const std::string n = std::to_string(lines.size());
         const std::string expected = "cyclomat-census: can't write the output: File too large\n"
                                      "cyclomat-census: " + n + " records: 0 still lifes, " + n +
                                      " oscillators, 0 spaceships, 0 settle, 0 die, 0 guns, 0 puffers, 0 rakes, 0 unknown, 0 errors; "
                                      "1 distinct apgcode; 1 file in ";
         EXPECT_EQ(outcome.err.substr(0, expected.size()), expected);
       }},
      {"a non-blocking output", {"-q", "-j", "2", "--split", grid}, "/dev/null", Output::NonBlockingPipe,
       During::Nothing, -1, -1, false,
       [](const Outcome& outcome) {
         EXPECT_TRUE(exitedWith(outcome, 0));
         EXPECT_EQ(outcome.err, "");
         expectWholeGrid(outcome);
       }},
      {"SIGINT while the page is written", {"-q", "-f", "html", "--split", grid}, "/dev/null", Output::Pipe,
       During::SignalDuringThePage, -1, -1, false,
       [](const Outcome& outcome) {
         EXPECT_TRUE(exitedWith(outcome, 128 + SIGINT));
         const std::string expected = "cyclomat-census: interrupted by SIGINT; 0 records written: ";
         EXPECT_EQ(outcome.err.substr(0, expected.size()), expected);
         EXPECT_EQ(outcome.out.find("</html>"), std::string::npos);
       }},
      {"SIGINT while a slow list is read", {"-q", "-"}, "/dev/null", Output::File, During::SignalDuringTheList, -1,
       -1, false,
       [](const Outcome& outcome) {
         EXPECT_TRUE(exitedWith(outcome, 128 + SIGINT));
         const std::string expected = "cyclomat-census: interrupted by SIGINT; 0 records written: ";
         EXPECT_EQ(outcome.err.substr(0, expected.size()), expected);
         EXPECT_EQ(outcome.out, "");
       }},
  };
  for (const ReviewCase& c : kCases) {
    SCOPED_TRACE(c.what);
#if defined(__SANITIZE_ADDRESS__)
    if (c.plainBuildOnly) continue;
#endif
    Outcome outcome = runReviewCase(c, dir);
    ASSERT_GE(outcome.status, 0) << "the census did not end";
    c.check(outcome);
  }
}

}  // namespace
}  // namespace cyclomat_test
