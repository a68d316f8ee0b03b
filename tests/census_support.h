// Census test support: running the built cyclomat-census and reading its
// JSON Lines.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_support.h"

namespace cyclomat_test {

// Runs cyclomat-census with `args` after argv[0], `input` on standard input.
ProgramResult runCensus(const std::vector<std::string>& args, const std::string& input = "");

// Each line of `text` as a JSON value.
std::vector<nlohmann::json> jsonLines(const std::string& text);

}  // namespace cyclomat_test
