// Census inputs: the pattern files that the paths of the command line name.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace cyclomat {

struct CensusInput {
  std::string path;  // as named, or folder path + '/' + the path inside it
  std::string stem;  // the file's name without its extension, unique in the census
};

// True for the names a folder walk takes: *.rle, *.lif, *.life, *.cells, in
// any case.
bool isPatternFileName(const std::string& name);

// Expands the paths in order: a folder gives its pattern files, recursively,
// in sorted path order; any other existing path is taken as it is; "-" reads
// one path per line from `input` and takes each the same way, a missing one
// as it is (its analysis will say so). Folders that cannot be read are listed
// in `problems`. Returns false, with the missing path in `missing`, when a
// path named on the command line does not exist.
bool collectInputs(const std::vector<std::string>& paths, FILE* input, std::vector<CensusInput>* inputs,
                   std::vector<std::string>* problems, std::string* missing);

// Gives each input a stem of its own: the file name without its extension,
// and "~2", "~3" ... after it for later files of the same stem.
void assignStems(std::vector<CensusInput>* inputs);

}  // namespace cyclomat
