// Census run: inputs to tasks, tasks to workers, outcomes to records, and the
// records out in input order however the workers finish.
#include "census/census_run.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "census/census_analysis.h"
#include "census/census_catalogue.h"
#include "census/census_inputs.h"
#include "census/census_maps.h"
#include "census/census_options.h"
#include "census/census_output.h"
#include "census/census_stamps.h"
#include "census/census_tasks.h"
#include "census/census_tokens.h"
#include "census/census_workers.h"
#include "engine/thread_loans.h"
#include "identify/object_identity.h"
#include "page/html_page.h"

namespace cyclomat {

namespace {

constexpr char kProgram[] = "cyclomat-census";
// The most objects of a split file that go to one worker at once.
constexpr size_t kBatchObjects = 16;
// Files are split ahead of the objects before them while the objects that
// wait hold fewer bytes than this.
constexpr size_t kObjectBytesAhead = 16 << 20;

// Messages of cyclomat that mean the input itself could not be had.
bool isReadFailure(const std::string& message) {
  return message == "File not found." || message == "Can't read file." || message == "Out of memory.";
}

// Records go out at the end of a record once this much waits, and whenever
// no further record is ready.
constexpr size_t kFlushBytes = 64 << 10;
// When no record is ready, what waits goes out within this many seconds: a
// reader sees it at once, and a busy run writes many records per call.
constexpr double kFlushDelay = 0.02;

struct FileProgress {
  int objectCount = -1;  // known once the file's tasks are known
  int nextObject = 0;    // the next record to write
  int received = 0;
  std::map<int, CensusRecord> waiting;  // records that came before their turn
  std::vector<std::string> objectTasks;  // with --split, once the file is split
  std::vector<ObjectPlace> places;       // and each object's place, for its record
};

struct Totals {
  long records = 0;
  long kinds[kPlaneKindCount] = {};
  long unidentified = 0;  // read, but of a rule not run on the plane
  long errors = 0;
  std::set<std::string> apgcodes;
  long mapFailures = 0;
  int filesDone = 0;
  long known = 0;
  long unknown = 0;  // "new": not known, with an apgcode that names one object
};

// What one record adds to the totals, kept with a streamed record until it
// has reached the output, and where the record ends in the bytes waiting.
struct RecordCount {
  bool record = true;  // false for the CSV header
  bool error = false;
  int kind = -1;       // its index in kKindWords; -1: unidentified
  std::string apgcode;
  bool known = false;
  bool unknown = false;  // "new": not known, with an apgcode that names one object
  size_t end = 0;
};

RecordCount countOf(const nlohmann::ordered_json& fields) {
  RecordCount count;
  count.error = fields["status"] == "error";
  if (count.error) return count;
  if (fields["apgcode"].is_string()) count.apgcode = fields["apgcode"].get<std::string>();
  count.known = fields["known"] == true;
  count.unknown = fields["known"] == false && !isOversizedCode(count.apgcode);
  if (fields["kind"].is_null()) return count;
  const std::string kind = fields["kind"].get<std::string>();
  for (int k = 0; k < kPlaneKindCount; ++k) {
    if (kind == kKindWords[k].name) count.kind = k;
  }
  return count;
}

void addCount(Totals* totals, const RecordCount& count) {
  if (!count.record) return;
  ++totals->records;
  if (count.error) {
    ++totals->errors;
    return;
  }
  if (!count.apgcode.empty()) totals->apgcodes.insert(count.apgcode);
  if (count.known) ++totals->known;
  if (count.unknown) ++totals->unknown;
  if (count.kind < 0) {
    ++totals->unidentified;
  } else {
    ++totals->kinds[count.kind];
  }
}

struct Census {
  CensusOptions options;
  std::vector<CensusInput> inputs;
  std::vector<FileProgress> files;
  std::set<std::pair<int, int>> pending;  // (file, object) not yet handed out, in output order
  std::set<int> unsplit;                  // with --split, the files of the split tasks there
  size_t objectBytes = 0;                 // and the bytes of the object tasks there
  std::vector<CensusRecord> pageRecords;  // kept for the page or the stamps, written at the end
  Catalogue catalogue;
  std::set<std::pair<std::string, std::string>> distinct;  // (rule, apgcode) written, with --distinct
  Totals totals;   // of the records made, for the progress line
  Totals written;  // of those that reached the output, for the closing line
  std::string output;                  // whole records, waiting to be written
  std::vector<RecordCount> unwritten;  // and what each adds to `written`
  bool failed = false;  // some input could not be read or an analysis failed
  bool headers = false;
  double start = 0;
  double lastProgress = 0;
  bool showProgress = false;
  bool progressShown = false;   // the progress line stands on the terminal now
  bool recordsOnTerminal = false;  // standard output is the progress line's terminal
  int outputError = 0;             // errno of the first failed write of the output
  double unflushedSince = 0;       // when the oldest record not yet written was buffered; 0: none
  long knownRecords = 0;  // records the census is known to make so far
  std::string date;       // when the census began, for the page
};

// The progress line goes before anything else is written to its terminal.
void clearProgress(Census* census) {
  if (!census->progressShown) return;
  fprintf(stderr, "\r\033[K");
  census->progressShown = false;
}

// One line on standard error, the program's name first.
__attribute__((format(printf, 2, 3))) void say(Census* census, const char* format, ...) {
  clearProgress(census);
  fprintf(stderr, "%s: ", kProgram);
  va_list values;
  va_start(values, format);
  vfprintf(stderr, format, values);
  va_end(values);
  fputc('\n', stderr);
}

// Writes `bytes` to standard output; 0, or the errno of the failure, with
// the bytes written before it in `done`. An output left non-blocking by
// whoever shares it is waited for.
int writeOutput(const char* bytes, size_t size, size_t* done) {
  *done = 0;
  while (*done < size) {
    ssize_t wrote = write(STDOUT_FILENO, bytes + *done, size - *done);
    if (wrote > 0) {
      *done += static_cast<size_t>(wrote);
    } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out = {STDOUT_FILENO, POLLOUT, 0};
      poll(&out, 1, -1);
    } else if (wrote < 0 && errno != EINTR) {
      return errno;
    } else if (wrote == 0) {
      return EIO;
    }
  }
  return 0;
}

// Writes the records that wait, whole. A write that fails (the file size
// limit, a full disk) leaves no record cut in a file: the file is cut back
// to the last whole one, and the closing line counts only those.
void flushOutput(Census* census) {
  if (census->output.empty() || census->outputError != 0) return;
  if (census->recordsOnTerminal) clearProgress(census);
  size_t done = 0;
  const int error = writeOutput(census->output.data(), census->output.size(), &done);
  size_t whole = 0;
  for (const RecordCount& count : census->unwritten) {
    if (count.end > done) break;
    addCount(&census->written, count);
    whole = count.end;
  }
  if (error != 0) {
    census->outputError = error;
    struct stat file;
    const off_t at = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    if (done > whole && at >= 0 && fstat(STDOUT_FILENO, &file) == 0 && S_ISREG(file.st_mode)) {
      if (ftruncate(STDOUT_FILENO, at - static_cast<off_t>(done - whole)) != 0) {
        // The cut record stays; the closing line still counts only the whole ones.
      }
    }
  }
  census->output.clear();
  census->unwritten.clear();
  census->unflushedSince = 0;
}

// What `write` writes to a stream, as bytes.
std::string formatted(const std::function<void(FILE*)>& write) {
  char* bytes = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&bytes, &size);
  if (stream == nullptr) throw std::bad_alloc();
  write(stream);
  fclose(stream);
  std::string text(bytes, size);
  free(bytes);
  return text;
}

