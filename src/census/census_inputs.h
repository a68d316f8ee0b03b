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

// How the paths could be taken.
enum class InputsResult {
  Taken,        // every path gave its inputs (unreadable folders are problems)
  Missing,      // a path on the command line does not exist: a usage error
  Unreadable,   // one exists but cannot be looked at, or the list on standard input is bad
  Stopped,      // `stopped` turned true: a stop signal came
};

// Expands the paths in order: a folder gives its pattern files, recursively,
// in sorted path order; any other existing path is taken as it is; "-" reads
// paths from `input`, one per line (NUL-ended with `nullSeparated`), and
// takes each the same way, a missing one as it is (its analysis will say
// so). Folders that cannot be read are listed in `problems`. Otherwise
// `message` says what stopped the census: the missing path, or why a path
// or the list could not be read (a read error, a NUL byte in a line, a path
// longer than PATH_MAX). Links among the pattern files of a folder that
// lead nowhere or into a loop are problems too. `stopped` is asked between
// entries and when a read of the list is interrupted (EINTR).
InputsResult collectInputs(const std::vector<std::string>& paths, FILE* input, bool nullSeparated,
                           bool (*stopped)(), std::vector<CensusInput>* inputs,
                           std::vector<std::string>* problems, std::string* message);

// Gives each input a stem of its own: the file name without its extension,
// and "~2", "~3" ... after it for later files of the same stem.
void assignStems(std::vector<CensusInput>* inputs);

}  // namespace cyclomat
