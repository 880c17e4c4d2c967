#pragma once

#include <armadillo>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <vector>

#include "categorical/categorical_splitter.hpp"

// The split search written plainly: checked reads, fresh side lists for every
// feature, weights summed over the finished lists. The library's search must
// agree with it bit for bit.
struct LiteralSplit {
  bool found = false;
  double gain = 0.0;
  size_t feature = 0;
  std::vector<size_t> in;
  std::vector<size_t> out;
};

template <typename T>
LiteralSplit literalBestSplit(CategoricalSplitter<double, T>& splitter,
                              const std::vector<size_t>& samples,
                              const std::vector<size_t>& features, size_t minLeafSize) {
  LiteralSplit result;
  const double parentScore = splitter.score(samples);
  if (samples.empty() || features.empty()) return result;
  auto sum = [&](const std::vector<size_t>& list) {
    double total = 0.0;
    for (const size_t s : list)
      total += static_cast<double>(splitter.weights(s));
    return total;
  };
  const double total = sum(samples);
  if (total <= 0.0) return result;
  double best = -std::numeric_limits<double>::infinity();
  for (const size_t f : features) {
    std::vector<size_t> in;
    std::vector<size_t> out;
    for (const size_t s : samples)
      (splitter.indicators.matrix()(f, s) >= 0.5f ? in : out).push_back(s);
    if (in.size() < minLeafSize || out.size() < minLeafSize) continue;
    const double outScore = splitter.score(out);
    const double inScore = splitter.score(in);
    const double gain = parentScore - (inScore * sum(in) + outScore * sum(out)) / total;
    if (gain > best) {
      best = gain;
      result = {true, gain, f, in, out};
    }
  }
  return result;
}

// One column per sample; each sample lists the indicator rows that are set.
inline arma::Mat<float> indicatorMatrix(size_t rows,
                                        const std::vector<std::vector<size_t>>& setRows) {
  arma::Mat<float> X(rows, setRows.size(), arma::fill::zeros);
  for (size_t s = 0; s < setRows.size(); ++s) {
    for (const size_t f : setRows[s])
      X(f, s) = 1.0f;
  }
  return X;
}
