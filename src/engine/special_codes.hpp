#pragma once

#include <cstddef>
#include <vector>

namespace engine {

// A numeric column's special codes as float32, each with its group: the one match the fit and the
// transform share, so a value lands in the special bin it was counted in.
class SpecialCodes {
 public:
  SpecialCodes() = default;
  // Throws std::invalid_argument ("special_values: ...") for a code that is not finite in float32
  // or that appears twice once rounded.
  explicit SpecialCodes(const std::vector<std::vector<double>>& groups);

  bool empty() const { return codes_.empty(); }
  size_t groups() const { return groups_; }
  // The group of a float32 value, or -1; NaN matches none.
  int groupOf(float value) const;

 private:
  std::vector<float> codes_;  // ascending
  std::vector<int> groupOfCode_;
  size_t groups_ = 0;
};

}  // namespace engine
