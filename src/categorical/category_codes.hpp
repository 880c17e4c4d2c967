#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// Indicators of a categorical variable given as one row index per sample: the row
// of its category, or kNone. Each sample has at most one indicator set, so this
// reads as the one-hot matrix of those rows without ever holding it. A light view:
// copies share the row indices. Training on codes lists every row as a feature.
class CategoryCodes {
 public:
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

  CategoryCodes(const uint32_t* rowOfSample, size_t samples, size_t rows)
      : rowOf_(rowOfSample), samples_(samples), rows_(rows) {}

  size_t sampleCount() const { return samples_; }
  size_t rowCount() const { return rows_; }

  bool isSet(size_t sample, size_t row) const { return rowOf_[sample] == row; }

  // Every row is a feature of a training on codes, so a sample has one of them set
  // exactly when it has a category.
  bool anySet(size_t sample, const std::vector<size_t>& /*rows*/) const {
    return rowOf_[sample] != kNone;
  }

  // Bit r: row firstRow + r of the sample is set, for r < span <= 64. kNone and rows
  // below firstRow wrap to offsets beyond any span.
  uint64_t bits(size_t sample, size_t firstRow, size_t span) const {
    const size_t offset = static_cast<size_t>(rowOf_[sample]) - firstRow;
    return offset < span ? uint64_t{1} << offset : 0;
  }

  void prefetch(size_t sample, size_t /*firstRow*/, size_t /*span*/) const {
    __builtin_prefetch(rowOf_ + sample);
  }

 private:
  const uint32_t* rowOf_;
  size_t samples_;
  size_t rows_;
};
