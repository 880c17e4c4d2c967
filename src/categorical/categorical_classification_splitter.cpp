#include "categorical/categorical_classification_splitter.hpp"

#include <stdexcept>

#include "splitters/criterion.hpp"

std::vector<double> CategoricalClassificationSplitter::classCounts(
    const std::vector<size_t>& samples) const {
  std::vector<double> counts(numClasses, 0.0);
  for (const size_t s : samples) {
    const unsigned long label = y(s);
    // Training rejects such labels; this guards direct callers.
    if (label >= numClasses) throw std::invalid_argument("y contains a label >= numClasses");
    counts[label] = static_cast<double>(weights(s)) + counts[label];
  }
  return counts;
}

std::vector<double> CategoricalClassificationSplitter::statsForSamples(
    const std::vector<size_t>& samples) {
  return classCounts(samples);
}

unsigned long CategoricalClassificationSplitter::predict(const std::vector<size_t>& samples) {
  const std::vector<double> counts = classCounts(samples);
  unsigned long best = 0;
  // Strictly greater: the lowest of equal largest counts wins.
  for (size_t k = 1; k < counts.size(); ++k) {
    if (counts[k] > counts[best]) best = k;
  }
  return best;
}

double CategoricalClassificationSplitter::score(const std::vector<size_t>& samples) {
  if (samples.empty()) return 0.0;
  const double total = sumWeights(samples);
  if (total <= 0.0) return 0.0;
  const std::vector<double> counts = classCounts(samples);
  if (criterion == 0) return Criterion::entropy(counts, total);
  if (criterion == 1) return Criterion::gini(counts, total);
  throw std::invalid_argument("CategoricalClassificationSplitter requires Gini or Entropy");
}
