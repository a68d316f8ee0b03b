// Ship paths: two boxes moving at constant velocities come within distance 2
// exactly when four linear inequalities in the moment s hold together; each
// bounds s from one side, so they hold together for some s >= 0 when the
// largest lower bound is at most the smallest upper bound. Bounds are
// fractions compared by cross-multiplying in 128 bits.
#include "identify/ship_paths.h"

namespace cyclomat {

namespace {

__extension__ typedef __int128 Wide;

// A fraction with a positive denominator.
struct Fraction {
  Wide num;
  Wide den;
};

bool below(const Fraction& a, const Fraction& b) { return a.num * b.den < b.num * a.den; }

// Narrows [low, high] (high unbounded while !bounded) by c + m s <= 0;
// false when no s at all satisfies it.
bool narrow(Wide c, Wide m, Fraction* low, Fraction* high, bool* bounded) {
  if (m == 0) return c <= 0;
  if (m > 0) {
    Fraction limit = {-c, m};  // s <= -c / m
    if (!*bounded || below(limit, *high)) *high = limit;
    *bounded = true;
  } else {
    Fraction limit = {c, -m};  // s >= c / -m
    if (below(*low, limit)) *low = limit;
  }
  return true;
}

}  // namespace

BoxPath shipPath(const CellBox& periodBox, int64_t dx, int64_t dy, int64_t period) {
  CellBox box = periodBox;
  if (dx > 0) box.left -= dx; else box.right -= dx;
  if (dy > 0) box.top -= dy; else box.bottom -= dy;
  return {box, dx, dy, period};
}

BoxPath restingPath(const CellBox& box) { return {box, 0, 0, 1}; }

bool pathsStayApart(const BoxPath& a, const BoxPath& b) {
  // With both sides times a.period b.period, a moves by ma and b by mb per
  // unit of s.
  const Wide scale = static_cast<Wide>(a.period) * b.period;
  const Wide max = static_cast<Wide>(a.dx) * b.period - static_cast<Wide>(b.dx) * a.period;
  const Wide may = static_cast<Wide>(a.dy) * b.period - static_cast<Wide>(b.dy) * a.period;
  Fraction low = {0, 1};
  Fraction high = {0, 1};
  bool bounded = false;
  // a.left + s va <= b.right + s vb + 2, b.left + s vb <= a.right + s va + 2,
  // and the same for rows.
  bool meet = narrow((static_cast<Wide>(a.box.left) - b.box.right - 2) * scale, max, &low, &high, &bounded) &&
              narrow((static_cast<Wide>(b.box.left) - a.box.right - 2) * scale, -max, &low, &high, &bounded) &&
              narrow((static_cast<Wide>(a.box.top) - b.box.bottom - 2) * scale, may, &low, &high, &bounded) &&
              narrow((static_cast<Wide>(b.box.top) - a.box.bottom - 2) * scale, -may, &low, &high, &bounded);
  return !meet || (bounded && below(high, low));
}

bool pathClearsTrail(const BoxPath& path, const BoxPath& trail) {
  // c + p s + q u <= 0 for the moment s and the place u along the trail,
  // both times path.period trail.period; with s >= 0 and u >= 0 the set
  // where all hold lies in a quadrant, so it is empty unless one of the
  // points where two of its six lines cross lies in it.
  const Wide scale = static_cast<Wide>(path.period) * trail.period;
  const Wide px = static_cast<Wide>(path.dx) * trail.period;
  const Wide py = static_cast<Wide>(path.dy) * trail.period;
  const Wide qx = static_cast<Wide>(trail.dx) * path.period;
  const Wide qy = static_cast<Wide>(trail.dy) * path.period;
  const CellBox& a = path.box;
  const CellBox& b = trail.box;
  const Wide lines[6][3] = {
      {(static_cast<Wide>(a.left) - b.right - 2) * scale, px, -qx},
      {(static_cast<Wide>(b.left) - a.right - 2) * scale, -px, qx},
      {(static_cast<Wide>(a.top) - b.bottom - 2) * scale, py, -qy},
      {(static_cast<Wide>(b.top) - a.bottom - 2) * scale, -py, qy},
      {0, -1, 0},
      {0, 0, -1},
  };
  for (int i = 0; i < 6; ++i) {
    for (int j = i + 1; j < 6; ++j) {
      // p_i s + q_i u = -c_i and p_j s + q_j u = -c_j.
      const Wide det = lines[i][1] * lines[j][2] - lines[i][2] * lines[j][1];
      if (det == 0) continue;
      Wide sNum = -lines[i][0] * lines[j][2] + lines[j][0] * lines[i][2];
      Wide uNum = -lines[i][1] * lines[j][0] + lines[j][1] * lines[i][0];
      Wide den = det;
      if (den < 0) {
        den = -den;
        sNum = -sNum;
        uNum = -uNum;
      }
      bool inside = true;
      for (int k = 0; k < 6 && inside; ++k) inside = lines[k][0] * den + lines[k][1] * sNum + lines[k][2] * uNum <= 0;
      if (inside) return false;
    }
  }
  return true;
}

}  // namespace cyclomat
