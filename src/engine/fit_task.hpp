#pragma once

#include <armadillo>
#include <cstddef>

#include "engine/fit_request.hpp"

namespace engine {

// A request together with the target every column is fitted against.
struct FitTask : FitRequest {
  arma::Row<size_t> labels;  // classification: one class index per sample
  arma::Row<float> targets;  // regression: one target per sample
  arma::Row<float> weights;  // one per sample; empty means every sample weighs 1

  size_t sampleCount() const {
    return isClassification(criterion) ? labels.n_elem : targets.n_elem;
  }
  double weightOf(size_t sample) const {
    return weights.is_empty() ? 1.0 : static_cast<double>(weights[sample]);
  }
};

}  // namespace engine
