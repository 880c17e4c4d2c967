/*
 * Holds engine::fit to exact equality: with the core discretizers trained directly on the same
 * table, and with its own result under other thread counts, orders of parts and memory layouts.
 * RandomTable supplies the columns and a matching FitTask, compareWithCore trains one core
 * discretizer per column, and expectSameBins compares cuts and bin statistics without a tolerance.
 * Long inputs then go through lenders of threads, engine::ItemThreads and ReversedParts, whose
 * answers must equal those of a run without a lender. The last tests pin hand-worked results for
 * missing rows and the wording of the errors for spoiled tasks.
 */
#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/parallel.hpp"
#include "engine/fit.hpp"
#include "engine/numeric_fit.hpp"
#include "engine/thread_pool.hpp"
#include "engine_tables.hpp"
#include "splitters/absolute_error_splitter.hpp"
#include "splitters/entropy_splitter.hpp"
#include "splitters/gini_splitter.hpp"
#include "splitters/squared_error_splitter.hpp"
#include "univariate/univariate_classification_discretizer.hpp"
#include "univariate/univariate_regression_discretizer.hpp"

using engine::ColumnModel;
using EC = engine::Criterion;

namespace {

// Gini and Entropy train on the labels, SquaredError and AbsoluteError on the targets, so a loop
// over this list covers both kinds of task.
const EC kCriteria[] = {EC::Gini, EC::Entropy, EC::SquaredError, EC::AbsoluteError};

// The core discretizer trained as Discretizers trains it: on the feature matrix of the table.
template <typename D>
void expectSameBins(const ColumnModel& model, const D& d) {
  // The core holds one threshold more than the model has cuts, and the loop leaves that last one
  // unread. The assertion has to come first, since the loop indexes both by the number of cuts.
  ASSERT_EQ(model.cuts.size() + 1, d.thresholds.size());
  for (size_t j = 0; j < model.cuts.size(); ++j)
    EXPECT_EQ(model.cuts[j], d.thresholds[j]);
  const size_t bins = d.binSampleCounts.size();
  ASSERT_EQ(model.bins.size(), bins);
  const auto& predictions = d.getBinPredictions();
  for (size_t b = 0; b < bins; ++b) {
    EXPECT_EQ(model.bins.count[b], d.binSampleCounts[b]) << "bin " << b;
    EXPECT_EQ(model.bins.weight[b], d.binWeights[b]) << "bin " << b;
    // The last bin holds the missing rows, and its prediction is the engine's own, so just the
    // value bins are compared here. MissingBinPredictionsFromItsOwnRows covers the last one.
    if (b + 1 < bins) {
      EXPECT_EQ(model.bins.prediction[b], static_cast<double>(predictions[b]));
    }
    // Bins without statistics in the core are passed over. The model keeps its statistics in one
    // flat array, bin after bin: with a width of 3, entry 1 of bin 2 lies at 2 * 3 + 1 = 7.
    if (!d.binStats[b].empty()) {
      for (size_t k = 0; k < model.bins.statsWidth; ++k)
        EXPECT_EQ(model.bins.stats[b * model.bins.statsWidth + k], d.binStats[b][k]);
    }
  }
}

template <typename D, typename Train>
void compareWithCore(const RandomTable& table, const std::vector<ColumnModel>& models,
                     Train train) {
  // Borrows the table's memory without a copy, which is why the const is cast away; the table must
  // outlive X. Armadillo stores matrices by column, so the row-major table appears turned: matrix
  // row c is table column c.
  const arma::Mat<float> X(const_cast<float*>(table.values.data()), table.columns, table.rows,
                           false, true);
  for (size_t c = 0; c < table.columns; ++c) {
    D d;
    // Braces give a one-element vector holding c, where parentheses would give a vector of length
    // c.
    arma::Col<unsigned long long> features{c};
    train(d, X, features);
    expectSameBins(models[c], d);
  }
}

}  // namespace

