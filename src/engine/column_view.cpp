/*
 * Rejects a column whose entry count differs from the number of samples, naming both in the error.
 */
#include "engine/column_view.hpp"

#include <stdexcept>
#include <string>

namespace engine {

void requireLength(const ColumnView& view, size_t samples) {
  if (view.length != samples) {
    throw std::invalid_argument("length " + std::to_string(view.length) +
                                " does not match len(y) = " + std::to_string(samples));
  }
}

}  // namespace engine
