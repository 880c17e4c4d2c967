#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// The definition the numeric bin kernels must meet, and the values that trip them.
namespace bin_reference {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

inline float up(float x) {
  return std::nextafter(x, kInf);
}
inline float down(float x) {
  return std::nextafter(x, -kInf);
}

// The number of cuts strictly below the value, compared in double; cuts.size() + 1 for NaN and
// the infinities.
inline uint32_t referenceBin(const std::vector<double>& cuts, float value) {
  if (!(std::fabs(value) <= kMax)) return static_cast<uint32_t>(cuts.size() + 1);
  uint32_t below = 0;
  for (const double cut : cuts)
    below += static_cast<uint32_t>(cut < static_cast<double>(value));
  return below;
}

// Each cut, the floats around it and the values that trip comparisons.
inline std::vector<float> adversarialValues(const std::vector<double>& cuts) {
  std::vector<float> values = {0.0f, -0.0f, kTiny, -kTiny, 1e-38f,        -1e-38f,
                               kMax, -kMax, kInf,  -kInf,  std::nanf(""), -std::nanf("")};
  for (const double cut : cuts) {
    const float nearest = static_cast<float>(cut);
    for (const float v :
         {nearest, up(nearest), down(nearest), up(up(nearest)), down(down(nearest))})
      values.push_back(v);
  }
  return values;
}

}  // namespace bin_reference
