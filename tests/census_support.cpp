// Census test support: the program through runExecutable, lines through
// nlohmann-json.
#include "census_support.h"

#include <sstream>

namespace cyclomat_test {

ProgramResult runCensus(const std::vector<std::string>& args, const std::string& input) {
  RunOptions options;
  options.name = "cyclomat-census";
  options.input = input;
  return runExecutable(CYCLOMAT_CENSUS_EXE, args, options);
}

std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) records.push_back(nlohmann::json::parse(line));
  return records;
}

}  // namespace cyclomat_test
