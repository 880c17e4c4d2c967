#pragma once

#include <cstdint>
#include <cstring>

// x, or +0.0 when not kept, without a branch. Running sums that take an element or not by a
// comparison that is as good as random (a turn in the wavelet tree, a side of the median) add
// this: a conditional choice of x or 0.0 may compile to a branch, mispredicted half the time.
// Adding +0.0 leaves any sum that started at +0.0 as it was.
inline double keptOrZero(bool keep, double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= -static_cast<uint64_t>(keep);
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}
