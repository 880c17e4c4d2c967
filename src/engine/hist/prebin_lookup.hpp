#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::hist {

// Finds a value's prebin, the number of borders strictly below it, in a few steps: a table of
// evenly spaced slots over the borders' range narrows the search to the borders that share the
// value's slot. The slot only has to grow with the value, so its rounding cannot misplace one:
// a border of a lower slot is below the value, one of a higher slot above it.
class PrebinLookup {
 public:
  explicit PrebinLookup(const std::vector<float>& borders);

  // x must not be NaN.
  size_t prebinOf(float x) const {
    const size_t s = slotOf(x);
    size_t lo = s == 0 ? 0 : upTo_[s - 1];
    size_t hi = upTo_[s];
    const float* b = borders_.data();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (b[mid] < x) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  size_t prebinCount() const { return borders_.size() + 1; }

 private:
  size_t slotOf(float x) const {
    if (!(x > low_)) return 0;
    // Beyond the float range the difference is +inf, which the comparison catches.
    const float position = (x - low_) * scale_;
    if (!(position < last_)) return slots_ - 1;
    return static_cast<size_t>(position);
  }

  std::vector<float> borders_;
  float low_ = 0.0f;
  float scale_ = 0.0f;
  float last_ = 0.0f;
  size_t slots_ = 1;
  // upTo_[s]: the number of borders whose slot is at most s.
  std::vector<uint32_t> upTo_;
};

}  // namespace engine::hist
