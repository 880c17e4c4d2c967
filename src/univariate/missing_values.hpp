#pragma once

#include <armadillo>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace missing_values {

// A feature value is missing when it is NaN or infinite: its magnitude as a double exceeds the
// largest finite double.
inline bool isMissing(float value) {
  return !(std::fabs(static_cast<double>(value)) <= std::numeric_limits<double>::max());
}

// Positions of the finite values sorted by value, followed by the positions of the missing
// values in their original order; the second member is the number of finite values.
std::pair<arma::Col<unsigned long long>, size_t> sort_index_finite_first(
    const arma::Row<float>& values);

}  // namespace missing_values

// One weight per entry of order, read from sampleWeights at that index; all 1 when sampleWeights
// is empty.
arma::Row<float> orderSampleWeights(const arma::Col<unsigned long long>& order,
                                    const arma::Row<float>& sampleWeights);
