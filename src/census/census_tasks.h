// Census tasks: what the parent hands a worker and what comes back, as
// MessagePack, and the worker's side of each task.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "census/census_record.h"
#include "engine/generation_store.h"

namespace cyclomat {

// A task that analyses the pattern file `path`, its record naming `file`,
// its object run on the plane for up to `generations` generations.
std::string fileTask(const std::string& path, const std::string& imageFile, bool wantPictures, int generations);

// A task that reads a collection file and splits it into objects, on up to
// `threads` threads, running it `horizon` generations.
std::string splitTask(const std::string& path, int threads, int horizon = kMaxGenerations);

// Where an object lies in its file, for its record whatever becomes of its task.
struct ObjectPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  long cells = 0;
};

// What a split task found: one object task and place each (in object
// order), or the message of a file that could not be split.
struct SplitResult {
  bool ok = false;
  std::string message;
  std::string warning;  // of a file that could not be split, or empty
  std::vector<std::string> objectTasks;
  std::vector<ObjectPlace> places;
};

// Unpacks a split task's result into the tasks of its objects, the period
// map of object k going to imageFile(k) (empty: none), each object run on
// the plane for up to `generations` generations.
bool unpackSplit(const std::string& result, const std::string& path,
                 const std::function<std::string(int)>& imageFile, bool wantPictures, int generations,
                 SplitResult* split);

// Runs in a worker: does the task, returns the packed result.
std::string runCensusTask(const std::string& task);

// Unpacks a record from a worker's result. False when the bytes are not one.
bool unpackRecord(const std::string& result, CensusRecord* record);

}  // namespace cyclomat
