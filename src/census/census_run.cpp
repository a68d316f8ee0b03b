// Census run: inputs to tasks, tasks to workers, outcomes to records, and the
// records out in input order however the workers finish.
#include "census/census_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "census/census_analysis.h"
#include "census/census_inputs.h"
#include "census/census_options.h"
#include "census/census_output.h"
#include "census/census_tasks.h"
#include "census/census_tokens.h"
#include "census/census_workers.h"
#include "page/html_page.h"

namespace cyclomat {

namespace {

constexpr char kProgram[] = "cyclomat-census";

// Messages of cyclomat that mean the input itself could not be had.
bool isReadFailure(const std::string& message) {
  return message == "File not found." || message == "Can't read file." || message == "Out of memory.";
}

struct FileProgress {
  int objectCount = -1;  // known once the file's tasks are known
  int nextObject = 0;    // the next record to write
  int received = 0;
  std::map<int, CensusRecord> waiting;  // records that came before their turn
  std::vector<std::string> objectTasks;  // with --split, once the file is split
};

// The record kinds in the closing line's order, each with its singular and
// plural words there.
struct KindWords {
  const char* kind;
  const char* one;
  const char* many;
};

constexpr KindWords kKindWords[] = {
    {"still_life", "still life", "still lifes"}, {"oscillator", "oscillator", "oscillators"},
    {"spaceship", "spaceship", "spaceships"},    {"settles", "settles", "settle"},
    {"dies", "dies", "die"},                     {"unknown", "unknown", "unknown"},
};
constexpr int kKindCount = static_cast<int>(sizeof kKindWords / sizeof kKindWords[0]);

struct Totals {
  long records = 0;
  long kinds[kKindCount] = {};
  long unidentified = 0;  // read, but of a rule not run on the plane
  long errors = 0;
  std::set<std::string> apgcodes;
  int filesDone = 0;
};

void countKind(Totals* totals, const nlohmann::ordered_json& fields) {
  if (fields["apgcode"].is_string()) totals->apgcodes.insert(fields["apgcode"].get<std::string>());
  if (fields["kind"].is_null()) {
    ++totals->unidentified;
    return;
  }
  const std::string kind = fields["kind"].get<std::string>();
  for (int k = 0; k < kKindCount; ++k) {
    if (kind == kKindWords[k].kind) ++totals->kinds[k];
  }
}

struct Census {
  CensusOptions options;
  std::vector<CensusInput> inputs;
  std::vector<FileProgress> files;
  std::set<std::pair<int, int>> pending;  // (file, object) not yet handed out, in output order
  std::vector<CensusRecord> pageRecords;  // kept for the page, written at the end
  Totals totals;
  bool failed = false;  // some input could not be read or an analysis failed
  bool headers = false;
  double start = 0;
  double lastProgress = 0;
  bool showProgress = false;
  long knownRecords = 0;  // records the census is known to make so far
  std::string date;       // when the census began, for the page
};

// DIR/NAME.png, or DIR/NAME-OBJECT.png for an object of a split file.
std::string mapPath(const Census& census, int file, int object) {
  if (census.options.mapsFolder.empty()) return "";
  std::string folder = census.options.mapsFolder;
  if (folder.back() != '/') folder += '/';
  std::string name = census.inputs[static_cast<size_t>(file)].stem;
  if (census.options.split) name += '-' + std::to_string(object);
  return folder + name + ".png";
}


std::string utcDate() {
  char text[32] = "";
  const time_t now = time(nullptr);
  struct tm parts;
  if (gmtime_r(&now, &parts) != nullptr) strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
  return text;
}

// The page's pictures are made while the census is small enough to show them.
bool wantPictures(const Census& census) {
  return census.options.format == OutputFormat::Html && census.knownRecords <= census.options.htmlThumbnails;
}

void emitRecord(Census* census, CensusRecord& record) {
  Totals& totals = census->totals;
  const std::string status = record.fields["status"].get<std::string>();
  ++totals.records;
  if (status != "error") {
    countKind(&totals, record.fields);
  } else {
    ++totals.errors;
    if (isReadFailure(record.fields["message"].get<std::string>())) census->failed = true;
  }
  if (record.report.rfind("Can't write image file (", 0) == 0) {
    fprintf(stderr, "%s: can't write the period map of '%s'\n", kProgram,
            record.fields["file"].get<std::string>().c_str());
    census->failed = true;
  }
  switch (census->options.format) {
    case OutputFormat::Jsonl:
      writeJsonLine(stdout, record);
      break;
    case OutputFormat::Csv:
      writeCsvRow(stdout, record);
      break;
    case OutputFormat::Report:
      writeReport(stdout, record, census->headers ? recordLabel(record, census->options.split) : "",
                  totals.records == 1);
      break;
    case OutputFormat::Html:
      census->pageRecords.push_back(std::move(record));
      break;
  }
}

// Writes every record whose turn has come.
void emitReady(Census* census, size_t* cursor) {
  while (*cursor < census->files.size()) {
    FileProgress& file = census->files[*cursor];
    if (file.objectCount >= 0 && file.nextObject >= file.objectCount) {
      ++*cursor;
      continue;
    }
    auto next = file.waiting.find(file.nextObject);
    if (next == file.waiting.end()) return;
    emitRecord(census, next->second);
    file.waiting.erase(next);
    ++file.nextObject;
  }
}

void receiveRecord(Census* census, int file, int object, CensusRecord record) {
  FileProgress& progress = census->files[static_cast<size_t>(file)];
  progress.waiting.emplace(object, std::move(record));
  ++progress.received;
  if (progress.received == progress.objectCount) ++census->totals.filesDone;
}

// At most ten redraws a second.
void showProgress(Census* census) {
  if (!census->showProgress) return;
  double now = monotonicSeconds();
  if (now - census->lastProgress < 0.1) return;
  census->lastProgress = now;
  double elapsed = now - census->start;
  const Totals& t = census->totals;
  fprintf(stderr, "\r\033[K%s: files %d/%zu, objects %ld, errors %ld, %.1f s, %.1f files/s", kProgram, t.filesDone,
          census->inputs.size(), t.records, t.errors, elapsed, elapsed > 0 ? t.filesDone / elapsed : 0.0);
  fflush(stderr);
}

std::string counted(long count, const char* one, const char* many) {
  char text[64];
  snprintf(text, sizeof text, "%ld %s", count, count == 1 ? one : many);
  return text;
}

// "N records: A still lifes, ..., U unknown, E errors; D distinct apgcodes;
// F files in S s", with "K unidentified" before the errors when there are any.
void printSummary(const Census& census) {
  const Totals& t = census.totals;
  std::string kinds;
  for (int k = 0; k < kKindCount; ++k) {
    kinds += counted(t.kinds[k], kKindWords[k].one, kKindWords[k].many);
    kinds += ", ";
  }
  if (t.unidentified > 0) {
    kinds += counted(t.unidentified, "unidentified", "unidentified");
    kinds += ", ";
  }
  fprintf(stderr, "%s: %s: %s%s; %s; %s in %.2f s\n", kProgram, counted(t.records, "record", "records").c_str(),
          kinds.c_str(), counted(t.errors, "error", "errors").c_str(),
          counted(static_cast<long>(t.apgcodes.size()), "distinct apgcode", "distinct apgcodes").c_str(),
          counted(static_cast<long>(census.inputs.size()), "file", "files").c_str(), monotonicSeconds() - census.start);
}

int cores() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

int jobCount(const CensusOptions& options) { return options.jobs > 0 ? options.jobs : cores(); }

long taskKey(int file, int object) { return static_cast<long>(file) << 32 | static_cast<uint32_t>(object); }
int keyFile(long key) { return static_cast<int>(key >> 32); }
int keyObject(long key) { return static_cast<int>(static_cast<uint32_t>(key & 0xffffffff)); }

// A split file's objects become tasks of their own; a file that could not be
// split becomes its one record.
void handleSplit(Census* census, int file, const WorkerOutcome& outcome) {
  FileProgress& progress = census->files[static_cast<size_t>(file)];
  const std::string& path = census->inputs[static_cast<size_t>(file)].path;
  SplitResult split;
  std::string failure;
  auto objectMap = [census, file](int object) { return mapPath(*census, file, object); };
  if (!outcome.ok) {
    failure = outcome.failure;
  } else if (!unpackSplit(outcome.result, path, objectMap, wantPictures(*census), census->options.generations,
                                 &split)) {
    failure = "Worker sent a damaged result.";
  }
  if (!failure.empty() || !split.ok) {
    if (!failure.empty()) census->failed = true;
    progress.objectCount = 1;
    receiveRecord(census, file, 0, errorRecord(path, failure.empty() ? split.message : failure));
    return;
  }
  progress.objectCount = static_cast<int>(split.objectTasks.size());
  census->knownRecords += progress.objectCount - 1;
  progress.objectTasks = std::move(split.objectTasks);
  for (int k = 0; k < progress.objectCount; ++k) census->pending.insert({file, k});
}

void handleOutcome(Census* census, const WorkerOutcome& outcome) {
  int file = keyFile(outcome.key);
  int object = keyObject(outcome.key);
  if (object < 0) return handleSplit(census, file, outcome);
  const std::string& path = census->inputs[static_cast<size_t>(file)].path;
  CensusRecord record;
  if (!outcome.ok) {
    census->failed = true;
    record = errorRecord(path, outcome.failure);
  } else if (!unpackRecord(outcome.result, &record)) {
    census->failed = true;
    record = errorRecord(path, "Worker sent a damaged result.");
  }
  receiveRecord(census, file, object, std::move(record));
}

// The task of a (file, object) pair: a whole file, a file to split (object
// -1) or one object of a split file.
std::string taskFor(Census* census, int file, int object) {
  const CensusInput& input = census->inputs[static_cast<size_t>(file)];
  if (!census->options.split) return fileTask(input.path, mapPath(*census, file, 0), wantPictures(*census), census->options.generations);
  if (object < 0) return splitTask(input.path, jobCount(census->options));
  // Handed out once: the object's cells need not stay in the parent.
  std::string task;
  task.swap(census->files[static_cast<size_t>(file)].objectTasks[static_cast<size_t>(object)]);
  return task;
}

// A reader that has gone (head, a closed pager) ends the census as it ends
// any filter: by SIGPIPE, which the workers' pipes have had ignored.
void endOnClosedOutput() {
  if (!ferror(stdout) || errno != EPIPE) return;
  signal(SIGPIPE, SIG_DFL);
  raise(SIGPIPE);
}

void runTasks(Census* census) {
  WorkerPool pool;
  openCensusTokens(jobCount(census->options));
  initWorkerPool(&pool, jobCount(census->options), census->options.timeout, runCensusTask);
  size_t cursor = 0;
  std::vector<WorkerOutcome> outcomes;
  while (!census->pending.empty() || busyWorkerCount(pool) > 0) {
    while (!census->pending.empty() && hasIdleWorker(pool)) {
      std::pair<int, int> next = *census->pending.begin();
      census->pending.erase(census->pending.begin());
      assignTask(&pool, taskKey(next.first, next.second), taskFor(census, next.first, next.second), &outcomes);
    }
    // With nothing left to hand out, the idle workers' tokens go to the
    // threads of the splits still running; with tasks left, a token given
    // back may start a worker.
    if (census->pending.empty()) {
      stopIdleWorkers(&pool);
      dropWorkerToken();
    }
    pool.wakeFd = census->pending.empty() ? -1 : censusTokenFd();
    if (outcomes.empty()) collectOutcomes(&pool, census->showProgress ? 0.25 : -1, &outcomes);
    for (const WorkerOutcome& outcome : outcomes) handleOutcome(census, outcome);
    outcomes.clear();
    emitReady(census, &cursor);
    if (ferror(stdout)) break;
    showProgress(census);
  }
  stopWorkers(&pool);
  closeCensusTokens();
  endOnClosedOutput();
  emitReady(census, &cursor);
}

bool prepareMapsFolder(const std::string& folder) {
  if (folder.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  struct stat status;
  if (stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
  fprintf(stderr, "%s: can't make the maps folder '%s': %s\n", kProgram, folder.c_str(),
          error ? error.message().c_str() : "not a folder");
  return false;
}

}  // namespace

int runCensus(int argc, char** argv) {
  Census census;
  OptionsResult parsed = parseCensusOptions(argc, argv, &census.options);
  if (parsed == OptionsResult::Exit) return 0;
  if (parsed == OptionsResult::UsageError) return 2;
  census.start = monotonicSeconds();
  census.date = utcDate();

  std::vector<std::string> problems;
  std::string missing;
  if (!collectInputs(census.options.paths, stdin, &census.inputs, &problems, &missing)) {
    fprintf(stderr, "%s: no such file or folder: '%s'\n", kProgram, missing.c_str());
    printCensusUsage(stderr);
    return 2;
  }
  for (const std::string& problem : problems) fprintf(stderr, "%s: %s\n", kProgram, problem.c_str());
  if (!problems.empty()) census.failed = true;
  if (!prepareMapsFolder(census.options.mapsFolder)) return 1;
  assignStems(&census.inputs);

  census.files.resize(census.inputs.size());
  // Without --split each file is one record; with it, the object count is
  // known once the file is split.
  for (size_t i = 0; i < census.inputs.size(); ++i) {
    census.files[i].objectCount = census.options.split ? -1 : 1;
    census.pending.insert({static_cast<int>(i), census.options.split ? -1 : 0});
  }
  census.knownRecords = static_cast<long>(census.inputs.size());
  // One file alone reads exactly as cyclomat prints it; several are headed as head(1) does.
  census.headers = census.inputs.size() > 1 || census.options.split;
  census.showProgress = !census.options.quiet && isatty(STDERR_FILENO);

  if (census.options.format == OutputFormat::Csv) writeCsvHeader(stdout);
  runTasks(&census);
  if (census.showProgress) fprintf(stderr, "\r\033[K");
  if (census.options.format == OutputFormat::Html) {
    HtmlPageOptions page;
    page.commandLine = shellCommandLine(argc, argv);
    page.inputs = census.options.paths;
    page.date = census.date;
    page.version = kCensusVersion;
    page.split = census.options.split;
    writeHtmlPage(stdout, census.pageRecords, page);
  }
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "%s: can't write the output\n", kProgram);
    census.failed = true;
  }
  if (!census.options.quiet) printSummary(census);
  return census.failed ? 1 : 0;
}

}  // namespace cyclomat
