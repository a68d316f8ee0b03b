// Census tasks: packing with nlohmann-json's MessagePack, and the dispatch
// of a task to the analysis in the worker.
#include "census/census_tasks.h"

#include <new>
#include <system_error>

#include "app/report.h"
#include "census/census_analysis.h"
#include "census/census_workers.h"
#include "plane/collection_file.h"
#include "plane/collection_split.h"
#include "plane/object_text.h"
#include "identify/pattern_notes.h"
#include "pattern/pattern_file.h"
#include "pattern/rule_table.h"

namespace cyclomat {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string pack(const json& value) {
  std::vector<uint8_t> bytes = json::to_msgpack(value);
  return std::string(bytes.begin(), bytes.end());
}

std::string packRecord(const CensusRecord& record) {
  json value;
  // The fields go as their own MessagePack, so that their order survives.
  value["fields"] = json::binary(ordered_json::to_msgpack(record.fields));
  value["report"] = json::binary(std::vector<uint8_t>(record.report.begin(), record.report.end()));
  value["rle"] = record.rle;
  value["png"] = json::binary(record.mapPng);
  value["map"] = {record.mapLeft, record.mapTop};
  value["map_error"] = record.mapError;
  return pack(value);
}

AnalysisRequest requestOf(const json& task) {
  AnalysisRequest request;
  request.file = task["file"].get<std::string>();
  request.imageFile = task["image"].get<std::string>();
  request.wantPictures = task["pictures"].get<bool>();
  request.generations = task["generations"].get<int>();
  return request;
}

// What the warnings of a collection's objects need from its file's text.
void setCollectionNotes(const std::string& path, json* result) {
  int length = 0;
  char* text = nullptr;
  captureOutput([&] { text = readPatternFileUpTo(path.c_str(), kLargestFileSize, &length); });
  if (text == nullptr) return;
  PatternNotes notes = readPatternNotes(text, length, false);
  releasePatternText(text);
  if (notes.hasRule) (*result)["rule_text"] = notes.ruleText;
  if (notes.otherStates) (*result)["other_states"] = true;
}

PatternNotes collectionNotesOf(const json& task) {
  PatternNotes notes;
  if (task.contains("rule_text")) {
    notes.hasRule = true;
    notes.ruleText = task["rule_text"].get<std::string>();
  }
  notes.otherStates = task.contains("other_states");
  return notes;
}

constexpr char kBirthOnZero[] =
    "Can't split a pattern whose rule has birth on 0 neighbours (B0): every cell of the plane meets every other.";

// Reads and splits the collection; the result lists each object's box and
// cells, or the message of the failure.
std::string runSplit(const json& task) {
  json result;
  std::vector<CellPosition> cells;
  int read = 0;
  std::string printed = captureOutput([&] { read = readCollectionFile(task["path"].get<std::string>().c_str(), &cells); });
  if (read == 0) {
    if (!printed.empty() && printed.back() == '\n') printed.pop_back();
    result["error"] = printed;
    return pack(result);
  }
  if (gRuleTable.entries[0] != 0) {
    result["error"] = kBirthOnZero;
    return pack(result);
  }
  char rule[kRuleTextSize];
  formatRuleTable(rule);
  result["rule"] = rule;
  setCollectionNotes(task["path"].get<std::string>(), &result);
  if (cells.empty()) {
    // No live cell: what cyclomat says of a pattern that holds none.
    result["error"] = "Pattern is empty";
    return pack(result);
  }
  SplitSummary summary = {};
  json objects = json::array();
  // The split's threads stay within the census's share of the cores.
  for (const CollectionObject& object :
       splitCollection(cells, &summary, task["threads"].get<int>(), task["horizon"].get<int>())) {
    std::vector<int> flat;
    flat.reserve(object.cells.size() * 2);
    for (const CellPosition& cell : object.cells) {
      flat.push_back(cell.x);
      flat.push_back(cell.y);
    }
    objects.push_back({{"x", object.x}, {"y", object.y}, {"width", object.width}, {"height", object.height},
                       {"cells", flat}});
  }
  result["objects"] = std::move(objects);
  return pack(result);
}

// Gives an object's record its place in its file.
void placeObject(const json& task, CensusRecord* record) {
  record->fields["object"] = task["object"];
  for (const char* key : {"x", "y", "width", "height"}) record->fields[key] = task[key];
  record->fields["cells"] = task["cells"].size() / 2;
}

// Analyses one object as cyclomat would analyse a file that holds just its
// cells, then gives the record the object's place in its file.
std::string runObject(const json& task) {
  std::vector<int> flat = task["cells"].get<std::vector<int>>();
  std::vector<CellPosition> cells;
  cells.reserve(flat.size() / 2);
  for (size_t i = 0; i + 1 < flat.size(); i += 2) cells.push_back({flat[i], flat[i + 1]});
  int x = task["x"];
  int y = task["y"];
  int width = task["width"];
  int height = task["height"];
  std::string text = objectPatternText(cells, x, y, width, height, task["rule"].get<std::string>());
  AnalysisRequest request = requestOf(task);
  request.notes = collectionNotesOf(task);
  CensusRecord record = analyseText(text, request);
  placeObject(task, &record);
  return packRecord(record);
}

// The result of a task that ran out of memory (a thread the split could not
// have counts the same): the memory it had is free again by now.
std::string outOfMemory(const json& task) {
  constexpr char kMessage[] = "Out of memory.";
  if (task["kind"] == "split") return pack({{"error", kMessage}});
  CensusRecord record = errorRecord(task["file"].get<std::string>(), kMessage);
  if (task["kind"] == "object") placeObject(task, &record);
  return packRecord(record);
}

}  // namespace

