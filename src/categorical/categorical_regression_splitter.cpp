#include "categorical/categorical_regression_splitter.hpp"

#include <stdexcept>

#include "splitters/criterion.hpp"

namespace {

constexpr int kSquaredError = 2;
constexpr int kAbsoluteError = 4;

[[noreturn]] void throwUnknownCriterion() {
  throw std::invalid_argument(
      "CategoricalRegressionSplitter requires SquaredError or AbsoluteError");
}

}  // namespace

std::vector<float> CategoricalRegressionSplitter::wsForSamples(
    const std::vector<size_t>& samples) const {
  std::vector<float> ws;
  ws.reserve(samples.size());
  for (const size_t s : samples)
    ws.push_back(weights(s));
  return ws;
}

std::vector<float> CategoricalRegressionSplitter::ysForSamples(
    const std::vector<size_t>& samples) const {
  std::vector<float> ys;
  ys.reserve(samples.size());
  for (const size_t s : samples)
    ys.push_back(y(s));
  return ys;
}

std::vector<double> CategoricalRegressionSplitter::squaredErrorSums(
    const std::vector<size_t>& samples) const {
  double sumWy = 0.0;
  double sumWyy = 0.0;
  for (const size_t s : samples) {
    const double w = weights(s);
    const double v = y(s);
    sumWy += w * v;
    sumWyy += (v * w) * v;
  }
  return {sumWy, sumWyy};
}

std::vector<double> CategoricalRegressionSplitter::statsForSamples(
    const std::vector<size_t>& samples) {
  if (criterion == kSquaredError) return squaredErrorSums(samples);
  if (criterion == kAbsoluteError) return {};
  throwUnknownCriterion();
}

double CategoricalRegressionSplitter::score(const std::vector<size_t>& samples) {
  if (samples.empty()) return 0.0;
  const double total = sumWeights(samples);
  if (total <= 0.0) return 0.0;
  if (criterion == kSquaredError) return Criterion::squaredError(squaredErrorSums(samples), total);
  if (criterion == kAbsoluteError) {
    return Criterion::absoluteError(ysForSamples(samples), wsForSamples(samples)).meanAbsError;
  }
  throwUnknownCriterion();
}

float CategoricalRegressionSplitter::predict(const std::vector<size_t>& samples) {
  if (samples.empty() && criterion == kSquaredError) return 0.0f;
  if (samples.empty() && criterion != kAbsoluteError) throwUnknownCriterion();
  // Summed even where unused: a bad index must fail here as on every path.
  const double total = sumWeights(samples);
  if (criterion == kSquaredError) {
    const std::vector<double> stats = statsForSamples(samples);
    return total > 0.0 ? static_cast<float>(stats[0] / total) : 0.0f;
  }
  if (criterion == kAbsoluteError) {
    return static_cast<float>(
        Criterion::absoluteError(ysForSamples(samples), wsForSamples(samples)).median);
  }
  throwUnknownCriterion();
}
