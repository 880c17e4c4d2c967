#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/column_model.hpp"
#include "engine/special_codes.hpp"

namespace engine {

// What transform needs of one column's model. Numeric: the cuts, then the special codes, whose
// bins follow the value bins; the missing bin comes last. Categorical: the bin of each code (special
// groups included), codes outside the table going to missingBin.
struct BinLookup {
  ColumnKind kind = ColumnKind::Numeric;
  std::vector<double> cuts;
  SpecialCodes specials;
  std::vector<int64_t> binOfCode;
  uint64_t missingBin = 0;
};

// A categorical special group's codes as integers; throws std::invalid_argument ("special_values:
// ...") for one that is not a whole number >= 0.
std::vector<int64_t> categoryCodesOf(const std::vector<double>& group);

// A model's lookup (its bin table is not read); categories of no group map to the missing bin.
// Throws std::invalid_argument for special codes the fit would refuse.
BinLookup lookupOf(const ColumnModel& model);

// Throws std::invalid_argument unless numeric cuts are ascending and not NaN and every
// categorical bin is >= 0.
void checkLookup(const BinLookup& lookup);

// The largest bin transform can give for this column.
uint64_t largestBin(const BinLookup& lookup);

}  // namespace engine