std::string splitTask(const std::string& path, int threads, int horizon) {
  json task;
  task["kind"] = "split";
  task["path"] = path;
  task["threads"] = threads;
  task["horizon"] = horizon;
  return pack(task);
}

namespace {

bool readSplit(const std::string& result, const std::string& path, const std::function<std::string(int)>& imageFile,
               bool wantPictures, int generations, SplitResult* split) {
  json value = json::from_msgpack(result, true, false);
  if (value.is_discarded() || !value.is_object()) return false;
  if (value.contains("error")) {
    split->ok = false;
    split->message = value["error"].get<std::string>();
    return true;
  }
  if (!value["objects"].is_array()) return false;
  split->ok = true;
  int index = 0;
  for (json& object : value["objects"]) {
    object["kind"] = "object";
    object["object"] = index;
    object["file"] = path;
    object["rule"] = value["rule"];
    object["image"] = imageFile(index);
    object["pictures"] = wantPictures;
    object["generations"] = generations;
    for (const char* note : {"rule_text", "other_states"}) {
      if (value.contains(note)) object[note] = value[note];
    }
    split->places.push_back({object["x"].get<int>(), object["y"].get<int>(), object["width"].get<int>(),
                             object["height"].get<int>(), static_cast<long>(object["cells"].size() / 2)});
    split->objectTasks.push_back(pack(object));
    ++index;
  }
  return true;
}

bool readRecord(const std::string& result, CensusRecord* record) {
  json value = json::from_msgpack(result, true, false);
  if (value.is_discarded() || !value.is_object()) return false;
  const std::vector<uint8_t>& fields = value["fields"].get_binary();
  record->fields = ordered_json::from_msgpack(fields, true, false);
  if (record->fields.is_discarded()) return false;
  const std::vector<uint8_t>& report = value["report"].get_binary();
  record->report.assign(report.begin(), report.end());
  record->rle = value["rle"].get<std::string>();
  record->mapPng = value["png"].get_binary();
  record->mapLeft = value["map"][0].get<int>();
  record->mapTop = value["map"][1].get<int>();
  record->mapError = value["map_error"].get<std::string>();
  return true;
}

}  // namespace

// A result that is not what a worker sends (a worker gone wrong) is damaged,
// whatever in it does not fit.
bool unpackSplit(const std::string& result, const std::string& path,
                 const std::function<std::string(int)>& imageFile, bool wantPictures, int generations,
                 SplitResult* split) {
  try {
    return readSplit(result, path, imageFile, wantPictures, generations, split);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

std::string fileTask(const std::string& path, const std::string& imageFile, bool wantPictures, int generations) {
  json task;
  task["kind"] = "file";
  task["file"] = path;
  task["image"] = imageFile;
  task["pictures"] = wantPictures;
  task["generations"] = generations;
  return pack(task);
}

std::string runCensusTask(const std::string& bytes) {
  // MessagePack carries names as bytes, UTF-8 or not.
  json task = json::from_msgpack(bytes);
  const std::string kind = task["kind"];
  try {
    if (kind == "split") return runSplit(task);
    if (kind == "object") return runObject(task);
    AnalysisRequest request = requestOf(task);
    return packRecord(analyseFile(request.file, request));
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  endWorkerAfterResult();
  return outOfMemory(task);
}

bool unpackRecord(const std::string& result, CensusRecord* record) {
  try {
    return readRecord(result, record);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace cyclomat