// Puts a record's bytes (or the CSV header's) after those that wait.
void queueOutput(Census* census, const std::string& bytes, RecordCount count) {
  census->output += bytes;
  count.end = census->output.size();
  census->unwritten.push_back(std::move(count));
  if (census->output.size() >= kFlushBytes) flushOutput(census);
  if (census->unflushedSince == 0 && !census->output.empty()) census->unflushedSince = monotonicSeconds();
}

// True when standard output and standard error are one terminal.
bool sameTerminal() {
  struct stat out;
  struct stat err;
  return isatty(STDOUT_FILENO) && isatty(STDERR_FILENO) && fstat(STDOUT_FILENO, &out) == 0 &&
         fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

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

// The page's pictures are made while the census is small enough to show
// them; the stamps need every record's cells.
bool wantPictures(const Census& census) {
  if (census.options.format == OutputFormat::Rle) return true;
  return census.options.format == OutputFormat::Html && census.knownRecords <= census.options.htmlThumbnails;
}

// With --distinct, true for a later record of an object written before;
// "ov_" codes name no one object, so none of them is a repeat.
bool isRepeat(Census* census, const nlohmann::ordered_json& fields) {
  if (!census->options.distinct || !fields["apgcode"].is_string() || !fields["rule"].is_string()) return false;
  const std::string& apgcode = fields["apgcode"].get_ref<const std::string&>();
  if (isOversizedCode(apgcode)) return false;
  return !census->distinct.insert({canonicalRule(fields["rule"].get<std::string>()), apgcode}).second;
}

void emitRecord(Census* census, CensusRecord& record) {
  if (isRepeat(census, record.fields)) return;
  Totals& totals = census->totals;
  markKnown(census->catalogue, &record.fields);
  RecordCount count = countOf(record.fields);
  addCount(&totals, count);
  if (count.error && isReadFailure(record.fields["message"].get<std::string>())) census->failed = true;
  if (!record.mapError.empty()) {
    say(census, "can't write the period map of '%s': %s",
        terminalText(record.fields["file"].get<std::string>()).c_str(), record.mapError.c_str());
    ++totals.mapFailures;
    census->failed = true;
  }
  std::string bytes;
  switch (census->options.format) {
    case OutputFormat::Jsonl:
      bytes = formatted([&](FILE* out) { writeJsonLine(out, record); });
      break;
    case OutputFormat::Csv:
      bytes = formatted([&](FILE* out) { writeCsvRow(out, record); });
      break;
    case OutputFormat::Report:
      bytes = formatted([&](FILE* out) {
        writeReport(out, record, census->headers ? recordLabel(record, census->options.split) : "",
                    totals.records == 1);
      });
      break;
    case OutputFormat::Html:
      // The page is written whole at the end.
      addCount(&census->written, count);
      census->pageRecords.push_back(std::move(record));
      return;
    case OutputFormat::Rle:
      // The stamps are laid out at the end, without the maps.
      record.mapPng.clear();
      record.mapPng.shrink_to_fit();
      addCount(&census->written, count);
      census->pageRecords.push_back(std::move(record));
      return;
  }
  queueOutput(census, bytes, std::move(count));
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

// The bytes of a name that is not UTF-8, in hex, so that the file can be
// found again from its record; null for any other name.
nlohmann::ordered_json fileBytes(const std::string& path) {
  if (validUtf8(path) == path) return nullptr;
  std::string hex;
  for (unsigned char c : path) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

void receiveRecord(Census* census, int file, int object, CensusRecord record) {
  FileProgress& progress = census->files[static_cast<size_t>(file)];
  record.fields["file_bytes"] = fileBytes(census->inputs[static_cast<size_t>(file)].path);
  makeTextsUtf8(&record.fields);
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
  census->progressShown = true;
}

std::string counted(long count, const char* one, const char* many) {
  char text[64];
  snprintf(text, sizeof text, "%ld %s", count, count == 1 ? one : many);
  return text;
}

const char* signalName(int number) {
  switch (number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return strsignal(number);
  }
}

// "N records: A still lifes, ..., U unknown, E errors; D distinct apgcodes;
// F files in S s", with "K unidentified" before the errors when there are
// any and "M maps not written" after them. A census that a signal stopped
// begins "interrupted by SIGINT; N records written: ".
void printSummary(Census* census, int stopSignal) {
  const Totals& t = census->written;
  std::string kinds;
  for (int k = 0; k < kPlaneKindCount; ++k) {
    kinds += counted(t.kinds[k], kKindWords[k].one, kKindWords[k].many);
    kinds += ", ";
  }
  if (t.unidentified > 0) {
    kinds += counted(t.unidentified, "unidentified", "unidentified");
    kinds += ", ";
  }
  std::string maps;
  const long mapFailures = census->totals.mapFailures;
  if (mapFailures > 0) maps = ", " + counted(mapFailures, "map", "maps") + " not written";
  std::string interrupted;
  if (stopSignal != 0) interrupted = std::string("interrupted by ") + signalName(stopSignal) + "; ";
  std::string known;
  if (census->catalogue.given) known = "; " + std::to_string(t.known) + " known, " + std::to_string(t.unknown) + " new";
  say(census, "%s%s%s: %s%s%s; %s%s; %s in %.2f s", interrupted.c_str(), counted(t.records, "record", "records").c_str(),
      stopSignal != 0 ? " written" : "", kinds.c_str(), counted(t.errors, "error", "errors").c_str(), maps.c_str(),
      counted(static_cast<long>(t.apgcodes.size()), "distinct apgcode", "distinct apgcodes").c_str(), known.c_str(),
      counted(static_cast<long>(census->inputs.size()), "file", "files").c_str(), monotonicSeconds() - census->start);
}

// Workers beyond a few per core only take turns on the cores, each with its
// memory: -j is bounded there.
constexpr int kJobsPerCore = 4;

int jobCount(const CensusOptions& options) {
  const int cores = usableCores();
  return options.jobs > 0 ? std::min(options.jobs, kJobsPerCore * cores) : cores;
}

// The memory the system could give now without swapping out what runs:
// MemAvailable, or the free pages where the kernel does not say.
long long availableMemory() {
  long long kilobytes = -1;
  if (FILE* info = fopen("/proc/meminfo", "re")) {
    char line[128];
    while (kilobytes < 0 && fgets(line, sizeof line, info) != nullptr) {
      if (sscanf(line, "MemAvailable: %lld kB", &kilobytes) != 1) kilobytes = -1;
    }
    fclose(info);
  }
  if (kilobytes >= 0) return kilobytes * 1024;
  return static_cast<long long>(sysconf(_SC_AVPHYS_PAGES)) * sysconf(_SC_PAGESIZE);
}

// Each worker's share of memory: what --memory says, or half the memory
// available at the start divided among the workers, so that the other half
// stays for what else runs, and at least 1 GiB.
long long workerMemory(const CensusOptions& options) {
  if (options.memory != 0) return options.memory < 0 ? 0 : options.memory;
  constexpr long long kFloor = 1LL << 30;
  long long share = availableMemory() / 2 / jobCount(options);
  return share > kFloor ? share : kFloor;
}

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
    CensusRecord record = errorRecord(path, failure.empty() ? split.message : failure);
    if (failure.empty() && !split.warning.empty()) record.fields["warning"] = split.warning;
    receiveRecord(census, file, 0, record);
    return;
  }
  progress.objectCount = static_cast<int>(split.objectTasks.size());
  census->knownRecords += progress.objectCount - 1;
  progress.objectTasks = std::move(split.objectTasks);
  progress.places = std::move(split.places);
  for (const std::string& task : progress.objectTasks) census->objectBytes += task.size();
  for (int k = 0; k < progress.objectCount; ++k) census->pending.insert({file, k});
}

// The record of an input that got no analysis; an object of a split file
// keeps its number and place.
CensusRecord failedRecord(const Census& census, int file, int object, const std::string& message) {
  const FileProgress& progress = census.files[static_cast<size_t>(file)];
  CensusRecord record = errorRecord(census.inputs[static_cast<size_t>(file)].path, message);
  if (object >= 0 && static_cast<size_t>(object) < progress.places.size()) {
    const ObjectPlace& place = progress.places[static_cast<size_t>(object)];
    record.fields["object"] = object;
    record.fields["x"] = place.x;
    record.fields["y"] = place.y;
    record.fields["width"] = place.width;
    record.fields["height"] = place.height;
    record.fields["cells"] = place.cells;
  }
  return record;
}

void handleOutcome(Census* census, const WorkerOutcome& outcome) {
  int file = keyFile(outcome.key);
  int object = keyObject(outcome.key);
  if (object < 0) return handleSplit(census, file, outcome);
  CensusRecord record;
  if (!outcome.ok) {
    census->failed = true;
    record = failedRecord(*census, file, object, outcome.failure);
  } else if (!unpackRecord(outcome.result, &record)) {
    census->failed = true;
    record = failedRecord(*census, file, object, "Worker sent a damaged result.");
  }
  receiveRecord(census, file, object, std::move(record));
}

// The task of a (file, object) pair: a whole file, a file to split (object
// -1) or one object of a split file.
std::string taskFor(Census* census, int file, int object) {
  const CensusInput& input = census->inputs[static_cast<size_t>(file)];
  if (!census->options.split) return fileTask(input.path, mapPath(*census, file, 0), wantPictures(*census), census->options.generations);
  if (object < 0) return splitTask(input.path, jobCount(census->options), census->options.generations);
  // Handed out once: the object's cells need not stay in the parent.
  std::string task;
  task.swap(census->files[static_cast<size_t>(file)].objectTasks[static_cast<size_t>(object)]);
  census->objectBytes -= task.size();
  return task;
}

// Where no worker at all can start, what is left gets its record all the same.
void failPending(Census* census) {
  census->failed = true;
  while (!census->pending.empty()) {
    std::pair<int, int> next = *census->pending.begin();
    census->pending.erase(census->pending.begin());
    census->unsplit.erase(next.first);
    FileProgress& progress = census->files[static_cast<size_t>(next.first)];
    if (next.second < 0) progress.objectCount = 1;
    receiveRecord(census, next.first, next.second < 0 ? 0 : next.second,
                  failedRecord(*census, next.first, next.second, "Could not start a worker process."));
  }
}

// The task to hand out next: the first in output order, except that with
// --split later files are split first, so that a long split does not wait
// behind the objects of the files before it and end the census alone: any
// file while the objects that wait are few, else those up to two rounds of
// the workers ahead.
std::pair<int, int> nextTask(const Census& census) {
  std::pair<int, int> first = *census.pending.begin();
  if (first.second < 0 || census.unsplit.empty()) return first;
  const int split = *census.unsplit.begin();
  if (census.objectBytes < kObjectBytesAhead || split <= first.first + 2 * jobCount(census.options)) return {split, -1};
  return first;
}

// A task handed out but not run waits for its turn again.
void returnTask(Census* census, std::pair<int, int> task, std::string* bytes) {
  if (task.second >= 0 && census->options.split) {
    census->objectBytes += bytes->size();
    census->files[static_cast<size_t>(task.first)].objectTasks[static_cast<size_t>(task.second)].swap(*bytes);
  }
  census->pending.insert(task);
  if (task.second < 0) census->unsplit.insert(task.first);
}

// The objects of a split file after `first` that go with it to one worker,
// so that the worker need not wait for the parent between them: at most a
// quarter of what is left for each worker, so that the last tasks still
// spread over all of them, and no more than wait in the worker's pipe.
std::vector<std::pair<int, int>> batchAfter(const Census& census, std::pair<int, int> first) {
  std::vector<std::pair<int, int>> batch = {first};
  if (first.second < 0 || !census.options.split) return batch;
  const size_t wanted =
      std::min(kBatchObjects, census.pending.size() / (4 * static_cast<size_t>(jobCount(census.options))));
  const FileProgress& progress = census.files[static_cast<size_t>(first.first)];
  size_t bytes = 0;
  for (auto next = census.pending.upper_bound(first);
       batch.size() < wanted && next != census.pending.end() && next->first == first.first; ++next) {
    bytes += sizeof(uint64_t) + progress.objectTasks[static_cast<size_t>(next->second)].size();
    if (bytes > kBatchBytes) break;
    batch.push_back(*next);
  }
  return batch;
}

void handOutTasks(Census* census, WorkerPool* pool, std::vector<WorkerOutcome>* outcomes) {
  while (!census->pending.empty() && hasIdleWorker(*pool)) {
    const std::vector<std::pair<int, int>> batch = batchAfter(*census, nextTask(*census));
    std::vector<long> keys;
    std::vector<std::string> tasks;
    for (const std::pair<int, int>& task : batch) {
      keys.push_back(taskKey(task.first, task.second));
      tasks.push_back(taskFor(census, task.first, task.second));
    }
    if (!assignTasks(pool, keys, &tasks, outcomes)) {
      // Not taken: the tasks wait for a worker that starts.
      for (size_t k = 0; k < batch.size(); ++k) returnTask(census, batch[k], &tasks[k]);
      continue;
    }
    for (const std::pair<int, int>& task : batch) census->pending.erase(task);
    if (batch[0].second < 0) census->unsplit.erase(batch[0].first);
  }
}

// Runs every task, until a stop signal or a failed write of the output.
void runTasks(Census* census) {
  WorkerPool pool;
  openCensusTokens(jobCount(census->options));
  initWorkerPool(&pool, jobCount(census->options), census->options.timeout, runCensusTask);
  pool.memoryLimit = workerMemory(census->options);
  if (!census->options.mapsFolder.empty()) pool.temporaryPrefix = mapTemporaryPrefix(census->options.mapsFolder);
  catchStopSignals(true);
  size_t cursor = 0;
  std::vector<WorkerOutcome> outcomes;
  while (caughtStopSignal() == 0) {
    handOutTasks(census, &pool, &outcomes);
    // With nothing left to hand out, the idle workers' tokens go to the
    // threads of the splits still running; with tasks left, a token given
    // back may start a worker (unless the slots rest after failed starts).
    if (census->pending.empty()) {
      stopIdleWorkers(&pool);
      dropWorkerToken();
    }
    // A token given back wakes the wait only where a worker could start with
    // it: the tokens of slots given up stay in the pipe, always readable.
    const double retry = nextStartRetry(pool);
    pool.wakeFd = census->pending.empty() || retry != 0 || !waitsForToken(pool) ? -1 : censusTokenFd();
    const int busy = busyWorkerCount(pool);
    if (census->pending.empty() && busy == 0 && outcomes.empty()) break;
    if (outcomes.empty()) collectOutcomes(&pool, 0, &outcomes);
    if (outcomes.empty() && busy == 0 && !canRunTasks(pool)) failPending(census);
    if (outcomes.empty() && !census->pending.empty() && busy == 0) {
      // Every slot rests after a failed start: wait for the first to try again.
      flushOutput(census);
      collectOutcomes(&pool, retry != 0 ? std::max(0.0, retry - monotonicSeconds()) : 0.1, &outcomes);
    } else if (outcomes.empty() && busy > 0) {
      // Nothing more is ready: the reader gets what there is, unless more
      // comes within the flush delay.
      double wait = census->showProgress ? 0.25 : -1;
      if (census->unflushedSince > 0) {
        double left = census->unflushedSince + kFlushDelay - monotonicSeconds();
        if (left <= 0) {
          flushOutput(census);
        } else {
          wait = wait < 0 ? left : std::min(wait, left);
        }
      }
      collectOutcomes(&pool, wait, &outcomes);
    }
    // Once stopping, only whole results count: a worker the signal ended made no record.
    const bool stopping = caughtStopSignal() != 0;
    for (WorkerOutcome& outcome : outcomes) {
      if (outcome.unrun) {
        returnTask(census, {keyFile(outcome.key), keyObject(outcome.key)}, &outcome.result);
      } else if (!stopping || outcome.ok) {
        handleOutcome(census, outcome);
      }
    }
    outcomes.clear();
    emitReady(census, &cursor);
    if (census->outputError != 0) break;
    showProgress(census);
  }
  stopWorkers(&pool);
  closeCensusTokens();
  emitReady(census, &cursor);
  if (startedWorkerCount(pool) < static_cast<int>(pool.workers.size()) && !pool.startError.empty()) {
    say(census, "could start %d of %zu workers (%s)", startedWorkerCount(pool), pool.workers.size(),
        pool.startError.c_str());
  }
}

// The page's stream writes to standard output until a stop signal comes
// (when its cookie is true: the census was not stopped before the page);
// then its writes fail, so that the page ends at once.
ssize_t writePageBytes(void* stops, const char* bytes, size_t size) {
  size_t done = 0;
  const bool stopped = *static_cast<bool*>(stops) && caughtStopSignal() != 0;
  const int error = stopped ? EINTR : writeOutput(bytes, size, &done);
  if (error == 0) return static_cast<ssize_t>(done);
  errno = error;
  return -1;
}

// Writes the page; false when it was not written whole. A census stopped
// before it gets the page of the records it made.
bool writePage(Census* census, const HtmlPageOptions& options) {
  bool stops = caughtStopSignal() == 0;
  FILE* out = fopencookie(&stops, "w", {nullptr, writePageBytes, nullptr, nullptr});
  if (out == nullptr) {
    census->outputError = errno;
    return false;
  }
  bool whole = writeHtmlPage(out, census->pageRecords, options);
  const int error = errno;
  if (fclose(out) != 0) whole = false;
  if (!whole && (!stops || caughtStopSignal() == 0) && census->outputError == 0) {
    census->outputError = error != 0 ? error : EIO;
  }
  return whole;
}

bool prepareMapsFolder(const std::string& folder) {
  if (folder.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  struct stat status;
  if (stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
  fprintf(stderr, "%s: can't make the maps folder '%s': %s\n", kProgram, terminalText(folder).c_str(),
          error ? error.message().c_str() : "not a folder");
  return false;
}

}  // namespace

int runCensus(int argc, char** argv) {
  Census census;
  // A standard descriptor that is not open must not be taken by the census's
  // own files and pipes.
  bool stdinOpen = fcntl(STDIN_FILENO, F_GETFD) >= 0;
  bool stdoutOpen = fcntl(STDOUT_FILENO, F_GETFD) >= 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
  if (!stdoutOpen) {
    say(&census, "can't write the output: %s", strerror(EBADF));
    return 1;
  }
  OptionsResult parsed = parseCensusOptions(argc, argv, &census.options);
  if (parsed == OptionsResult::Exit) return 0;
  if (parsed == OptionsResult::WriteError) return 1;
  if (parsed == OptionsResult::UsageError) return 2;
  census.start = monotonicSeconds();
  census.date = utcDate();

  std::vector<std::string> problems;
  std::string message;
  // A stop signal while the inputs are gathered (a slow list, a long walk)
  // ends the census in order too.
  catchStopSignals(false);
  InputsResult taken =
      collectInputs(census.options.paths, stdinOpen ? stdin : nullptr, census.options.nullSeparated,
                    [] { return caughtStopSignal() != 0; }, &census.inputs, &problems, &message);
  if (taken == InputsResult::Stopped) {
    for (const std::string& problem : problems) say(&census, "%s", problem.c_str());
    printSummary(&census, caughtStopSignal());
    return 128 + caughtStopSignal();
  }
  if (taken != InputsResult::Taken) {
    say(&census, "%s", message.c_str());
    if (taken == InputsResult::Unreadable) return 1;
    printCensusUsage(stderr);
    return 2;
  }
  CatalogueCensus catalogueCensus = {census.options.generations, census.options.jobs, census.options.timeout,
                                     census.options.memory};
  if (!readCatalogues(census.options.knownPaths, census.options.knownRule, catalogueCensus, &census.catalogue,
                      &message)) {
    say(&census, "%s", message.c_str());
    return 1;
  }
  for (const std::string& problem : problems) say(&census, "%s", problem.c_str());
  if (!problems.empty()) census.failed = true;
  if (!prepareMapsFolder(census.options.mapsFolder)) return 1;
  assignStems(&census.inputs);

  census.files.resize(census.inputs.size());
  // Without --split each file is one record; with it, the object count is
  // known once the file is split.
  for (size_t i = 0; i < census.inputs.size(); ++i) {
    census.files[i].objectCount = census.options.split ? -1 : 1;
    census.pending.insert({static_cast<int>(i), census.options.split ? -1 : 0});
    if (census.options.split) census.unsplit.insert(static_cast<int>(i));
  }
  census.knownRecords = static_cast<long>(census.inputs.size());
  // One file alone reads exactly as cyclomat prints it; several are headed as head(1) does.
  census.headers = census.inputs.size() > 1 || census.options.split;
  census.showProgress = !census.options.quiet && isatty(STDERR_FILENO);

  census.recordsOnTerminal = census.showProgress && sameTerminal();
  // SIGXFSZ would end the census with a record cut: past the limit a write
  // fails instead, as on a full disk.
  signal(SIGXFSZ, SIG_IGN);
  if (census.options.format == OutputFormat::Csv) {
    RecordCount header;
    header.record = false;
    queueOutput(&census, formatted(writeCsvHeader), header);
  }
  runTasks(&census);
  clearProgress(&census);
  if (census.options.format == OutputFormat::Html && census.outputError == 0) {
    HtmlPageOptions page;
    page.commandLine = shellCommandLine(argc, argv);
    page.inputs = census.options.paths;
    page.date = census.date;
    page.version = kCensusVersion;
    page.split = census.options.split;
    page.generations = census.options.generations;
    if (census.options.htmlThumbnails < kNoThumbnailLimit) page.pictureLimit = census.options.htmlThumbnails;
    if (!writePage(&census, page)) census.written = Totals();
  }
  flushOutput(&census);
  if (census.options.format == OutputFormat::Rle && census.outputError == 0 &&
      !writeStampCollection(stdout, census.pageRecords, census.options.generations, &message)) {
    say(&census, "%s", message.c_str());
    return 2;
  }
  if (fflush(stdout) != 0 && census.outputError == 0) census.outputError = errno;
  if (census.outputError != 0) {
    // A reader that has gone (head, a closed pager) ends the census as it
    // ends any filter, in every format: by SIGPIPE, which the workers' pipes
    // have had ignored.
    if (census.outputError == EPIPE) {
      signal(SIGPIPE, SIG_DFL);
      raise(SIGPIPE);
    }
    say(&census, "can't write the output: %s", strerror(census.outputError != 0 ? census.outputError : EIO));
    census.failed = true;
  }
  // A signal during the page stops the census as one during the analyses.
  const int stopSignal = caughtStopSignal();
  if (!census.options.quiet || stopSignal != 0) printSummary(&census, stopSignal);
  if (stopSignal != 0) return 128 + stopSignal;
  return census.failed ? 1 : 0;
}

}  // namespace cyclomat
