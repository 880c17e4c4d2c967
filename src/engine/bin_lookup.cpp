/*
 * Turns a column model into the lookup that transform reads, and validates such lookups. Numeric
 * columns keep their cuts, while categorical groups are inverted into an array indexed by code.
 * checkLookup belongs before largestBin, which casts bins to unsigned and would turn a negative
 * one into a huge value.
 */
#include "engine/bin_lookup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace engine {

std::vector<int64_t> categoryCodesOf(const std::vector<double>& group) {
  std::vector<int64_t> codes;
  codes.reserve(group.size());
  // The range test is negated so that NaN, which fails every comparison, is refused; 2.5 fails the
  // floor test.
  for (const double code : group) {
    // 2^53: every integer below is exact in a double.
    if (!(code >= 0.0 && code < 9007199254740992.0) || code != std::floor(code)) {
      throw std::invalid_argument("special_values: a category's special code must be a code >= 0");
    }
    codes.push_back(static_cast<int64_t>(code));
  }
  return codes;
}

BinLookup lookupOf(const ColumnModel& model) {
  BinLookup lookup;
  lookup.kind = model.kind;
  if (model.kind == ColumnKind::Numeric) {
    lookup.cuts = model.cuts;
    lookup.specials = SpecialCodes(model.specials);
    // Cuts make one more value bin than their number: 3 cuts and 2 special groups give value bins
    // 0 to 3, special bins 4 and 5, and missing bin 6.
    lookup.missingBin = model.cuts.size() + 1 + model.specials.size();
    return lookup;
  }
  // The special groups are bins after the value groups, read as codes like them.
  std::vector<std::vector<int64_t>> groups = model.groups;
  for (const auto& group : model.specials)
    groups.push_back(categoryCodesOf(group));
  lookup.missingBin = groups.size();
  // Starting at -1 leaves the table empty when no group holds a code.
  int64_t largestCode = -1;
  for (const auto& group : groups) {
    for (const int64_t code : group)
      largestCode = std::max(largestCode, code);
  }
  // Codes in no group keep the missing bin: groups {0, 3} and {1} give the table 0, 1, 2, 0, where
  // 2 is the missing bin.
  lookup.binOfCode.assign(static_cast<size_t>(largestCode + 1),
                          static_cast<int64_t>(lookup.missingBin));
  for (size_t bin = 0; bin < groups.size(); ++bin) {
    for (const int64_t code : groups[bin]) {
      // Must come before the cast, which would make a negative code a huge index. A code listed in
      // two groups ends up in the later one.
      if (code < 0) throw std::invalid_argument("category codes must be >= 0");
      lookup.binOfCode[static_cast<size_t>(code)] = static_cast<int64_t>(bin);
    }
  }
  return lookup;
}

void checkLookup(const BinLookup& lookup) {
  if (lookup.kind == ColumnKind::Numeric) {
    // Bins are counted in 32 bits in the transform's inner loop.
    if (lookup.missingBin >= std::numeric_limits<uint32_t>::max()) {
      throw std::invalid_argument("too many cuts");
    }
    for (size_t j = 0; j < lookup.cuts.size(); ++j) {
      if (std::isnan(lookup.cuts[j])) throw std::invalid_argument("cuts must not be NaN");
      // Equal neighbouring cuts pass.
      if (j > 0 && lookup.cuts[j] < lookup.cuts[j - 1]) {
        throw std::invalid_argument("cuts must be ascending");
      }
    }
    return;
  }
  // Bins are carried in 32 bits in the transform's inner loop.
  constexpr uint64_t kLargest = std::numeric_limits<uint32_t>::max();
  if (lookup.missingBin > kLargest) throw std::invalid_argument("missing bin too large");
  for (const int64_t bin : lookup.binOfCode) {
    if (bin < 0) throw std::invalid_argument("bin_of_code must be >= 0");
    if (static_cast<uint64_t>(bin) > kLargest) throw std::invalid_argument("bin too large");
  }
}

uint64_t largestBin(const BinLookup& lookup) {
  uint64_t largest = lookup.missingBin;
  for (const int64_t bin : lookup.binOfCode)
    largest = std::max(largest, static_cast<uint64_t>(bin));
  return largest;
}

}  // namespace engine
