// Census stamps: records as RLE text, each headed by where it comes from, and
// many records as one stamp collection.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "census/census_record.h"

namespace cyclomat {

// The record's RLE (empty when it has none) headed by its "#N" name when it
// has one, a "#C" line naming its source file, object number, place (x, y)
// in that file and apgcode, and the file's "#O" author when there is one.
std::string headedRle(const CensusRecord& record);

// The records' cells as one RLE, each object as its RLE holds it, laid out in
// rows left to right at least 10 dead cells apart (and apart by as far as a
// spaceship goes in `generations` generations), each row at most about 2000
// cells wide; a "#C" line per object says where it stands and names it as
// headedRle does. Records without cells are left out. False, with nothing
// written and `message` naming the rules, when the records are of several
// rules.
bool writeStampCollection(FILE* out, const std::vector<CensusRecord>& records, int generations,
                          std::string* message);

// What a record brings to a stamp collection besides its cells, for those
// who lay one out as writeStampCollection does (the census page): the room
// its cells need on each side of their box, and the parts of its "#C" line
// after "at (X, Y):". False, with `room` untouched, for a record that the
// collection leaves out.
struct StampRoom {
  int marginX = 0;
  int marginY = 0;
  std::vector<std::string> notes;
};
bool stampRoomOf(const CensusRecord& record, int generations, StampRoom* room);

}  // namespace cyclomat
