// Census inputs: folder walks with std::filesystem, paths from standard
// input, and the stems that name the period maps.
#include "census/census_inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

namespace cyclomat {

namespace fs = std::filesystem;

namespace {

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Regular files (links to them included) with a pattern file's name, in and
// below `folder`. Links to folders are not followed, so no walk loops; a
// folder that cannot be read is a problem, and the walk goes on without it.
void walkFolder(const std::string& folder, std::vector<std::string>* found, std::vector<std::string>* problems) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  std::vector<std::string> subfolders;
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    std::string name = entry.path().filename().string();
    std::string path = folder.back() == '/' ? folder + name : folder + "/" + name;
    std::error_code statError;
    if (entry.is_directory(statError) && !entry.is_symlink(statError)) {
      subfolders.push_back(path);
    } else if (entry.is_regular_file(statError) && isPatternFileName(name)) {
      found->push_back(path);
    }
  }
  if (error) problems->push_back("can't read folder '" + folder + "': " + error.message());
  for (const std::string& subfolder : subfolders) walkFolder(subfolder, found, problems);
}

bool isFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

void takePath(const std::string& path, std::vector<CensusInput>* inputs, std::vector<std::string>* problems) {
  if (isFolder(path)) {
    std::vector<std::string> found;
    walkFolder(path, &found, problems);
    std::sort(found.begin(), found.end());
    for (const std::string& file : found) inputs->push_back({file, ""});
  } else {
    inputs->push_back({path, ""});
  }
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

bool collectInputs(const std::vector<std::string>& paths, FILE* input, std::vector<CensusInput>* inputs,
                   std::vector<std::string>* problems, std::string* missing) {
  for (const std::string& path : paths) {
    if (path != "-" && !exists(path)) {
      *missing = path;
      return false;
    }
  }
  for (const std::string& path : paths) {
    if (path != "-") {
      takePath(path, inputs, problems);
      continue;
    }
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, input)) >= 0) {
      std::string listed(line, static_cast<size_t>(length));
      while (!listed.empty() && (listed.back() == '\n' || listed.back() == '\r')) listed.pop_back();
      if (!listed.empty()) takePath(listed, inputs, problems);
    }
    free(line);
  }
  return true;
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
