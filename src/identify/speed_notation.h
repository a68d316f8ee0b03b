// Speed notation: a spaceship's speed and direction as the field writes them.
#pragma once

#include <cstdint>
#include <string>

namespace cyclomat {

// For a displacement (dx, dy) per period (not both 0), with a = max(|dx|,
// |dy|), b = min(|dx|, |dy|): "orthogonal" when b = 0, "diagonal" when
// a = b, else "oblique".
std::string directionOf(int64_t dx, int64_t dy);

// The speed: a/P reduced for an orthogonal or diagonal ship ("c/4", "2c/5",
// "c" for 1/1), "(a,b)c/P" with a, b and P divided by their greatest common
// divisor for an oblique one ("(2,1)c/6").
std::string speedOf(int64_t dx, int64_t dy, int64_t period);

}  // namespace cyclomat
