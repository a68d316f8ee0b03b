// Census analysis: one file or one object analysed in this process, exactly as
// cyclomat analyses it, and turned into a record.
#pragma once

#include <functional>
#include <string>

#include "census/census_record.h"
#include "identify/pattern_notes.h"
#include "identify/plane_cycle.h"

namespace cyclomat {

struct AnalysisRequest {
  std::string file;           // the record's `file`
  std::string imageFile;      // where the period map goes, or empty
  bool wantPictures = false;  // keep the map's bytes and make the cycle's animation (for the page)
  int generations = kDefaultPlaneGenerations;  // how long the object runs on the plane
  PatternNotes notes;         // of the file that an object of a text comes from
};

// Runs the pattern file `path` through cyclomat's run sequence, with its
// output caught into the record's report.
CensusRecord analyseFile(const std::string& path, const AnalysisRequest& request);

// The same for the text of a pattern file held in memory, read as the file
// would be but for the file's size limit.
CensusRecord analyseFileText(const std::string& text, const AnalysisRequest& request);

// The same for a pattern given as the text of an object, with its file's notes.
CensusRecord analyseText(const std::string& text, const AnalysisRequest& request);

// Runs `run` with standard output going to memory, and returns what it
// printed. The census's own output is untouched.
std::string captureOutput(const std::function<void()>& run);

// A record for an input that has no analysis: status "error" and `message`.
CensusRecord errorRecord(const std::string& file, const std::string& message);

}  // namespace cyclomat
