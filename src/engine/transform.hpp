#pragma once

#include <cstddef>
#include <vector>

#include "engine/bin_lookup.hpp"
#include "engine/column_view.hpp"

namespace engine {

enum class OutType { UInt8, UInt16, UInt32, UInt64, Int64 };

// The caller's (rows x columns) output array: entry (r, c) at data + r * rowStride +
// c * columnStride bytes.
struct OutView {
  char* data = nullptr;
  std::ptrdiff_t rowStride = 0;
  std::ptrdiff_t columnStride = 0;
  size_t rows = 0;
  size_t columns = 0;
  OutType type = OutType::UInt8;
};

// The largest value an output type holds.
uint64_t largestValueOf(OutType type);

// Writes the bin of every entry of every column into out, on up to `threads` threads (-1:
// every core); a failure throws ItemError with the column's index. Lookups must have passed
// checkLookup, and their bins must fit out's type; columns must hold out.rows entries each.
void transform(const std::vector<ColumnView>& columns, const std::vector<BinLookup>& lookups,
               const OutView& out, long threads);

}  // namespace engine
