/*
 * Checks that the engine's categorical fit equals the categorical discretizer classes trained on a
 * one-hot matrix of the same codes. randomCodes builds the codes with labels, targets and weights;
 * the engine reads them through view(), the classes through oneHot(), and expectSameModel compares
 * the results bin by bin. Two more tests cover a column with every row missing and a code outside
 * the allowed range.
 */
#include <gtest/gtest.h>

#include <armadillo>
#include <random>
#include <vector>

#include "categorical/categorical_classification_discretizer.hpp"
#include "categorical/categorical_regression_discretizer.hpp"
#include "engine/bin_statistics.hpp"
#include "engine/fit.hpp"
#include "engine/thread_pool.hpp"

using EC = engine::Criterion;

namespace {

// A code is -1 for a missing row, otherwise below categories. seen holds just the codes that
// occur, so it can be shorter than categories; its order fixes the rows of the one-hot matrix.
struct CodesTable {
  std::vector<int32_t> codes;
  int64_t categories;
  std::vector<int64_t> seen;  // ascending
  engine::FitTask task;

  engine::ColumnView view() const {
    engine::ColumnView v;
    v.kind = engine::ColumnKind::Categorical;
    v.type = engine::ValueType::Int32;
    // The view points into codes, so the table must outlive it and codes must not be resized while
    // it is in use.
    v.data = reinterpret_cast<const char*>(codes.data());
    v.stride = sizeof(int32_t);
    v.length = codes.size();
    v.numCategories = categories;
    return v;
  }

  // One indicator row per category seen, in code order; one column per sample.
  arma::Mat<float> oneHot() const {
    arma::Mat<float> X(seen.size(), codes.size(), arma::fill::zeros);
    for (size_t s = 0; s < codes.size(); ++s) {
      // A missing row matches no entry of seen, so its column stays all zeros.
      for (size_t r = 0; r < seen.size(); ++r)
        X(r, s) = codes[s] == seen[r] ? 1.0f : 0.0f;
    }
    return X;
  }
};

// Codes in [-1, used) of `categories`; some categories never appear.
CodesTable randomCodes(size_t n, int used, int64_t categories, EC criterion, bool integralWeights,
                       unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> code(-1, used - 1);
  std::uniform_int_distribution<int> label(0, 2);
  std::uniform_int_distribution<int> weight(0, 4);
  CodesTable t;
  t.categories = categories;
  std::vector<bool> present(categories, false);
  for (size_t i = 0; i < n; ++i) {
    // Every third code skipped: unseen categories inside the range.
    int c = code(rng);
    // With used = 6, codes 2 and 5 turn into missing rows and 0, 1, 3 and 4 remain.
    if (c >= 0 && c % 3 == 2) c = -1;
    t.codes.push_back(c);
    if (c >= 0) present[c] = true;
  }
  for (int64_t c = 0; c < categories; ++c) {
    if (present[c]) t.seen.push_back(c);
  }
  t.task.criterion = criterion;
  t.task.numClasses = 3;
  t.task.labels.set_size(n);
  t.task.targets.set_size(n);
  t.task.weights.set_size(n);
  for (size_t i = 0; i < n; ++i) {
    t.task.labels[i] = static_cast<size_t>(label(rng));
    // Targets are multiples of 0.25 between -1 and 3, which floats hold exactly.
    t.task.targets[i] = static_cast<float>(label(rng)) * 1.5f - 0.25f * static_cast<float>(i % 5);
    // Multiples of 0.3 are not exact in binary, so sums of fractional weights can depend on the
    // order of the additions; integral weights add up exactly. A weight of zero can occur in both
    // cases.
    t.task.weights[i] = static_cast<float>(weight(rng)) * (integralWeights ? 1.0f : 0.3f);
  }
  return t;
}

template <typename D>
void expectSameModel(const engine::ColumnModel& model, D& d, const CodesTable& t) {
  const size_t bins = d.binSampleCounts.size();
  ASSERT_EQ(model.bins.size(), bins);
  // The last bin holds the missing rows and has no group of categories.
  ASSERT_EQ(model.groups.size(), bins - 1);
  const auto& predictions = d.getBinPredictions();
  for (size_t b = 0; b < bins; ++b) {
    EXPECT_EQ(model.bins.count[b], d.binSampleCounts[b]) << "bin " << b;
    EXPECT_EQ(model.bins.weight[b], d.binWeights[b]) << "bin " << b;
    EXPECT_EQ(model.bins.prediction[b], static_cast<double>(predictions[b])) << "bin " << b;
    // A bin's binStats may be empty; its sums are then computed from the bin's samples, so the
    // engine's statistics still have something to be compared with.
    const std::vector<double> stats = d.binStats[b].empty()
                                          ? engine::regressionSums(t.task, d.binSampleIndices[b])
                                          : d.binStats[b];
    for (size_t k = 0; k < model.bins.statsWidth; ++k)
      EXPECT_EQ(model.bins.stats[b * model.bins.statsWidth + k], stats[k]) << "bin " << b;
    // The categories of a value bin are those of its training samples.
    if (b + 1 == bins) continue;
    std::vector<int64_t> codes;
    for (const size_t s : d.binSampleIndices[b])
      codes.push_back(t.codes[s]);
    // Many samples share a code, and unique drops only neighbouring duplicates, so the codes are
    // sorted first. The engine's group must be in the same ascending order.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    EXPECT_EQ(model.groups[b], codes) << "bin " << b;
  }
}

}  // namespace

