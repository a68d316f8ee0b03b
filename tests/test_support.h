// Test support: running the built program, temporary files, and setting up a
// run's state from a pattern text for the unit tests.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace cyclomat_test {

struct ProgramResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status;       // exit status, or -1 when the program did not exit normally
};

struct RunOptions {
  std::string name = "cyclomat";  // argv[0]
  std::string input;              // standard input
  long fileSizeLimit = -1;        // RLIMIT_FSIZE in bytes, or none
};

// Runs an executable with `args` after argv[0].
ProgramResult runExecutable(const std::string& exe, const std::vector<std::string>& args,
                            const RunOptions& options);

// Runs the census executable with `args`, `input` on standard input.
ProgramResult runCensus(const std::vector<std::string>& args, const std::string& input = "");

// The records of JSON Lines output.
std::vector<nlohmann::json> jsonLines(const std::string& text);

// Runs the cyclomat executable with `args` after argv[0] (which is `name`),
// empty standard input.
ProgramResult runProgram(const std::vector<std::string>& args, const std::string& name = "cyclomat");

// Expected texts shared by several tests, worked out by hand: the four
// heading lines of every report, the three-cell blinker's whole report and
// the 2 x 2 block's report from its period table on.
extern const char kReportHead[];
extern const char kBlinkerReport[];
extern const char kBlockReportBody[];

// The entries of the rule table that are set, in ascending order.
std::vector<int> ruleEntries();

std::string fixturePath(const std::string& name);
std::string examplePath(const std::string& name);
std::string readFile(const std::string& path);

// A fresh directory under /tmp, removed with its files when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Writes `bytes` to a file of that name in the directory; returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;
  std::string path(const std::string& name) const;
  std::string root;
};

// The CPU time of the whole process, every thread of it, in seconds.
double processCpuSeconds();

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> childProcesses(pid_t parent);

// Resets the run state and lays out generation 0 of `text` as the run
// sequence does (measure, reset, geometry, three generations, decode), with
// NeighbourSums and CellPeriodMap allocated. Returns false when the pattern
// is too large for the grid.
bool setUpPattern(const std::string& text);

// Allocates the per-generation arrays for period p, as the run does.
void allocateCycleArrays(int p);

// setUpPattern, then the search, the cycle and its analysis, as the run does
// them. False when the pattern is too large or has no cycle to analyse. The
// run stays set up either way, for the caller's tearDownRun.
bool analysePattern(const std::string& text);

// Frees everything that setUpPattern and allocateCycleArrays made.
void tearDownRun();

}  // namespace cyclomat_test
