#pragma once

#include <vector>

// Result of the direct (sorting) weighted-median computation.
struct AbsoluteErrorResult {
  double median = 0.0;
  double meanAbsError = 0.0;
  double totalWeight = 0.0;
};

// Impurity functions shared by the univariate and categorical splitters. Each
// is evaluated in a fixed order: the last bit of a score can decide a tie.
class Criterion {
 public:
  static double gini(const std::vector<double>& counts, double total);
  static double entropy(const std::vector<double>& counts, double total);
  static double squaredError(const std::vector<double>& stats, double total);
  static AbsoluteErrorResult absoluteError(const std::vector<float>& y,
                                           const std::vector<float>& w);
};
