// Census options: the command line of cyclomat-census.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "identify/plane_cycle.h"

namespace cyclomat {

constexpr char kCensusVersion[] = "1.0.0";
constexpr int kNoThumbnailLimit = 2147483647;

enum class OutputFormat { Jsonl, Csv, Report, Html, Rle };

struct CensusOptions {
  OutputFormat format = OutputFormat::Jsonl;
  std::string mapsFolder;  // empty: no period maps
  int jobs = 0;            // 0: one per core
  double timeout = 0;      // seconds per task; 0: none
  bool quiet = false;
  bool split = false;
  int htmlThumbnails = kNoThumbnailLimit;  // records above which the page has no pictures
  int generations = kDefaultPlaneGenerations;  // how long each object runs alone on the plane
  long long memory = 0;        // bytes per worker; 0: the machine's share, -1: no limit
  bool nullSeparated = false;  // the list on standard input is NUL-separated
  std::vector<std::string> knownPaths;  // the catalogues of known objects, in order
  std::string knownRule = "B3/S23";     // the rule of a Catagolue text census
  bool distinct = false;                // only the first record of each (rule, apgcode)
  std::vector<std::string> paths;
};

enum class OptionsResult { Run, Exit, WriteError, UsageError };

// Reads the command line into `options`. On Exit (--help, --version) the text
// has been printed on standard output; on WriteError it could not be; on
// UsageError one line naming the problem and the usage line have gone to
// standard error.
OptionsResult parseCensusOptions(int argc, char** argv, CensusOptions* options);

// The usage line, for messages about the paths.
void printCensusUsage(FILE* out);

}  // namespace cyclomat
