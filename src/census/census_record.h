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
  // The period map as cyclomat writes it, when maps or the page ask for it.
  std::vector<uint8_t> mapPng;
  // One full cycle as an animated GIF, for the page only; empty when not made.
  std::vector<uint8_t> cycleGif;
};

}  // namespace cyclomat
