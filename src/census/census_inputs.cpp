// Census inputs: folder walks with std::filesystem, paths from standard
// input, and the stems that name the period maps.
#include "census/census_inputs.h"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "census/census_output.h"

namespace cyclomat {

namespace fs = std::filesystem;

namespace {

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Regular files (links to them included) with a pattern file's name, in and
// below `folder`. Links to folders are not followed, so no walk loops; a
// folder that cannot be read, or a link with a pattern file's name that
// leads nowhere or into a loop, is a problem, and the walk goes on without
// it. False when `stopped` turned true.
bool walkFolder(const std::string& folder, bool (*stopped)(), std::vector<std::string>* found,
                std::vector<std::string>* problems) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  std::vector<std::string> subfolders;
  std::vector<std::string> badLinks;  // sorted, so that the messages come in one order
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    if (stopped()) return false;
    const fs::directory_entry& entry = *entries;
    std::string name = entry.path().filename().string();
    std::string path = folder.back() == '/' ? folder + name : folder + "/" + name;
    std::error_code statError;
    if (entry.is_directory(statError) && !entry.is_symlink(statError)) {
      subfolders.push_back(path);
    } else if (entry.is_regular_file(statError) && isPatternFileName(name)) {
      found->push_back(path);
    } else if (isPatternFileName(name) && entry.is_symlink(statError)) {
      struct stat target;
      if (stat(path.c_str(), &target) != 0) {
        badLinks.push_back("can't read '" + terminalText(path) + "': " + strerror(errno));
      }
    }
  }
  std::sort(badLinks.begin(), badLinks.end());
  problems->insert(problems->end(), badLinks.begin(), badLinks.end());
  if (error) problems->push_back("can't read folder '" + terminalText(folder) + "': " + error.message());
  for (const std::string& subfolder : subfolders) {
    if (!walkFolder(subfolder, stopped, found, problems)) return false;
  }
  return true;
}

bool isFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// False when `stopped` turned true during a folder's walk.
bool takePath(const std::string& path, bool (*stopped)(), std::vector<CensusInput>* inputs,
              std::vector<std::string>* problems) {
  if (!isFolder(path)) {
    inputs->push_back({path, ""});
    return true;
  }
  std::vector<std::string> found;
  if (!walkFolder(path, stopped, &found, problems)) return false;
  std::sort(found.begin(), found.end());
  for (const std::string& file : found) inputs->push_back({file, ""});
  return true;
}

// Reads one path of the list into `path`: true for a path, false at the end
// of the list, when `stopped` turned true, or on a fault (then `message` is
// set). A read that a signal interrupts is tried again unless it stops.
bool readListedPath(FILE* input, char end, long number, bool (*stopped)(), std::string* path,
                    std::string* message) {
  path->clear();
  int c;
  while (true) {
    c = getc_unlocked(input);
    if (c == EOF && ferror(input) && errno == EINTR) {
      if (stopped()) return false;
      clearerr(input);
      continue;
    }
    if (c == EOF || c == end) break;
    if (c == '\0') {
      *message = "path " + std::to_string(number) + " on standard input holds a NUL byte (-0 reads NUL-ended paths)";
      return false;
    }
    if (path->size() >= PATH_MAX - 1) {
      *message = "path " + std::to_string(number) + " on standard input is longer than " +
                 std::to_string(PATH_MAX - 1) + " bytes";
      return false;
    }
    path->push_back(static_cast<char>(c));
  }
  if (c == EOF && ferror(input)) {
    *message = std::string("can't read the paths on standard input: ") + strerror(errno);
    return false;
  }
  return c != EOF || !path->empty();
}

bool readList(FILE* input, bool nullSeparated, bool (*stopped)(), std::vector<CensusInput>* inputs,
              std::vector<std::string>* problems, std::string* message) {
  if (input == nullptr) {
    *message = std::string("can't read the paths on standard input: ") + strerror(EBADF);
    return false;
  }
  std::string listed;
  for (long number = 1; readListedPath(input, nullSeparated ? '\0' : '\n', number, stopped, &listed, message);
       ++number) {
    if (!nullSeparated) {
      while (!listed.empty() && listed.back() == '\r') listed.pop_back();
    }
    if (!listed.empty() && !takePath(listed, stopped, inputs, problems)) break;
    // A signal that came between reads interrupted none.
    if (stopped()) break;
  }
  return message->empty();
}

}  // namespace

bool isPatternFileName(const std::string& name) {
  static const char* const kExtensions[] = {".rle", ".lif", ".life", ".cells"};
  std::string lower = lowerCase(name);
  for (const char* extension : kExtensions) {
    std::string e = extension;
    if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

InputsResult collectInputs(const std::vector<std::string>& paths, FILE* input, bool nullSeparated,
                           bool (*stopped)(), std::vector<CensusInput>* inputs,
                           std::vector<std::string>* problems, std::string* message) {
  for (const std::string& path : paths) {
    struct stat status;
    if (path == "-" || stat(path.c_str(), &status) == 0) continue;
    if (errno == ENOENT || errno == ENOTDIR) {
      *message = "no such file or folder: '" + terminalText(path) + "'";
      return InputsResult::Missing;
    }
    // It is there, in a folder that cannot be entered or behind a loop of links.
    *message = "can't read '" + terminalText(path) + "': " + strerror(errno);
    return InputsResult::Unreadable;
  }
  for (const std::string& path : paths) {
    if (path != "-") {
      takePath(path, stopped, inputs, problems);
    } else if (!readList(input, nullSeparated, stopped, inputs, problems, message)) {
      return InputsResult::Unreadable;
    }
    if (stopped()) return InputsResult::Stopped;
  }
  return InputsResult::Taken;
}

void assignStems(std::vector<CensusInput>* inputs) {
  std::set<std::string> used;
  for (CensusInput& input : *inputs) {
    std::string name = input.path.substr(input.path.rfind('/') + 1);
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    if (stem.empty()) stem = "pattern";
    std::string candidate = stem;
    for (int k = 2; used.count(candidate) != 0; ++k) candidate = stem + "~" + std::to_string(k);
    used.insert(candidate);
    input.stem = candidate;
  }
}

}  // namespace cyclomat
