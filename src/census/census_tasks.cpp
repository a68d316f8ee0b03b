// Census tasks: packing with nlohmann-json's MessagePack, and the dispatch
// of a task to the analysis in the worker.
#include "census/census_tasks.h"

#include "census/census_analysis.h"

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
  value["png"] = json::binary(record.mapPng);
  value["gif"] = json::binary(record.cycleGif);
  return pack(value);
}

AnalysisRequest requestOf(const json& task) {
  AnalysisRequest request;
  request.file = task["file"].get<std::string>();
  request.imageFile = task["image"].get<std::string>();
  request.wantMapPng = task["pictures"].get<bool>();
  request.wantAnimation = request.wantMapPng;
  return request;
}

}  // namespace

std::string fileTask(const std::string& path, const std::string& imageFile, bool wantPictures) {
  json task;
  task["kind"] = "file";
  task["file"] = path;
  task["image"] = imageFile;
  task["pictures"] = wantPictures;
  return pack(task);
}

std::string runCensusTask(const std::string& bytes) {
  // MessagePack carries names as bytes, UTF-8 or not.
  json task = json::from_msgpack(bytes);
  AnalysisRequest request = requestOf(task);
  return packRecord(analyseFile(request.file, request));
}

bool unpackRecord(const std::string& result, CensusRecord* record) {
  json value = json::from_msgpack(result, true, false);
  if (value.is_discarded() || !value.is_object()) return false;
  const std::vector<uint8_t>& fields = value["fields"].get_binary();
  record->fields = ordered_json::from_msgpack(fields, true, false);
  if (record->fields.is_discarded()) return false;
  const std::vector<uint8_t>& report = value["report"].get_binary();
  record->report.assign(report.begin(), report.end());
  record->mapPng = value["png"].get_binary();
  record->cycleGif = value["gif"].get_binary();
  return true;
}

}  // namespace cyclomat
