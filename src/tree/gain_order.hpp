#pragma once

#include <cmath>

// Total order on gains used by the best-first frontier: a NaN with the sign bit
// set lies below every number, a NaN without it above every number, NaNs of the
// same sign are equal, and -0 equals +0.
inline int gainNanClass(double gain) {
  if (!std::isnan(gain)) return 0;
  return std::signbit(gain) ? -1 : 1;
}

inline bool gainLess(double a, double b) {
  const int classA = gainNanClass(a);
  const int classB = gainNanClass(b);
  if (classA != classB) return classA < classB;
  return classA == 0 && a < b;
}
