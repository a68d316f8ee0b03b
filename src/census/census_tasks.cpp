// Census tasks: packing with nlohmann-json's MessagePack, and the dispatch
// of a task to the analysis in the worker.
#include "census/census_tasks.h"

#include <memory>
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
#include "pattern/pattern_format.h"
#include "pattern/placed_blocks.h"
#include "pattern/reading_text.h"
#include "pattern/rule_table.h"
#include "census/census_rule.h"
#include "identify/identity_warning.h"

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

// What the warnings of a collection's objects need from its file: its
// notes, whether its blocks were placed, and `countLine`, the line at whose
// end its reading dropped a run count.
void setCollectionNotes(const PatternNotes& notes, bool placed, int countLine, json* result) {
  if (notes.hasRule) (*result)["rule_text"] = notes.ruleText;
  if (notes.otherStates) (*result)["other_states"] = true;
  if (placed) (*result)["placed_blocks"] = true;
  if (countLine != 0) (*result)["count_line"] = countLine;
  if (notes.hasName) (*result)["name"] = notes.name;
  if (notes.hasAuthor) (*result)["author"] = notes.author;
}

constexpr const char* kNoteKeys[] = {"rule_text", "other_states", "placed_blocks", "count_line", "author"};

PatternNotes collectionNotesOf(const json& task) {
  PatternNotes notes;
  if (task.contains("rule_text")) {
    notes.hasRule = true;
    notes.ruleText = task["rule_text"].get<std::string>();
  }
  notes.otherStates = task.contains("other_states");
  notes.placedBlocks = task.contains("placed_blocks");
  notes.carriedCountLine = task.value("count_line", 0);
  return notes;
}

constexpr char kBirthOnZero[] =
    "Can't split a pattern whose rule has birth on 0 neighbours (B0): every cell of the plane meets every other.";

// Why the split kept an object of several pieces whole, when it gave up.
const char* unpartedWarning(PartingEnd end) {
  switch (end) {
    case PartingEnd::kGrowsWithoutEnd:
      return "The split did not part this object, which kept growing over the generations run.";
    case PartingEnd::kTooLarge:
      return "The split did not part this object: the runs of its pieces outgrew the worker's memory share.";
    default:
      return nullptr;
  }
}

// Reads and splits the collection; the result lists each object's box and
// cells (and why it was kept whole, when the parting gave up), or the message
// of the failure.
std::string runSplit(const json& task) {
  json result;
  std::vector<CellPosition> cells;
  // The text is loaded once: a pipe or a FIFO has no second reading.
  std::unique_ptr<char, void (*)(char*)> text(nullptr, releasePatternText);
  int length = 0;
  int read = 0;
  int countLine = 0;
  PatternNotes notes;
  RuleReading reading;
  // The cells as the census reads them; an invalid rule reads none.
  auto asRead = [&](const char* given, int givenLength, std::string* rewritten) {
    notes = readPatternNotes(given, givenLength, false);
    reading = readingOfNotes(notes);
    if (reading.asWritten || reading.notation == RuleNotation::Invalid) return false;
    *rewritten = patternTextAsRead(given, givenLength, reading);
    return true;
  };
  std::string printed = captureOutput([&] {
    text.reset(readPatternFileUpTo(task["path"].get<std::string>().c_str(), kLargestFileSize, &length));
    if (text != nullptr) read = readCollectionText(text.get(), length, BlankLineSkipped, &cells, asRead);
    countLine = carriedCountLine();
  });
  if (read == 0) {
    if (!printed.empty() && printed.back() == '\n') printed.pop_back();
    result["error"] = printed;
    return pack(result);
  }
  if (reading.notation == RuleNotation::Invalid) {
    result["error"] = reading.message;
    return pack(result);
  }
  stepByReading(reading);
  char rule[kRuleTextSize];
  formatRuleTable(rule);
  // A file that cannot be split says what the reader could not read, which
  // may be why: birth on 0 neighbours, or no live cell (what cyclomat says
  // of a pattern that holds none).
  const bool birthOnEmpty = rulesBirthOnEmpty();
  if (birthOnEmpty || cells.empty()) {
    result["error"] = birthOnEmpty ? kBirthOnZero : "Pattern is empty";
    const std::string warning = identityWarning(notes, reading, rule, GridOutcome{0}, nullptr, 0);
    if (!warning.empty()) result["warning"] = warning;
    return pack(result);
  }
  result["rule"] = reading.rule.empty() ? std::string(rule) : reading.rule;
  setCollectionNotes(notes, placesBlocks(text.get(), length, BlankLineSkipped), countLine, &result);
  // The split needs only the cells.
  text.reset();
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
    const char* unparted = unpartedWarning(object.parting);
    if (unparted != nullptr) objects.back()["unparted"] = unparted;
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
  // The file's name is the object's when it is the file's only one.
  for (const char* key : {"name", "author"}) {
    if (task.contains(key)) record.fields[key] = task[key];
  }
  if (task.contains("unparted")) {
    const std::string note = task["unparted"].get<std::string>();
    auto& warning = record.fields["warning"];
    warning = warning.is_string() ? warning.get<std::string>() + " " + note : note;
  }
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
    if (value.contains("warning")) split->warning = value["warning"].get<std::string>();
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
    for (const char* note : kNoteKeys) {
      if (value.contains(note)) object[note] = value[note];
    }
    if (value.contains("name") && value["objects"].size() == 1) object["name"] = value["name"];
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
  // A split leaves the rule map of its rule set; so may a task cut short.
  std::string result;
  try {
    if (kind == "split") {
      result = runSplit(task);
    } else if (kind == "object") {
      result = runObject(task);
    } else {
      AnalysisRequest request = requestOf(task);
      result = packRecord(analyseFile(request.file, request));
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  clearRuleMap();
  if (!result.empty()) return result;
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
