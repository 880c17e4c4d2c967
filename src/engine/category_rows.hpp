#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/column_view.hpp"

namespace engine {

// A column of codes as the rows of its equivalent one-hot matrix: one row per category seen,
// in ascending code order. O(n + k) memory for n samples and k categories.
struct CategoryRows {
  std::vector<uint32_t> rowOfSample;  // CategoryCodes::kNone for a missing code (-1)
  std::vector<int64_t> codeOfRow;
};

// Throws std::invalid_argument when a code lies outside [-1, numCategories).
CategoryRows categoryRowsOf(const ColumnView& view);

}  // namespace engine
