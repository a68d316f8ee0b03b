// Census token tests: the census's processes and threads never outnumber
// -j while two large splits and small files run together, and runs of the
// largest grid take no threads.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace cyclomat_test {
namespace {

// Run-length text of the rows of a picture ('*' alive), lines wrapped
// between tokens.
std::string runLengthText(const std::vector<std::string>& rows) {
  std::string text = "x = " + std::to_string(rows[0].size()) + ", y = " + std::to_string(rows.size()) + "\n";
  std::string line;
  auto token = [&](size_t count, char tag) {
    std::string item = (count > 1 ? std::to_string(count) : "") + tag;
    if (line.size() + item.size() > 70) {
      text += line + "\n";
      line.clear();
    }
    line += item;
  };
  size_t emptyRows = 0;
  for (size_t y = 0; y < rows.size(); ++y) {
    if (rows[y].find('*') == std::string::npos) {
      ++emptyRows;
      continue;
    }
    if (y > 0) token(emptyRows + 1, '$');
    emptyRows = 0;
    for (size_t x = 0; x < rows[y].size();) {
      size_t end = rows[y].find_first_not_of(rows[y][x], x);
      if (end == std::string::npos) end = rows[y].size();
      if (rows[y][x] == '*') token(end - x, 'o');
      else if (end < rows[y].size()) token(end - x, 'b');
      x = end;
    }
  }
  token(1, '!');
  return text + line + "\n";
}

// Run-length text of a square field `side` cells wide holding count x count
// pulsars, `spacing` cells apart, the first at row and column `offset`.
std::string pulsarLattice(int count, int spacing, int offset, int side) {
  const char* const pulsar[] = {"..***...***..", ".............", "*....*.*....*", "*....*.*....*",
                                "*....*.*....*", "..***...***..", ".............", "..***...***..",
                                "*....*.*....*", "*....*.*....*", "*....*.*....*", ".............",
                                "..***...***.."};
  std::vector<std::string> rows(static_cast<size_t>(side), std::string(static_cast<size_t>(side), '.'));
  for (int py = 0; py < count; ++py) {
    for (int px = 0; px < count; ++px) {
      for (int r = 0; r < 13; ++r) rows[py * spacing + offset + r].replace(px * spacing + offset, 13, pulsar[r]);
    }
  }
  return runLengthText(rows);
}

// A collection of 40 x 40 pulsars 100 cells apart: 1600 tiles change in
// every step of its split (period 3, so that none settles as period 2
// does), which the split shares out among its threads.
std::string pulsarField() { return pulsarLattice(40, 100, 0, 3913); }

int threadCount(pid_t pid) {
  DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (tasks == nullptr) return 0;
  int count = 0;
  while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
}

// The threads of every child of `parent`, one count per child.
std::vector<int> childThreads(pid_t parent) {
  std::vector<int> counts;
  for (pid_t child : childProcesses(parent)) counts.push_back(threadCount(child));
  return counts;
}

int sum(const std::vector<int>& counts) {
  int total = 0;
  for (int c : counts) total += c;
  return total;
}

// A field of 2000 x 2000 cells, analysed whole: pulsars on a 40-cell
// lattice, 2500 in all, so that every step of the run changes every tile.
std::string largeField() { return pulsarLattice(50, 40, 3, 2000); }

// What a census's processes held at most while it ran.
struct ThreadsSeen {
  int workers;  // the workers' threads at once
  int inOne;    // the threads of one worker
  int census;   // the census's own
};

// Runs the census with `args` (after argv[0]), standard output to `outPath`,
// and looks at its threads every 2 ms until it ends; returns its exit status.
int watchCensus(const std::vector<std::string>& args, const std::string& outPath, ThreadsSeen* seen) {
  pid_t census = fork();
  if (census == 0) {
    if (freopen(outPath.c_str(), "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
    std::vector<std::string> all = {"cyclomat-census"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(CYCLOMAT_CENSUS_EXE, argv.data());
    _exit(127);
  }
  *seen = ThreadsSeen{0, 0, 0};
  int status = 0;
  while (waitpid(census, &status, WNOHANG) == 0) {
    std::vector<int> counts = childThreads(census);
    // A second look confirms a count over the limit: the two looks at
    // several processes are not one instant.
    if (sum(counts) > 4) counts = childThreads(census);
    seen->workers = std::max(seen->workers, sum(counts));
    for (int c : counts) seen->inOne = std::max(seen->inOne, c);
    seen->census = std::max(seen->census, threadCount(census));
    usleep(2000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CensusTokens, WorkersAndTheirThreadsNeverOutnumberJobs) {
  TempDir dir;
  std::vector<std::string> args = {"-q", "--split", "-j", "4"};
  for (int i = 0; i < 6; ++i) args.push_back(examplePath("blinker.rle"));
  std::string field = dir.write("field.rle", pulsarField());
  args.push_back(field);
  args.push_back(field);
  for (int i = 0; i < 6; ++i) args.push_back(examplePath("blinker.rle"));
  std::string outPath = dir.path("out.jsonl");
  ThreadsSeen seen;
  EXPECT_EQ(watchCensus(args, outPath, &seen), 0);
  EXPECT_LE(seen.workers, 4);
  EXPECT_EQ(seen.census, 1);
  // The split did get the idle workers' share.
  EXPECT_GT(seen.inOne, 1);
  std::string out = readFile(outPath);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 12 + 2 * 1600);
}

TEST(CensusTokens, LargeRunsTakeNoThreads) {
  // Files analysed whole, two of the largest grid: a run takes no threads,
  // however many workers are left without work, since threads cost it more
  // CPU time than they save.
  TempDir dir;
  std::vector<std::string> args = {"-q", "-j", "4"};
  std::string field = dir.write("field.rle", largeField());
  args.push_back(field);
  args.push_back(field);
  std::string outPath = dir.path("out.jsonl");
  ThreadsSeen seen;
  EXPECT_EQ(watchCensus(args, outPath, &seen), 0);
  EXPECT_LE(seen.workers, 4);
  EXPECT_EQ(seen.census, 1);
  EXPECT_EQ(seen.inOne, 1);
  std::string out = readFile(outPath);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
  // Each large field: 2500 pulsars of 48, 56 and 72 cells.
  size_t fields = 0;
  for (size_t at = out.find("\"population_min\":120000,\"population_max\":180000,"); at != std::string::npos;
       at = out.find("\"population_min\":120000,\"population_max\":180000,", at + 1)) {
    ++fields;
  }
  EXPECT_EQ(fields, 2u);
}

}  // namespace
}  // namespace cyclomat_test