TEST(EngineFit, EqualsTheCoreDiscretizersForEveryCriterion) {
  const RandomTable table(400, 3, 11);
  const arma::Row<float> weights(table.weights);
  for (const EC criterion : kCriteria) {
    engine::FitTask task = table.task(criterion, true);
    // Must equal the 6 in both Train calls below: a core grown under another limit could stop at
    // other cuts, and the exact comparison would fail.
    task.maxLeafNodes = 6;
    const std::vector<ColumnModel> models = engine::fit(table.views(), task, 2);
    const arma::Row<size_t> labels(table.labels);
    const arma::Row<float> targets(table.targets);
    // Generic in d, so the body is compiled just for the discretizers the switch hands to it. The
    // two lambdas stay apart because the classification Train takes the labels and the number of
    // classes, 3, while the regression Train takes the targets and no such number.
    auto classes = [&](auto& d, const arma::Mat<float>& X, arma::Col<unsigned long long>& f) {
      d.Train(X, f, labels, 3, 1, 1e-7, 0, 6, weights);
    };
    auto regression = [&](auto& d, const arma::Mat<float>& X, arma::Col<unsigned long long>& f) {
      d.Train(X, f, targets, 1, 1e-7, 0, 6, weights);
    };
    switch (criterion) {
      case EC::Gini:
        compareWithCore<UnivariateClassificationDiscretizer<GiniSplitter>>(table, models, classes);
        break;
      case EC::Entropy:
        compareWithCore<UnivariateClassificationDiscretizer<EntropySplitter>>(table, models,
                                                                              classes);
        break;
      case EC::SquaredError:
        compareWithCore<UnivariateRegressionDiscretizer<SquaredErrorSplitter>>(table, models,
                                                                               regression);
        break;
      case EC::AbsoluteError:
        compareWithCore<UnivariateRegressionDiscretizer<AbsoluteErrorSplitter>>(table, models,
                                                                                regression);
        break;
    }
  }
}

TEST(EngineFit, ModelsDoNotDependOnTheThreadCount) {
  const RandomTable table(2000, 7, 5);
  for (const EC criterion : kCriteria) {
    engine::FitTask task = table.task(criterion, criterion != EC::SquaredError);
    // One entry for each of the 7 columns, and not all equal, so a column fitted under a
    // neighbour's limit could give a different model.
    task.minLeafSize = {1, 3, 5, 1, 2, 8, 1};
    const std::vector<ColumnModel> one = engine::fit(table.views(), task, 1);
    for (const long threads : {2L, 4L, -1L})
      EXPECT_TRUE(engine::fit(table.views(), task, threads) == one) << threads << " threads";
  }
}

// Runs the parts last first, one at a time: a part that read what another writes, or a merge
// that depended on which part ran first, would show without any race to wait for.
class ReversedParts : public Parallel {
 public:
  // Reports three threads so that callers have a reason to split their work, although run() stays
  // on the calling thread.
  size_t threads() const override { return 3; }
  void run(size_t parts, const std::function<void(size_t)>& work) const override {
    // Compares p before lowering it, so work sees parts - 1 down to 0 and zero parts run nothing:
    // 3 parts give 2, 1, 0. A loop on p >= 0 would not end, as p is unsigned.
    for (size_t p = parts; p-- > 0;)
      work(p);
  }
};

