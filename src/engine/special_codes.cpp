/*
 * Rounds the special codes of all groups to float32, sorts them into one table and finds a value's
 * group there by binary search.
 */
#include "engine/special_codes.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "engine/float_column.hpp"

namespace engine {

SpecialCodes::SpecialCodes(const std::vector<std::vector<double>>& groups)
    : groups_(groups.size()) {
  std::vector<std::pair<float, int>> codes;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (const double code : groups[g]) {
      const float f = toFloat32(code);
      // Tested after rounding, so a finite double beyond float32's range, such as 1e39, is refused
      // too.
      if (!std::isfinite(f)) {
        throw std::invalid_argument("special_values: codes must be finite in float32");
      }
      codes.emplace_back(f, static_cast<int>(g));
    }
  }
  // Sorting puts equal codes side by side, whichever groups they come from, so comparing
  // neighbours finds every duplicate.
  std::sort(codes.begin(), codes.end());
  for (size_t i = 0; i < codes.size(); ++i) {
    // -0 and +0 compare equal, and are one code.
    if (i > 0 && codes[i].first == codes[i - 1].first) {
      throw std::invalid_argument("special_values: a code appears twice");
    }
    codes_.push_back(codes[i].first);
    groupOfCode_.push_back(codes[i].second);
  }
}

int SpecialCodes::groupOf(float value) const {
  const auto it = std::lower_bound(codes_.begin(), codes_.end(), value);
  // For NaN the search stops at the first code and the equality test then fails.
  if (it == codes_.end() || !(*it == value)) return -1;
  return groupOfCode_[static_cast<size_t>(it - codes_.begin())];
}

}  // namespace engine
