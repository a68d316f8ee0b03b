// Census known patterns: pattern files and folders as a catalogue of known
// objects, every object of them identified as the census identifies it.
#pragma once

#include <string>

#include "census/census_catalogue.h"

namespace cyclomat {

// Runs a census of `path` (a file or a folder) with --split, in a process of
// its own, and adds each of its objects that has an apgcode, named by its
// record's `name`. False with `message` when the path, a folder in it or a
// file cannot be read, or the census could not run.
bool readPatternCatalogue(const std::string& path, const CatalogueCensus& census, Catalogue* catalogue,
                          std::string* message);

}  // namespace cyclomat