// A column long enough that its sort, gathers and the walks of its large nodes run in parts:
// the model must be the one-thread model, for every criterion, for weights of every kind (unit
// and whole weights take the parted block walks, rounding weights the plain ones), whether the
// parts run on the engine's threads or in reverse order.
TEST(EngineFit, OneLongColumnOnSeveralThreadsGivesTheOneThreadModel) {
  const size_t n = 600000;
  std::mt19937 rng(17);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> values(n);
  for (size_t r = 0; r < n; ++r) {
    const float z = normal(rng);
    // Three kinds of value in one column: missing, heavily tied whole numbers, and positive
    // numbers that seldom repeat. The test for 97 comes first, so row 485, a multiple of both 97
    // and 5, is missing. Row 5 with z = 0.3 gives round(1.2) = 1.
    values[r] = r % 97 == 0 ? NAN : (r % 5 == 0 ? std::round(4 * z) : std::exp(z));
  }
  engine::ColumnView view;
  view.data = reinterpret_cast<const char*>(values.data());
  view.stride = sizeof(float);
  view.length = n;
  // A null function leaves task.weights empty. The whole weights run through 0, 1, 2, so a third
  // of the rows weigh nothing. The last kind is built from 0.1f, which binary cannot hold exactly,
  // so its sums round and can differ with the order of addition.
  const std::vector<std::pair<const char*, std::function<float(size_t)>>> weightKinds = {
      {"unit", nullptr},
      {"whole", [](size_t r) { return static_cast<float>(r % 3); }},
      {"rounding", [](size_t r) { return 0.25f + 0.1f * static_cast<float>(r % 7); }}};
  for (const EC criterion : kCriteria) {
    for (const auto& [kind, weightOf] : weightKinds) {
      // Absolute error is fitted with unit weights alone, which leaves 3 * 3 + 1 = 10 combinations
      // of criterion and weights.
      if (criterion == EC::AbsoluteError && weightOf != nullptr) continue;
      SCOPED_TRACE(std::to_string(static_cast<int>(criterion)) + ", " + kind + " weights");
      engine::FitTask task;
      task.criterion = criterion;
      task.numClasses = 2;
      task.labels.set_size(n);
      task.targets.set_size(n);
      for (size_t r = 0; r < n; ++r) {
        // 7919 shares no factor with n, so this steps through every row's value once in a
        // scattered order: row 1 reads values[7919], and row 76 reads values[601844 - 600000] =
        // values[1844].
        const float x = values[(r * 7919) % n];
        // The label follows the row's own value with some noise. A missing value counts as 0, so
        // such a row gets label 1 just when its noise draw is above 2.
        task.labels[r] = (std::isnan(values[r]) ? 0 : values[r]) + 0.5f * normal(rng) > 1.0f;
        task.targets[r] = (std::isnan(x) ? 1.0f : x) + normal(rng);
      }
      if (weightOf != nullptr) {
        task.weights.set_size(n);
        for (size_t r = 0; r < n; ++r)
          task.weights[r] = weightOf(r);
      }
      // 600000 / 400 = 1500 rows at least per leaf. There is a single entry because there is a
      // single column.
      task.minLeafSize = {n / 400};
      task.maxLeafNodes = 24;
      const ColumnModel one = engine::fit({view}, task, 1)[0];
      for (const long threads : {2L, 3L}) {
        // Calls the fit of one column directly, so the threads are there to share the work inside
        // that column and not to take different columns.
        EXPECT_TRUE(engine::fitNumeric(view, task, 0, static_cast<size_t>(threads)) == one)
            << threads << " threads";
      }
      // The core trained with parts run in reverse.
      const ReversedParts reversed;
      if (criterion == EC::Gini) {
        UnivariateClassificationDiscretizer<GiniSplitter> d;
        // The discretizer keeps a bare pointer, so the lender has to outlive its training;
        // reversed is declared in the enclosing scope for that.
        d.parallel = &reversed;
        d.TrainColumn(values.data(), 1, task.labels, 2, task.limitsOf(0), task.weights);
        expectSameBins(one, d);
      } else if (criterion == EC::SquaredError) {
        UnivariateRegressionDiscretizer<SquaredErrorSplitter> d;
        d.parallel = &reversed;
        d.TrainColumn(values.data(), 1, task.targets, task.limitsOf(0), task.weights);
        expectSameBins(one, d);
      }
    }
  }
}

