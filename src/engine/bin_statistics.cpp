#include "engine/bin_statistics.hpp"

#include <armadillo>

#include "splitters/absolute_error_splitter.hpp"

namespace engine {

namespace {

double medianTarget(const FitTask& task, const std::vector<size_t>& samples) {
  if (samples.empty()) return 0.0;
  const size_t m = samples.size();
  arma::Row<float> values(m, arma::fill::zeros);
  arma::Row<float> weights(m, arma::fill::none);
  arma::Mat<float> targets(1, m, arma::fill::none);
  for (size_t k = 0; k < m; ++k) {
    weights[k] = static_cast<float>(task.weightOf(samples[k]));
    targets[k] = task.targets[samples[k]];
  }
  AbsoluteErrorSplitter splitter(values, weights, targets);
  return splitter.predict(splitter.makeRoot());
}

}  // namespace

std::vector<double> regressionSums(const FitTask& task, const std::vector<size_t>& samples) {
  double sumWy = 0.0;
  double sumWyy = 0.0;
  for (const size_t s : samples) {
    const double w = task.weightOf(s);
    const double target = task.targets[s];
    sumWy += w * target;
    sumWyy += (w * target) * target;
  }
  return {sumWy, sumWyy};
}

double classPrediction(const std::vector<double>& classWeights) {
  size_t best = 0;
  // Strictly greater: the lowest of equal largest weights wins.
  for (size_t k = 1; k < classWeights.size(); ++k) {
    if (classWeights[k] > classWeights[best]) best = k;
  }
  return static_cast<double>(best);
}

double missingBinPrediction(const FitTask& task, const std::vector<double>& stats, double weight,
                            const std::vector<size_t>& samples) {
  switch (task.criterion) {
    case Criterion::Gini:
    case Criterion::Entropy:
      return classPrediction(stats);
    case Criterion::SquaredError:
      return weight > 0.0 ? static_cast<double>(static_cast<float>(stats[0] / weight)) : 0.0;
    case Criterion::AbsoluteError:
      return medianTarget(task, samples);
  }
  return 0.0;
}

}  // namespace engine
