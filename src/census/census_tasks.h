// Census tasks: what the parent hands a worker and what comes back, as
// MessagePack, and the worker's side of each task.
#pragma once

#include <string>

#include "census/census_record.h"

namespace cyclomat {

// A task that analyses the pattern file `path`, its record naming `file`.
std::string fileTask(const std::string& path, const std::string& imageFile, bool wantPictures);

// Runs in a worker: does the task, returns the packed result.
std::string runCensusTask(const std::string& task);

// Unpacks a record from a worker's result. False when the bytes are not one.
bool unpackRecord(const std::string& result, CensusRecord* record);

}  // namespace cyclomat
