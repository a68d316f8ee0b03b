// Census known patterns: this program run again on the catalogue's paths, its
// JSON Lines read through a pipe, so that the catalogue's objects are split
// and identified exactly as the census's own.
#include "census/census_known_patterns.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "census/census_inputs.h"
#include "census/census_output.h"

namespace cyclomat {

namespace {

using nlohmann::json;

std::vector<std::string> censusArguments(const std::string& path, const CatalogueCensus& census) {
  std::vector<std::string> arguments = {"cyclomat-census", "--split", "--quiet", "--format", "jsonl",
                                        "--generations", std::to_string(census.generations)};
  if (census.jobs > 0) arguments.insert(arguments.end(), {"--jobs", std::to_string(census.jobs)});
  if (census.timeout > 0) {
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.17g", census.timeout);
    arguments.insert(arguments.end(), {"--timeout", seconds});
  }
  if (census.memory != 0) {
    arguments.insert(arguments.end(), {"--memory", census.memory < 0 ? "none" : std::to_string(census.memory)});
  }
  arguments.insert(arguments.end(), {"--", path});
  return arguments;
}

// The census's standard output, or null; the census's pid in `pid`.
FILE* startCensus(const std::vector<std::string>& arguments, pid_t* pid) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return nullptr;
  fflush(nullptr);
  *pid = fork();
  if (*pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return nullptr;
  }
  if (*pid == 0) {
    // It ends with the census that asked for it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  return fdopen(pipeFds[0], "r");
}

// Takes the census's records until its output ends; false at the first
// record of a file that could not be read.
bool takeRecords(FILE* records, const std::string& path, Catalogue* catalogue, std::string* message) {
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  bool taken = true;
  while (taken && (length = getline(&line, &capacity, records)) > 0) {
    json record = json::parse(line, line + length, nullptr, false);
    if (!addCensusRecord(catalogue, record)) {
      *message = unreadableCatalogue(path, "its census wrote a damaged record");
      taken = false;
    } else if (record["status"] == "error" &&
               (record["message"] == "File not found." || record["message"] == "Can't read file.")) {
      *message = unreadableCatalogue(
          path, "'" + terminalText(record["file"].get<std::string>()) + "': " + record["message"].get<std::string>());
      taken = false;
    }
  }
  free(line);
  return taken;
}

}  // namespace

bool readPatternCatalogue(const std::string& path, const CatalogueCensus& census, Catalogue* catalogue,
                          std::string* message) {
  // What the census would say of the path and its folders is said here, in
  // the catalogue's words.
  std::vector<CensusInput> inputs;
  std::vector<std::string> problems;
  std::string problem;
  if (collectInputs({path}, nullptr, false, [] { return false; }, &inputs, &problems, &problem) != InputsResult::Taken ||
      !problems.empty()) {
    *message = unreadableCatalogue(path, problems.empty() ? problem : problems[0]);
    return false;
  }
  pid_t pid = 0;
  FILE* records = startCensus(censusArguments(path, census), &pid);
  if (records == nullptr) {
    *message = unreadableCatalogue(path, std::string("can't start its census: ") + strerror(errno));
    return false;
  }
  bool taken = takeRecords(records, path, catalogue, message);
  fclose(records);
  int status = 0;
  if (!taken) kill(pid, SIGTERM);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!taken) return false;
  // Status 1 tells of analyses that failed (a timeout, too little memory):
  // their objects are simply not in the catalogue.
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
    const std::string end = WIFSIGNALED(status) ? std::string("was stopped by ") + strsignal(WTERMSIG(status))
                                                : "ended with status " + std::to_string(WEXITSTATUS(status));
    *message = unreadableCatalogue(path, "its census " + end);
    return false;
  }
  return true;
}

}  // namespace cyclomat
