#include "univariate/missing_values.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace missing_values {

std::pair<arma::Col<unsigned long long>, size_t> sort_index_finite_first(
    const arma::Row<float>& values) {
  const size_t n = values.n_elem;
  const float* value = values.memptr();
  std::vector<unsigned long long> finite;
  std::vector<unsigned long long> missing;
  finite.reserve(n);
  for (size_t p = 0; p < n; ++p) (isMissing(value[p]) ? missing : finite).push_back(p);
  std::sort(finite.begin(), finite.end(),
            [value](unsigned long long a, unsigned long long b) { return value[a] < value[b]; });

  arma::Col<unsigned long long> order(n);
  std::copy(finite.begin(), finite.end(), order.begin());
  std::copy(missing.begin(), missing.end(), order.begin() + finite.size());
  return {std::move(order), finite.size()};
}

}  // namespace missing_values

arma::Row<float> orderSampleWeights(const arma::Col<unsigned long long>& order,
                                    const arma::Row<float>& sampleWeights) {
  arma::Row<float> weights(order.n_elem);
  if (sampleWeights.is_empty()) {
    weights.fill(1.0f);
    return weights;
  }
  for (size_t i = 0; i < order.n_elem; ++i) {
    const unsigned long long sample = order[i];
    if (sample >= sampleWeights.n_elem) {
      throw std::invalid_argument("sample_weights index out of range for training sample order");
    }
    weights[i] = sampleWeights[sample];
  }
  return weights;
}