// Few categories (indicator bits kept) and many (read one by one); integral weights (out sides
// derived) and fractional ones (both sides tallied).
TEST(EngineCategoricalFit, EqualsTheCategoricalClassesOnTheOneHotMatrix) {
  struct Case {
    int used;
    int64_t categories;
    bool integral;
  };
  for (const Case& c :
       {Case{6, 8, true}, Case{6, 6, false}, Case{100, 120, true}, Case{100, 100, false}}) {
    for (const EC criterion : {EC::Gini, EC::Entropy, EC::SquaredError, EC::AbsoluteError}) {
      CodesTable t = randomCodes(600, c.used, c.categories, criterion, c.integral, c.used);
      // This allows 5 leaves for 6 used codes and 15 for 100.
      t.task.maxLeafNodes = 5 + c.used / 10;
      const engine::ColumnModel model = engine::fit({t.view()}, t.task, 1)[0];
      const arma::Mat<float> X = t.oneHot();
      arma::Col<unsigned long long> features(t.seen.size());
      // Features are row numbers of X, not category codes: with codes 0, 1, 3 and 4 seen they run
      // from 0 to 3.
      for (size_t r = 0; r < t.seen.size(); ++r)
        features[r] = r;
      SCOPED_TRACE(testing::Message()
                   << c.used << " categories, criterion " << static_cast<int>(criterion));
      if (engine::isClassification(criterion)) {
        // The classes take the criterion as a number: 0 is paired with Entropy and 1 with Gini
        // here, 2 with SquaredError and 4 with AbsoluteError in the other branch.
        CategoricalClassificationDiscretizer d(criterion == EC::Entropy ? 0 : 1);
        d.Train(X, features, t.task.labels, 3, 1, 1e-7, 0, t.task.maxLeafNodes, t.task.weights);
        expectSameModel(model, d, t);
      } else {
        CategoricalRegressionDiscretizer d(criterion == EC::SquaredError ? 2 : 4);
        d.Train(X, features, t.task.targets, 1, 1e-7, 0, t.task.maxLeafNodes, t.task.weights);
        expectSameModel(model, d, t);
      }
    }
  }
}

TEST(EngineCategoricalFit, EveryRowMissing) {
  CodesTable t = randomCodes(5, 1, 3, EC::Gini, true, 1);
  // The random codes may include 0, so all five are overwritten before the view is taken.
  t.codes.assign(5, -1);
  const engine::ColumnModel model = engine::fit({t.view()}, t.task, 1)[0];
  // One value bin with an empty group is still present, and the five rows are counted in the
  // missing bin after it.
  EXPECT_EQ(model.groups, (std::vector<std::vector<int64_t>>{{}}));
  EXPECT_EQ(model.bins.count, (std::vector<uint64_t>{0, 5}));
}

TEST(EngineCategoricalFit, CodesOutOfRangeNameTheRange) {
  CodesTable t = randomCodes(50, 4, 4, EC::Gini, true, 2);
  // With 4 categories the highest valid code is 3, so 4 is the first one past the range.
  t.codes[7] = 4;
  try {
    // Both columns hold the bad code and two threads may reach them in either order, yet the error
    // has to name item 0, the lower one.
    engine::fit({t.view(), t.view()}, t.task, 2);
    FAIL();
  } catch (const engine::ItemError& e) {
    EXPECT_EQ(e.item(), 0u);
    EXPECT_STREQ(e.what(), "codes out of range [-1, 4)");
  }
}
