#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/column_model.hpp"

namespace engine {

enum class ValueType { Float32, Float64, Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64 };

// One column of the caller's table, read in place: entry i sits at data + i * stride bytes.
// Numeric columns hold Float32 or Float64 values; categorical ones hold integer codes in
// [-1, numCategories), -1 meaning missing.
struct ColumnView {
  ColumnKind kind = ColumnKind::Numeric;
  ValueType type = ValueType::Float32;
  const char* data = nullptr;
  std::ptrdiff_t stride = 0;
  size_t length = 0;
  int64_t numCategories = 0;

  // memcpy, not a dereference: a view of a record array need not be aligned.
  template <typename T>
  T at(size_t i) const {
    T value;
    std::memcpy(&value, data + static_cast<std::ptrdiff_t>(i) * stride, sizeof(T));
    return value;
  }
};

// Throws invalid_argument unless the column holds one entry per sample ("length 9 does not
// match len(y) = 10"); the one check of every fit and of the bindings before them.
void requireLength(const ColumnView& view, size_t samples);

// Calls f with a value of the C++ type of an integer code column (only its type matters).
// Unsigned 64-bit codes are read as signed: those beyond the int64 range read as negative, which
// no category is.
template <typename F>
decltype(auto) withCodeType(ValueType type, F f) {
  switch (type) {
    case ValueType::Int8:
      return f(int8_t{});
    case ValueType::Int16:
      return f(int16_t{});
    case ValueType::Int32:
      return f(int32_t{});
    case ValueType::UInt8:
      return f(uint8_t{});
    case ValueType::UInt16:
      return f(uint16_t{});
    case ValueType::UInt32:
      return f(uint32_t{});
    default:
      return f(int64_t{});
  }
}

}  // namespace engine
