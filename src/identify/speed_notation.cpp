// Speed notation: the fraction reduced, its numerator left out when it is 1.
#include "identify/speed_notation.h"

#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace cyclomat {

namespace {

// Dropping signs and ordering the two lengths makes mirrored or turned displacements alike: (-1,
// 2) and (2, 1) both give a = 2, b = 1.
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
  char text[96];
  if (b != 0 && a != b) {
    // One divisor for all three numbers keeps the ratio: (4, 2) in 12 generations has g = 2 and
    // gives "(2,1)c/6".
    int64_t g = std::gcd(std::gcd(a, b), period);
    snprintf(text, sizeof text, "(%lld,%lld)c/%lld", static_cast<long long>(a / g), static_cast<long long>(b / g),
             static_cast<long long>(period / g));
    return text;
  }
  // Here b is 0 or equal to a, so a alone carries the speed.
  int64_t g = std::gcd(a, period);
  int length = a / g == 1 ? snprintf(text, sizeof text, "c") : snprintf(text, sizeof text, "%lldc", static_cast<long long>(a / g));
  // Writes over the terminating null at `length`; a reduced period of 1 adds nothing.
  if (period / g != 1) snprintf(text + length, sizeof text - length, "/%lld", static_cast<long long>(period / g));
  return text;
}

}  // namespace cyclomat