// The order-free checks of a long input run in parts when threads are lent; wherever the one
// faulty entry lies (first row, last row, either side of a part's edge), they must answer and
// word their error as the one-thread check does.
TEST(EngineFit, ChecksInPartsAnswerAsTheOneThreadCheck) {
  const size_t n = size_t{1} << 20;  // four parts of the smallest size
  const size_t edge = n / 2;         // where the second of two parts begins
  const engine::ItemThreads two(2);
  const engine::ItemThreads three(3);
  const ReversedParts reversed;
  // Two and three threads put the edges between parts in different places, and the reversed lender
  // lets the last part meet its faulty entry first.
  const Parallel* const lenders[] = {&two, &three, &reversed};
  std::vector<float> values(n, 1.0f);
  engine::ColumnView view;
  view.data = reinterpret_cast<const char*>(values.data());
  view.stride = sizeof(float);
  view.length = n;
  engine::FitTask task;
  task.criterion = EC::Gini;
  task.numClasses = 3;
  task.minLeafSize = {1};
  task.labels.zeros(n);
  // Turns the outcome into text, with an empty string for an accepted task, so that runs with
  // different lenders can be compared directly.
  const auto message = [&](const Parallel* parallel) -> std::string {
    try {
      engine::checkFitTask(task, {view}, parallel);
      return "";
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
  };
  // Takes the same labels through the core's own training, whose check words its error differently
  // from checkFitTask, so each has its own expected text below.
  const auto trainMessage = [&](const Parallel* parallel) -> std::string {
    UnivariateClassificationDiscretizer<GiniSplitter> d;
    d.parallel = parallel;
    try {
      d.TrainColumn(values.data(), 1, task.labels, task.numClasses, task.limitsOf(0), {});
      return "";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(d.fitStatus, 0) << "a refused training leaves no model";
      return e.what();
    }
  };
  // With n = 1048576 these are rows 0, 524287, 524288 and 1048575.
  for (const size_t row : {size_t{0}, edge - 1, edge, n - 1}) {
    // 3 is the lowest class out of range. The other is the largest size_t, what a label of -1
    // becomes: a check that added 1 to it would wrap to 0 and accept it.
    for (const size_t label : {size_t{3}, static_cast<size_t>(-1)}) {
      SCOPED_TRACE("label " + std::to_string(label) + " at row " + std::to_string(row));
      // Clears the faulty label of the round before, so that exactly one entry is wrong at a time.
      task.labels.zeros();
      task.labels[row] = label;
      // The run without a lender is pinned to literal text first; the lenders are then compared
      // with that run, so a message lost in both cannot pass.
      EXPECT_EQ(message(nullptr), "y: class index out of range [0, 3)");
      EXPECT_EQ(trainMessage(nullptr), "y contains a label >= numClasses");
      for (const Parallel* parallel : lenders) {
        EXPECT_EQ(message(parallel), message(nullptr));
        EXPECT_EQ(trainMessage(parallel), trainMessage(nullptr));
      }
    }
  }
  // The counterpart to the refusals above: class 2 is the highest of three and has to be accepted,
  // also in the last row of the last part.
  task.labels.zeros();
  task.labels[n - 1] = 2;
  for (const Parallel* parallel : lenders)
    EXPECT_EQ(message(parallel), "") << "the highest class is in range";
}

// The splitters' checks of their inputs (whole weights, unit weights, finite values and
// targets) and the two-class root counts run in parts; one entry that changes an answer, at
// either end or at a part's edge, must change it there too, and the root must be the same.
TEST(EngineFit, SplitterChecksInPartsAnswerAsTheOneThreadCheck) {
  const size_t n = size_t{1} << 20;
  const engine::ItemThreads two(2);
  const ReversedParts reversed;
  struct Case {
    const char* name;
    float weight;  // the one weight that differs from 1
    float value;   // the one value that differs from its neighbours' run
    float target;
  };
  // A weight of 1, a value of 5 and a target of 0.5 are the plain settings, and each later case
  // changes one of them. 33554432 is 2^25, beyond the range in which a float holds every whole
  // number.
  const Case cases[] = {
      {"all plain", 1.0f, 5.0f, 0.5f},
      {"a whole weight", 2.0f, 5.0f, 0.5f},
      {"a fractional weight", 0.5f, 5.0f, 0.5f},
      {"a weight past 2^24", 33554432.0f, 5.0f, 0.5f},
      {"a negative weight", -1.0f, 5.0f, 0.5f},
      {"a NaN weight", NAN, 5.0f, 0.5f},
      {"an infinite value", 1.0f, INFINITY, 0.5f},
      {"an infinite target", 1.0f, 5.0f, -INFINITY},
  };
  for (const Case& c : cases) {
    for (const size_t row : {size_t{0}, n / 2 - 1, n / 2, n - 1}) {
      SCOPED_TRACE(std::string(c.name) + " at row " + std::to_string(row));
      arma::Row<float> values(n);
      // Ascending runs of 1024 equal values, from 0 up to 1023.
      for (size_t p = 0; p < n; ++p)
        values[p] = static_cast<float>(p / 1024);
      arma::Row<float> weights(n, arma::fill::ones);
      arma::Row<unsigned long> labels(n);
      // 7 leaves remainder 1 on division by 3, so this picks the rows 0, 3, 6 and so on: a third
      // of the labels are 1.
      for (size_t p = 0; p < n; ++p)
        labels[p] = (p * 7) % 3 == 0 ? 1 : 0;
      arma::Mat<float> targets(1, n);
      targets.fill(0.25f);
      weights[row] = c.weight;
      // Here 5 means that the column stays as it is. Written into a row outside the run of fives,
      // it would break the ascending order.
      if (c.value != 5.0f) values[row] = c.value;
      targets[row] = c.target;
      GiniSplitter one(values, weights, labels, 2);
      const UnivariateSplitCandidate root = one.makeRoot();
      // What the root's search says: its split, none, or its error.
      const auto search = [](SquaredErrorSplitter& splitter) -> std::string {
        try {
          UnivariateSplitCandidate root = splitter.makeRoot();
          if (!splitter.findBestSplit(root, 1)) return "no split";
          return std::to_string(root.threshold) + " " + std::to_string(root.gain);
        } catch (const std::exception& e) {
          return e.what();
        }
      };
      SquaredErrorSplitter oneTarget(values, weights, targets);
      const std::string targetSplit = search(oneTarget);
      // The casts give both pointers one type, without which the type of the braced list could not
      // be deduced.
      for (const Parallel* parallel : {static_cast<const Parallel*>(&two),
                                       static_cast<const Parallel*>(&reversed)}) {
        // The lender is handed over twice: as an argument for the work done during construction,
        // and as the member for calls made afterwards, such as makeRoot.
        GiniSplitter parted(values, weights, labels, 2, parallel);
        parted.parallel = parallel;
        EXPECT_EQ(parted.countedWeights(), one.countedWeights());
        EXPECT_EQ(parted.screenable(), one.screenable());
        // Bit for bit: a NaN weight makes NaN sums.
        const auto bits = [](std::vector<double> v) {
          // A NaN is unequal to itself, so comparing the doubles would fail even for identical
          // results. Copying the bytes into integers compares the patterns, and also tells -0 from
          // +0.
          std::vector<uint64_t> out(v.size());
          std::memcpy(out.data(), v.data(), v.size() * sizeof(double));
          return out;
        };
        EXPECT_EQ(bits({parted.prefixTotal()}), bits({one.prefixTotal()}));
        const UnivariateSplitCandidate partedRoot = parted.makeRoot();
        EXPECT_EQ(bits(parted.getStats(partedRoot)), bits(one.getStats(root)));
        SquaredErrorSplitter partedTarget(values, weights, targets, parallel);
        partedTarget.parallel = parallel;
        EXPECT_EQ(search(partedTarget), targetSplit);
      }
    }
  }
}

TEST(EngineFit, ReadsAnyViewOfTheSameValues) {
  const RandomTable table(300, 2, 9);
  const engine::FitTask task = table.task(EC::Entropy, true);
  const ColumnModel strided = engine::fit({table.view(1)}, task, 1)[0];

  std::vector<float> contiguous(table.rows);
  std::vector<double> widened(table.rows);
  std::vector<float> reversed(table.rows);
  for (size_t r = 0; r < table.rows; ++r) {
    // The table is row-major with two columns, so row r of column 1 lies at r * 2 + 1: row 3 at
    // index 7. Widening it to double below is exact, so all three copies hold the same numbers.
    contiguous[r] = table.values[r * 2 + 1];
    widened[r] = contiguous[r];
    reversed[table.rows - 1 - r] = contiguous[r];
  }
  engine::ColumnView view = table.view(1);
  view.data = reinterpret_cast<const char*>(contiguous.data());
  view.stride = sizeof(float);
  EXPECT_TRUE(engine::fit({view}, task, 1)[0] == strided) << "contiguous float32";
  view.type = engine::ValueType::Float64;
  view.data = reinterpret_cast<const char*>(widened.data());
  view.stride = sizeof(double);
  EXPECT_TRUE(engine::fit({view}, task, 1)[0] == strided) << "float64";
  view.type = engine::ValueType::Float32;
  // Row 0 was stored last, so the view starts at the last element and steps back one float per
  // row. Strides count bytes and are signed.
  view.data = reinterpret_cast<const char*>(&reversed.back());
  view.stride = -static_cast<std::ptrdiff_t>(sizeof(float));
  EXPECT_TRUE(engine::fit({view}, task, 1)[0] == strided) << "negative stride";
}

TEST(EngineFit, ColumnWithoutFiniteValuesHasOneEmptyValueBin) {
  const std::vector<float> values = {NAN, INFINITY, -INFINITY, NAN};
  engine::ColumnView view;
  view.data = reinterpret_cast<const char*>(values.data());
  view.stride = sizeof(float);
  view.length = values.size();
  engine::FitTask task;
  task.criterion = EC::Gini;
  task.numClasses = 2;
  task.labels = {1, 1, 0, 1};
  const ColumnModel model = engine::fit({view}, task, 1)[0];
  EXPECT_TRUE(model.cuts.empty());
  // Bin 0 is the empty value bin and bin 1 the missing bin with all four rows. The statistics are
  // class weights per bin: nothing in bin 0, then one row of class 0 and three of class 1, hence
  // the prediction 1.
  EXPECT_EQ(model.bins.count, (std::vector<uint64_t>{0, 4}));
  EXPECT_EQ(model.bins.weight, (std::vector<double>{0, 4}));
  EXPECT_EQ(model.bins.stats, (std::vector<double>{0, 0, 1, 3}));
  EXPECT_EQ(model.bins.prediction, (std::vector<double>{0, 1}));
}

// Missing-bin predictions the core never makes: class of largest weight, weighted mean,
// weighted median; hand-derived.
TEST(EngineFit, MissingBinPredictionsFromItsOwnRows) {
  const std::vector<float> values = {1, NAN, 2, INFINITY, NAN, 3};
  engine::ColumnView view;
  view.data = reinterpret_cast<const char*>(values.data());
  view.stride = sizeof(float);
  view.length = values.size();
  engine::FitTask task;
  task.weights = {1, 1, 1, 2, 4, 1};
  task.targets = {0, 10, 0, 1, 2, 0};  // missing rows: 10 (w 1), 1 (w 2), 2 (w 4)
  task.criterion = EC::SquaredError;
  const ColumnModel mean = engine::fit({view}, task, 1)[0];
  // The weighted sum is 10 * 1 + 1 * 2 + 2 * 4 = 20 and the weight 7. The quotient passes through
  // float because the stored prediction has float precision.
  EXPECT_EQ(mean.bins.prediction.back(), static_cast<double>(static_cast<float>(20.0 / 7.0)));
  EXPECT_EQ(mean.bins.stats[mean.bins.stats.size() - 2], 20.0);
  // The weighted sum of squares: 100 * 1 + 1 * 2 + 4 * 4 = 118.
  EXPECT_EQ(mean.bins.stats.back(), 118.0);
  task.criterion = EC::AbsoluteError;
  const ColumnModel median = engine::fit({view}, task, 1)[0];
  // In ascending order the targets 1, 2, 10 weigh 2, 4, 1. Half the total is 3.5; the running
  // weight is 2 after the first and 6 after the second, so the median is 2.
  EXPECT_EQ(median.bins.prediction.back(), 2.0);
  EXPECT_EQ(median.bins.stats[median.bins.stats.size() - 2], 20.0);
}

TEST(EngineFit, TheLowestColumnOfTheWrongLengthIsNamedBeforeAnyWork) {
  const RandomTable table(100, 5, 2);
  const engine::FitTask task = table.task(EC::Gini, false);
  std::vector<engine::ColumnView> views = table.views();
  // Two columns are wrong, and by different amounts, so the message shows which was reported; with
  // two threads it must still be column 1.
  views[1].length = 99;
  views[3].length = 98;
  try {
    engine::fit(views, task, 2);
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "columns[1]: length 99 does not match len(y) = 100");
  }
}

