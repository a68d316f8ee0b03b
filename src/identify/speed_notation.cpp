// Speed notation: the fraction reduced, its numerator left out when it is 1.
#include "identify/speed_notation.h"

#include <cstdlib>
#include <numeric>

namespace cyclomat {

namespace {

void sides(int64_t dx, int64_t dy, int64_t* a, int64_t* b) {
  int64_t x = std::llabs(dx);
  int64_t y = std::llabs(dy);
  *a = x > y ? x : y;
  *b = x > y ? y : x;
}

}  // namespace

std::string directionOf(int64_t dx, int64_t dy) {
  int64_t a, b;
  sides(dx, dy, &a, &b);
  if (b == 0) return "orthogonal";
  return a == b ? "diagonal" : "oblique";
}

std::string speedOf(int64_t dx, int64_t dy, int64_t period) {
  int64_t a, b;
  sides(dx, dy, &a, &b);
  if (b != 0 && a != b) {
    int64_t g = std::gcd(std::gcd(a, b), period);
    return "(" + std::to_string(a / g) + "," + std::to_string(b / g) + ")c/" + std::to_string(period / g);
  }
  int64_t g = std::gcd(a, period);
  std::string speed = a / g == 1 ? "c" : std::to_string(a / g) + "c";
  if (period / g != 1) speed += "/" + std::to_string(period / g);
  return speed;
}

}  // namespace cyclomat
