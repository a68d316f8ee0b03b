// Census page: the records of a census as one self-contained HTML page, with a
// summary, a chart, a table to sort and filter, and every record's pictures
// and cells, taken out in a detail view.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "census/census_record.h"
#include "identify/plane_cycle.h"

namespace cyclomat {

// What the page's header says of the census that made it.
struct HtmlPageOptions {
  std::string commandLine;          // as a shell would read it back
  std::vector<std::string> inputs;  // the paths given
  std::string date;                 // when the census ran
  std::string version;              // of the program
  bool split = false;               // collection files were read object by object
  // Above this many records the census left the pictures and cells out
  // (--html-thumbnails), and the page says so.
  long pictureLimit = -1;           // -1: no limit
  // How long the census ran each object on the plane: the room that a
  // stamp collection of the page's records leaves around each.
  int generations = kDefaultPlaneGenerations;
};

// Writes the whole page for `records`, in the order given, to `out`: every
// style and script inline, and each record's cells (rle) and map (mapPng)
// as data that the page's script draws from once its row comes into view,
// with what its downloads need: each record's JSON line and its place in a
// stamp collection.
// All text from the records is escaped. Returns false when a write to `out`
// failed.
bool writeHtmlPage(FILE* out, const std::vector<CensusRecord>& records, const HtmlPageOptions& options);

// The arguments as one command line, each quoted for a POSIX shell where it
// needs it.
std::string shellCommandLine(int argc, char** argv);

}  // namespace cyclomat
