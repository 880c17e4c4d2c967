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
    size_t lo = start_[s];
    const float* b = borders_.data();
    if (steps_ <= kLinearSteps) {
      // Without branches: past the slot's borders come larger ones or the +inf padding.
      for (size_t k = 0; k < steps_; ++k)
        lo += b[lo] < x ? 1 : 0;
      return lo;
    }
    size_t hi = start_[s + 1];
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

  size_t prebinCount() const { return count_ + 1; }

 private:
  static constexpr size_t kLinearSteps = 4;

  size_t slotOf(float x) const {
    if (!(x > low_)) return 0;
    // Beyond the float range the difference is +inf, which the comparison catches.
    const float position = (x - low_) * scale_;
    if (!(position < last_)) return slots_ - 1;
    return static_cast<size_t>(position);
  }

  std::vector<float> borders_;  // then `steps_` copies of +inf
  size_t count_ = 0;
  float low_ = 0.0f;
  float scale_ = 0.0f;
  float last_ = 0.0f;
  size_t slots_ = 1;
  size_t steps_ = 0;  // the most borders in one slot
  // start_[s]: the number of borders whose slot is below s; start_[slots_] = count_.
  std::vector<uint32_t> start_;
};

}  // namespace engine::hist
