#include "engine/cut_rounding.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/float_column.hpp"
#include "engine/special_codes.hpp"

namespace engine {

namespace {

// printf rounds the exact binary value correctly, and strtod reads the text back correctly.
double roundToDigits(double value, int digits) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
  return std::strtod(text, nullptr);
}

}  // namespace

void roundCuts(ColumnModel& model, const ColumnView& view, int digits) {
  std::vector<double>& cuts = model.cuts;
  const size_t k = cuts.size();
  if (k == 0) return;
  std::vector<double> rounded(k);
  // Every interval (lo, hi] between a cut and its rounding, as indices into the sorted ends.
  std::vector<double> ends;
  ends.reserve(2 * k);
  for (size_t j = 0; j < k; ++j) {
    rounded[j] = roundToDigits(cuts[j], digits);
    ends.push_back(std::min(cuts[j], rounded[j]));
    ends.push_back(std::max(cuts[j], rounded[j]));
  }
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  // below[p]: the training values with exactly p ends below them. A value v lies in (ends[a],
  // ends[b]] when a < p <= b.
  std::vector<size_t> below(ends.size() + 1, 0);
  const FloatColumn values(view);
  const SpecialCodes specials(model.specials);
  for (size_t i = 0; i < view.length; ++i) {
    const float v = values[i];
    if (!std::isfinite(v) || (!specials.empty() && specials.groupOf(v) >= 0)) continue;
    const double x = v;
    ++below[static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), x) - ends.begin())];
  }
  for (size_t p = 1; p < below.size(); ++p)
    below[p] += below[p - 1];
  const auto indexOf = [&ends](double end) {
    return static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), end) - ends.begin());
  };
  for (size_t j = 0; j < k; ++j) {
    const size_t a = indexOf(std::min(cuts[j], rounded[j]));
    const size_t b = indexOf(std::max(cuts[j], rounded[j]));
    const bool movesRows = below[b] != below[a];
    // A bin without training rows (a user's cut) leaves room to pass a neighbour.
    const bool staysInOrder =
        (j == 0 || rounded[j] > cuts[j - 1]) && (j + 1 == k || rounded[j] < cuts[j + 1]);
    if (movesRows || !staysInOrder) continue;
    cuts[j] = rounded[j];
  }
}

}  // namespace engine
