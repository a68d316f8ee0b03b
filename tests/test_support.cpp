// Test support: process runner, temporary directories and run set-up.
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "engine/generation_step.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"
#include "pattern/line_reader.h"
#include "pattern/pattern_format.h"
#include "pattern/rule_table.h"

namespace cyclomat_test {

namespace {

// Takes over the descriptor: reads until end of file or a read error, closes it, and returns the
// bytes gathered so far.
std::string drain(int fd) {
  std::string text;
  char chunk[65536];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
  close(fd);
  return text;
}

}  // namespace

// Forks, points the child's stdin, stdout and stderr at the prepared descriptors and executes exe;
// arguments and input come from the caller, argv[0] from options.name. A status of -1 means that
// the set-up failed or that the child did not exit normally, for example because a signal ended
// it.
ProgramResult runExecutable(const std::string& exe, const std::vector<std::string>& args,
                            const RunOptions& options) {
  // stderr and stdin are files, so that no pipe can fill while another is read.
  char errName[] = "/tmp/cyclomat-stderr-XXXXXX";
  char inName[] = "/tmp/cyclomat-stdin-XXXXXX";
  int errFd = mkstemp(errName);
  int inFd = mkstemp(inName);
  int outPipe[2];
  if (errFd < 0 || inFd < 0 || pipe(outPipe) != 0) return {"", "", -1};
  // The open descriptor keeps the file alive without its name, so nothing is left to remove later.
  unlink(inName);
  if (write(inFd, options.input.data(), options.input.size()) != static_cast<ssize_t>(options.input.size())) {
    return {"", "", -1};
  }
  // Parent and child share one file offset; without the rewind the child would start reading at
  // the end of its input.
  lseek(inFd, 0, SEEK_SET);
  pid_t child = fork();
  if (child == 0) {
    dup2(inFd, 0);
    dup2(outPipe[1], 1);
    dup2(errFd, 2);
    close(outPipe[0]);
    // A negative limit means none. It is set in the child, so the test process keeps its own; it
    // covers regular files, including the one behind stderr, but not the stdout pipe.
    if (options.fileSizeLimit >= 0) {
      rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(options.name.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // 127 is the shell's status for a command that cannot be run. _exit skips the exit handlers
    // and stdio buffers copied from the parent, which exit would run and flush a second time.
    _exit(127);
  }
  // While the parent holds a write end, the pipe never reports end of file and drain would wait
  // forever.
  close(outPipe[1]);
  close(inFd);
  ProgramResult result;
  // Must come before waitpid: a child that prints more than the pipe holds blocks until someone
  // reads, and so would never exit.
  result.out = drain(outPipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The child's writes moved the shared offset to the end of its output.
  lseek(errFd, 0, SEEK_SET);
  result.err = drain(errFd);
  unlink(errName);
  return result;
}

ProgramResult runCensus(const std::vector<std::string>& args, const std::string& input) {
  RunOptions options;
  options.name = "cyclomat-census";
  options.input = input;
  return runExecutable(CYCLOMAT_CENSUS_EXE, args, options);
}

std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) records.push_back(nlohmann::json::parse(line));
  return records;
}

ProgramResult runProgram(const std::vector<std::string>& args, const std::string& name) {
  RunOptions options;
  options.name = name;
  return runExecutable(CYCLOMAT_EXE, args, options);
}

const char kReportHead[] =
    "Cyclomat results:\n"
    "        cells periods\n"
    "period  count  %total  %rotor\n"
    "------  -----  ------  ------\n";

// The centre cell stays alive while two end cells die and two are born in each generation. That
// gives heat 4, and 4 rotor cells out of 5 active ones, 80%.
const char kBlinkerReport[] =
    "Cyclomat results:\n"
    "        cells periods\n"
    "period  count  %total  %rotor\n"
    "------  -----  ------  ------\n"
    "   2       4   80.00% 100.00%\n"
    "   1       1   20.00%\n"
    "period=2\n"
    "pop: min=3, max=3, avg=3.00 \n"
    "active cells: rotor=4, stator=1, total=5\n"
    "volatility=80.00%, strict-volatility=80.00%\n"
    "heat: min=4, max=4, avg=4.00\n"
    "temperature=80.00%, rotor-temperature=100.00%\n"
    "bounding box: 3 x 3 = 9\n"
    "rule: B3/S2 - B345678/S02345678\n";

// A still life: one row without a rotor column, no heat, rotor temperature
// n/a; live cells have 3 neighbours (12), dead ones around it 0, 1 or 2.
const char kBlockReportBody[] =
    "   1       4  100.00%\n"
    "period=1\n"
    "pop: min=4, max=4, avg=4.00 \n"
    "active cells: rotor=0, stator=4, total=4\n"
    "volatility=0.00%, strict-volatility=100.00%\n"
    "heat: min=0, max=0, avg=0.00\n"
    "temperature=0.00%, rotor-temperature=n/a\n"
    "bounding box: 2 x 2 = 4\n"
    "rule: B/S3 - B345678/S012345678\n";

// Collects the indices in ascending order, so results compare directly with a sorted list: B3/S23
// gives 3, 11, 12.
std::vector<int> ruleEntries() {
  std::vector<int> entries;
  for (int i = 0; i < cyclomat::kNeighbourSumCount; ++i) {
    if (cyclomat::gRuleTable.entries[i] != 0) entries.push_back(i);
  }
  return entries;
}

std::string fixturePath(const std::string& name) { return std::string(CYCLOMAT_FIXTURES) + "/" + name; }
std::string examplePath(const std::string& name) { return std::string(CYCLOMAT_EXAMPLES) + "/" + name; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TempDir::TempDir() {
  // A writable array, because mkdtemp replaces the X's in place.
  char name[] = "/tmp/cyclomat-test-XXXXXX";
  root = mkdtemp(name) != nullptr ? name : "/tmp";
}

// When no directory could be made, root is /tmp itself, which must not be deleted.
TempDir::~TempDir() {
  std::string command = "rm -rf '" + root + "'";
  if (root != "/tmp" && system(command.c_str()) != 0) {
    // nothing more to do: a leftover directory under /tmp is harmless
  }
}

std::string TempDir::path(const std::string& name) const { return root + "/" + name; }

// Replaces an existing file of that name. The stream closes on return, so the bytes are written
// out before the caller opens the path.
std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::string file = path(name);
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  return file;
}

// User plus system time, summed over all threads of the process, so it can grow faster than wall
// time.
double processCpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<pid_t> childProcesses(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    // A process may end between the directory listing and this read; it is then skipped.
    if (!std::getline(stat, line)) continue;
    // pid (name) state ppid ...: the name may hold spaces, so read after ')'.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string state;
    long ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) children.push_back(static_cast<pid_t>(atol(entry->d_name)));
  }
  closedir(proc);
  return children;
}

