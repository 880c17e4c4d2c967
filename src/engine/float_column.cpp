/*
 * Presents a numeric column as float32 values, either by pointing into the caller's memory, which
 * must then outlive the object, or by filling its own buffer.
 */
#include "engine/float_column.hpp"

#include <cstdint>

namespace engine {

namespace {

bool readableInPlace(const ColumnView& view) {
  const auto address = reinterpret_cast<uintptr_t>(view.data);
  return view.type == ValueType::Float32 && view.stride > 0 &&
         view.stride % static_cast<std::ptrdiff_t>(sizeof(float)) == 0 &&
         address % alignof(float) == 0;
}

}  // namespace

FloatColumn::FloatColumn(const ColumnView& view) {
  if (view.length == 0) return;
  if (readableInPlace(view)) {
    first_ = reinterpret_cast<const float*>(view.data);
    // The view's stride is in bytes: 8 becomes every second float.
    stride_ = static_cast<size_t>(view.stride) / sizeof(float);
    return;
  }
  copy_.resize(view.length);
  if (view.type == ValueType::Float32) {
    for (size_t i = 0; i < view.length; ++i)
      copy_[i] = view.at<float>(i);
  } else {
    for (size_t i = 0; i < view.length; ++i)
      copy_[i] = toFloat32(view.at<double>(i));
  }
  // The buffer is packed, so stride_ keeps its default of 1.
  first_ = copy_.data();
}

}  // namespace engine
