// Census catalogue: the objects known before the census, read from the
// catalogues that --known names, and each record's answer to "is it known?".
#pragma once

#include <deque>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace cyclomat {

struct KnownObject {
  std::string_view apgcode;
  std::string_view name;  // the first name found; empty: none
  long long count = -1;   // a Catagolue census's occurrences; -1: none
  uint32_t rule = 0;      // its index in the catalogue's rules
};

// A million objects are read in well under a second: the codes and names
// stay in the texts read, and one open-addressed table of indices finds an
// object by its rule and code.
struct Catalogue {
  bool given = false;  // some catalogue was named
  // The bytes that the codes and names point into.
  std::deque<std::string> texts;
  std::vector<std::string> rules;    // canonical
  std::vector<KnownObject> objects;  // each once, in the order first found
  std::vector<uint32_t> slots;       // 1 + an index into objects, or 0; a power of two long
};

// The form in which two rules are compared: a birth/survival rule as the
// records' `rule` field writes it (B3/S23 for "b3s23"), an isotropic or MAP
// rule in its canonical form (B3/S2-i34q for "b3s2-i34q"); any other text
// as it is written.
std::string canonicalRule(const std::string& rule);

// True for the codes of objects too large to encode ("ov_..."): they name a
// class of objects, never one.
bool isOversizedCode(std::string_view apgcode);

// Makes room for `count` more objects, so that adding them moves nothing.
void reserveKnownObjects(Catalogue* catalogue, size_t count);

// The object of `apgcode` under `rule` (canonical), or null.
const KnownObject* findKnownObject(const Catalogue& catalogue, const std::string& rule, std::string_view apgcode);

// Adds an object under `rule` (canonical). Views must point into
// catalogue->texts. A later entry of the same object keeps the first name
// and count and takes only what the first lacked.
void addKnownObject(Catalogue* catalogue, const std::string& rule, std::string_view apgcode, std::string_view name,
                    long long count);

// Adds the object of a census record (an object with `rule` and `apgcode`),
// if it has an apgcode: false when `record` is not a record.
bool addCensusRecord(Catalogue* catalogue, const nlohmann::json& record);

// How pattern files given as a catalogue are analysed: as the census itself
// analyses them, with these of its options.
struct CatalogueCensus {
  int generations = 0;
  int jobs = 0;
  double timeout = 0;
  long long memory = 0;
};

// The message of a catalogue that cannot be read: "can't read the
// catalogue 'PATH': PROBLEM".
std::string unreadableCatalogue(const std::string& path, const std::string& problem);

// Reads every catalogue of `paths`, in order, into `catalogue`: false with
// `message` (one line) when one cannot be read.
bool readCatalogues(const std::vector<std::string>& paths, const std::string& knownRule,
                    const CatalogueCensus& census, Catalogue* catalogue, std::string* message);

// Sets the record's `known`, `known_as` and `known_count`: null without a
// catalogue or an apgcode, false for an "ov_" code.
void markKnown(const Catalogue& catalogue, nlohmann::ordered_json* fields);

}  // namespace cyclomat
