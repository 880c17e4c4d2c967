#pragma once

#include <cstddef>
#include <vector>

#include "engine/column_view.hpp"

namespace engine {

// A numeric column as the core reads it: float32 values at first[p * stride]. A float32 view
// with a positive, aligned stride is read in place; any other view (float64, reversed or
// unaligned) is rounded to float32 into a buffer of one column, never of the table.
class FloatColumn {
 public:
  explicit FloatColumn(const ColumnView& view);

  const float* first() const { return first_; }
  size_t stride() const { return stride_; }
  float operator[](size_t p) const { return first_[p * stride_]; }

 private:
  std::vector<float> copy_;
  const float* first_ = nullptr;
  size_t stride_ = 1;
};

// Rounds to the nearest float32 as a NumPy cast does; beyond the float range that is ±inf.
inline float toFloat32(double value) {
  return static_cast<float>(value);
}

}  // namespace engine
