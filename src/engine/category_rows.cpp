/*
 * Compacts a column of codes into dense row numbers, one per category seen, in two passes over the
 * samples: the first checks the codes and marks those present, the second looks up each sample's
 * row.
 */
#include "engine/category_rows.hpp"

#include <stdexcept>
#include <string>

#include "categorical/category_codes.hpp"

namespace engine {

namespace {

template <typename Code>
CategoryRows rowsOf(const ColumnView& view) {
  const int64_t categories = view.numCategories;
  constexpr uint32_t kNone = CategoryCodes::kNone;
  // First the categories seen, then their rows in code order.
  std::vector<uint32_t> rowOfCode(static_cast<size_t>(categories), kNone);
  for (size_t i = 0; i < view.length; ++i) {
    const int64_t code = view.at<Code>(i);
    // The range check comes before any indexing, and the second pass relies on it.
    if (code < -1 || code >= categories) {
      throw std::invalid_argument("codes out of range [-1, " + std::to_string(categories) + ")");
    }
    if (code >= 0) rowOfCode[static_cast<size_t>(code)] = 0;
  }
  CategoryRows rows;
  for (size_t code = 0; code < rowOfCode.size(); ++code) {
    if (rowOfCode[code] == kNone) continue;
    // The mark gives way to the row number. Codes 5, 2, -1, 5 give codeOfRow {2, 5} and
    // rowOfSample {1, 0, kNone, 1}.
    rowOfCode[code] = static_cast<uint32_t>(rows.codeOfRow.size());
    rows.codeOfRow.push_back(static_cast<int64_t>(code));
  }
  rows.rowOfSample.resize(view.length);
  for (size_t i = 0; i < view.length; ++i) {
    const int64_t code = view.at<Code>(i);
    rows.rowOfSample[i] = code < 0 ? kNone : rowOfCode[static_cast<size_t>(code)];
  }
  return rows;
}

}  // namespace

CategoryRows categoryRowsOf(const ColumnView& view) {
  return withCodeType(view.type, [&](auto code) { return rowsOf<decltype(code)>(view); });
}

}  // namespace engine