TEST(EngineFit, TaskChecks) {
  const RandomTable table(10, 2, 1);
  struct Case {
    const char* message;
    // A plain function pointer suffices, since none of the lambdas captures anything. Each gets a
    // fresh, valid task and spoils it in place.
    void (*spoil)(engine::FitTask&);
  };
  const Case cases[] = {
      {"n_classes must be >= 2", [](engine::FitTask& t) { t.numClasses = 1; }},
      {"y: class index out of range [0, 3)", [](engine::FitTask& t) { t.labels[4] = 3; }},
      {"sample_weight: length 3 does not match len(y) = 10",
       [](engine::FitTask& t) {
         t.weights = {1, 1, 1};
       }},
      {"min_leaf_size: 3 entries for 2 columns",
       [](engine::FitTask& t) {
         t.minLeafSize = {1, 2, 3};
       }},
      {"max_hist_bins must be 0 (exact) or >= 2 (got 1)",
       [](engine::FitTask& t) { t.maxHistBins = 1; }},
      {"criterion 'absolute_error' has no histogram fit (a median is not a sum of prebin "
       "statistics); use the exact fit",
       [](engine::FitTask& t) {
         // The targets are given the table's 10 rows, so that their length cannot be what the
         // check complains about.
         t.criterion = EC::AbsoluteError;
         t.targets.zeros(10);
         t.maxHistBins = 64;
       }},
      {"constraints: 1 entries for 2 columns",
       [](engine::FitTask& t) { t.constraints.resize(1); }},
      {"event_class must be 0 or 1",
       [](engine::FitTask& t) {
         // One entry per column, so that the length is right and the event class is the fault that
         // remains.
         t.constraints.resize(2);
         t.constraints[1].eventClass = 2;
       }},
  };
  for (const Case& c : cases) {
    engine::FitTask task = table.task(EC::Gini, false);
    c.spoil(task);
    try {
      engine::fit(table.views(), task, 1);
      // Does not end the test, so the remaining cases still run after a task was wrongly accepted.
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}