// Works on global state in two passes over the text: the first finds size and notation, the second
// decodes into a grid of that size. On false the cell arrays have not been allocated; after true,
// tearDownRun must release them.
bool setUpPattern(const std::string& text) {
  using namespace cyclomat;
  resetRules();
  emptyGenerationStore();
  resetLineReader();
  int width = 0;
  int height = 0;
  int format = Picture;
  int length = static_cast<int>(text.size());
  measurePattern(text.data(), length, &width, &height, &format);
  resetLineReader();
  if (width > kMaxPatternSize || height > kMaxPatternSize) return false;
  setGridGeometry(width, height);
  reserveGenerations(3);
  decodePattern(text.data(), length, format);
  resetLineReader();
  // Sized by gGrid.cellCount, so this has to follow setGridGeometry.
  gNeighbourSums = static_cast<uint8_t*>(calloc(static_cast<size_t>(gGrid.cellCount), 1));
  gCellPeriodMap = static_cast<uint16_t*>(calloc(static_cast<size_t>(gGrid.cellCount), sizeof(uint16_t)));
  return true;
}

// Overwrites the pointers without freeing them, so a previous run must be torn down first. A p of
// 0 still gets one element per array; the histogram has p + 1 so that index p is valid, for p = 2
// the indices 0 to 2.
void allocateCycleArrays(int p) {
  using namespace cyclomat;
  gPeriod = p;
  gPopulation = static_cast<int*>(calloc(static_cast<size_t>(p > 0 ? p : 1), sizeof(int)));
  gHeat = static_cast<int*>(calloc(static_cast<size_t>(p > 0 ? p : 1), sizeof(int)));
  gPeriodHistogram = static_cast<int*>(calloc(static_cast<size_t>(p + 1), sizeof(int)));
}

// Each stage runs only if the one before succeeded. False can also come after the arrays were
// allocated, and tearDownRun is then still needed.
bool analysePattern(const std::string& text) {
  using namespace cyclomat;
  if (!setUpPattern(text)) return false;
  const int period = findPeriod();
  allocateCycleArrays(period);
  return period > 0 && computeCycle(period) && analyseCycle();
}

void tearDownRun() {
  using namespace cyclomat;
  releaseGenerations();
  free(gNeighbourSums);
  free(gCellPeriodMap);
  free(gPopulation);
  free(gHeat);
  free(gPeriodHistogram);
  // Null pointers make a repeated call harmless to these arrays, and let a run that never
  // allocated the cycle arrays be torn down the same way.
  gNeighbourSums = nullptr;
  gCellPeriodMap = nullptr;
  gPopulation = nullptr;
  gHeat = nullptr;
  gPeriodHistogram = nullptr;
}

}  // namespace cyclomat_test
