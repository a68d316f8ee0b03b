// Census record: what the census knows of one analysed object (a file, or one
// object of a collection file), and the order of its fields.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace cyclomat {

// The record's fields, in output order: JSON keys and CSV columns alike.
extern const char* const kRecordFields[];
extern const int kRecordFieldCount;

struct CensusRecord {
  // Every field of kRecordFields, in that order: numbers as numbers, null
  // where there is no figure (no period, n/a, refused input).
  nlohmann::ordered_json fields;
  // The exact text that cyclomat prints for this object.
  std::string report;
  // For the page only, when it asks for pictures. The cells analysed, as an
  // RLE pattern of the rectangle read, under the rule read; empty when
  // nothing was read.
  std::string rle;
  // The period map of an ok record at one pixel per cell, without the
  // generation-0 marks (the page draws those from the cells), and the place
  // of its top left cell relative to the rectangle's.
  std::vector<uint8_t> mapPng;
  int mapLeft = 0;
  int mapTop = 0;
  // Why the period map could not be written into the maps folder; empty
  // when it was, or when none was asked for.
  std::string mapError;
};

}  // namespace cyclomat
