/*
 * Pins down what a discretizer answers before and after training, and that a class deriving from
 * both the classification and the regression interface holds that state once. A stub whose
 * training writes a fixed result replaces a real algorithm, so the tests exercise the checks and
 * getters of the shared base. Each test trains, or leaves untrained, a stub of its own.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/classification_discretizer.hpp"
#include "core/inner_discretizer_base.hpp"
#include "core/regression_discretizer.hpp"

namespace {

// Minimal concrete discretizer reaching the base through both interfaces.
class TwoBinDiscretizer : public ClassificationDiscretizer, public RegressionDiscretizer {
 public:
  // The fixed result puts samples 0 and 2 in one bin and sample 1 in the other, which is why the
  // tests pass a matrix of three columns; its values are not read.
  void Train(const arma::Mat<float>&, arma::Col<unsigned long long>&, const arma::Row<size_t>&,
             size_t, size_t, double, size_t, size_t, const arma::Row<float>&) override {
    binSampleIndices = {{0, 2}, {1}};
    binWeights = {2.0, 1.0};
    numLeaves = 1;
    fitStatus = 1;
  }
  void Train(const arma::Mat<float>&, arma::Col<unsigned long long>&, const arma::Row<float>&,
             size_t, double, size_t, size_t, const arma::Row<float>&) override {}
  void transform(const arma::Mat<float>& X, arma::Row<size_t>& out) const override {
    ensureTrained();
    out.zeros(X.n_cols);
  }
  size_t routeToBin(const std::vector<float>&) const override {
    ensureTrained();
    return 0;
  }
};

// An exception of another type is not caught here, so it escapes and fails the calling test.
void expectUntrained(const std::function<void()>& call) {
  try {
    call();
    FAIL() << "expected the untrained error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("Cannot use discretizer outputs without first training it", e.what());
  }
}

}  // namespace

TEST(InnerDiscretizerBase, FreshObjectRefusesOutputs) {
  TwoBinDiscretizer d;
  const InnerDiscretizerBase<double>& base = d;
  EXPECT_EQ(0u, base.getNumLeaves());
  expectUntrained([&] { base.ensureTrained(); });
  expectUntrained([&] { base.getInSampleDiscretizations(); });
  expectUntrained([&] { base.getLeafNodeWeights(); });
  arma::Row<size_t> out;
  expectUntrained([&] { base.transform(arma::Mat<float>(1, 3), out); });
  expectUntrained([&] { base.routeToBin({1.0f}); });
}

// Training goes in through one interface and the results are read through the other. With two
// copies of the base, the regression side would still be untrained and its getters would throw.
TEST(InnerDiscretizerBase, OneBaseReachedFromEitherInterface) {
  TwoBinDiscretizer d;
  arma::Mat<float> X(1, 3);
  arma::Col<unsigned long long> features{0};
  static_cast<ClassificationDiscretizer&>(d).Train(X, features, arma::Row<size_t>(3), 2, 1, 0, 0,
                                                   0, arma::Row<float>());
  const RegressionDiscretizer& viaRegression = d;
  EXPECT_EQ(2u, viaRegression.getInSampleDiscretizations().size());
  EXPECT_EQ((std::vector<double>{2.0, 1.0}), viaRegression.getLeafNodeWeights());
}

TEST(InnerDiscretizerBase, SetNumLeavesChangesNothingElse) {
  TwoBinDiscretizer d;
  arma::Mat<float> X(1, 3);
  arma::Col<unsigned long long> features{0};
  static_cast<ClassificationDiscretizer&>(d).Train(X, features, arma::Row<size_t>(3), 2, 1, 0, 0,
                                                   0, arma::Row<float>());
  d.setNumLeaves(7);
  EXPECT_EQ(7u, d.getNumLeaves());
  EXPECT_EQ((std::vector<double>{2.0, 1.0}), d.getLeafNodeWeights());
  EXPECT_EQ(1, d.fitStatus);
}
