#pragma once

#include <algorithm>
#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "core/fresh_pages.hpp"
#include "core/inner_discretizer_base.hpp"
#include "core/parallel.hpp"
#include "core/univariate_thresholds.hpp"
#include "splitters/splitter.hpp"
#include "tree/tree_builder.hpp"
#include "tree/univariate_split_candidate.hpp"
#include "univariate/missing_values.hpp"
#include "univariate/threshold_table.hpp"
#include "univariate/univariate_leaf.hpp"

// Growth limits of one training call, handed unchanged to the tree builder.
struct GrowthLimits {
  size_t minLeafSize;
  double minGainSplit;
  size_t maxDepth;
  size_t maxLeafNodes;
};

// A tree on one feature. Its leaves, in ascending value order, become bins 0..L-1 with
// ascending inclusive upper edges; bin L holds the samples whose value is missing.
template <typename R, typename T>
class UnivariateDiscretizer : public virtual InnerDiscretizerBase<R>, public UnivariateThresholds {
 public:
  using LeafKey = std::tuple<size_t, size_t>;
  using Leaf = UnivariateLeaf;

  ~UnivariateDiscretizer() override = default;

  // Published with the class, in this slot of its virtual table, though nothing in the system
  // calls it.
  virtual const std::vector<double>& getThresholds() const { return thresholds; }
  size_t getNumLeaves() const override { return this->numLeaves; }

  void transform(const arma::Mat<float>& X, arma::Row<size_t>& out) const override {
    this->ensureTrained();
    if (featureIndex >= X.n_rows) {
      throw std::invalid_argument("Trained feature must be an index < X.n_rows");
    }
    // Every bin is written below: no zero fill first.
    out.set_size(X.n_cols);
    const size_t missingBin = missingValueBin();
    const size_t n = X.n_cols;
    const size_t stride = X.n_rows;
    const float* value = n == 0 ? nullptr : X.memptr() + featureIndex;
    size_t* bin = out.memptr();
    if (n >= kTableFrom) {
      const ThresholdTable table(thresholds);
      for (size_t i = 0; i < n; ++i) {
        const float x = value[i * stride];
        // Counted for a missing value too and then masked away: a branch on scattered missing
        // values is mispredicted often enough to cost 15% of the pass, and a plain select lets
        // the compiler move the count back under such a branch.
        const size_t found = table.countBelow(x);
        const size_t missing = size_t{0} - static_cast<size_t>(missing_values::isMissing(x));
        bin[i] = (found & ~missing) | (missingBin & missing);
      }
      return;
    }
    // Blocks of independent searches, so that the loads of one overlap those of the others.
    constexpr size_t kBlock = 8;
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
      double x[kBlock];
      for (size_t k = 0; k < kBlock; ++k)
        x[k] = value[(i + k) * stride];
      size_t found[kBlock];
      countThresholdsBelow<kBlock>(x, found);
      for (size_t k = 0; k < kBlock; ++k)
        bin[i + k] = missing_values::isMissing(static_cast<float>(x[k])) ? missingBin : found[k];
    }
    for (; i < n; ++i)
      bin[i] = binOf(value[i * stride], missingBin);
  }

  size_t routeToBin(const std::vector<float>& featureValues) const override {
    this->ensureTrained();
    if (featureValues.empty()) throw std::runtime_error("featureValues is empty");
    return binOf(featureValues[0], missingValueBin());
  }

  const std::vector<T>& getBinPredictions() const {
    this->ensureTrained();
    return binPredictions;
  }

  void buildTree(Splitter<R, T>& splitter, size_t minLeafSize, double minGainSplit, size_t maxDepth,
                 size_t maxLeafNodes) {
    leaves.clear();
    TreeBuilder<UnivariateSplitCandidate> builder(minLeafSize, minGainSplit, maxDepth,
                                                  maxLeafNodes);
    splitter.parallel = parallel;
    UnivariateSplitCandidate root = splitter.makeRoot();
    const size_t expected = leafBound(splitter, root.count, minLeafSize, maxDepth, maxLeafNodes);
    splitter.reserveNodes(expected);
    // The leaves as they were made, and for each position the leaf starting there: leaves are
    // disjoint ranges. A split's left child starts where its parent did and takes its place.
    // The slots are read only where a leaf was made.
    std::vector<Leaf> made;
    made.reserve(expected);
    made.push_back(Leaf::of(root));
    std::unique_ptr<size_t[]> madeAt(new size_t[root.end + 1]);
    madeAt[root.start] = 0;
    builder.buildTree(
        root,
        [&splitter](UnivariateSplitCandidate& c, size_t leafSize) {
          return splitter.findBestSplit(c, leafSize);
        },
        [&splitter](UnivariateSplitCandidate& c) { return splitter.makeChildPair(c); },
        [&made, &madeAt](UnivariateSplitCandidate& parent, auto& children) {
          for (const UnivariateSplitCandidate& child : children) {
            if (child.start == parent.start) {
              made[madeAt[child.start]] = Leaf::of(child);
            } else {
              madeAt[child.start] = made.size();
              made.push_back(Leaf::of(child));
            }
          }
        });
    leaves.reserve(made.size());
    for (size_t p = root.start; p <= root.end;) {
      const Leaf& leaf = made[madeAt[p]];
      leaves.emplace_back(LeafKey(leaf.start, leaf.end), leaf);
      p = leaf.end + 1;
    }
    treeStatus = 1;
    this->numLeaves = leaves.size();
  }

  // No tree has more leaves than runs of values, samples per minimum leaf, allowed leaves or
  // nodes at the depth limit. Reserving for that many (up to a cap, past which the arrays grow
  // as usual) spares the growing tree the copies of doubling arrays.
  static size_t leafBound(const Splitter<R, T>& splitter, size_t count, size_t minLeafSize,
                          size_t maxDepth, size_t maxLeafNodes) {
    constexpr size_t kCap = size_t{1} << 20;
    // Below this the arrays' regrowth costs less than counting the runs, a pass over the values.
    constexpr size_t kCountRunsFrom = 4096;
    size_t bound = kCap;
    if (minLeafSize > 1) bound = std::min(bound, count / minLeafSize + 1);
    if (maxLeafNodes != 0) bound = std::min(bound, maxLeafNodes);
    if (maxDepth != 0 && maxDepth < 20) bound = std::min(bound, size_t{1} << maxDepth);
    if (bound >= kCountRunsFrom) bound = std::min(bound, splitter.valueRuns());
    return std::max<size_t>(bound, 1);
  }

  void processLeaves(arma::Col<unsigned long long> order, Splitter<R, T>& splitter) {
    if (treeStatus != 1) throw std::runtime_error("tree must be fit before leaves are processed");
    this->binSampleIndices.clear();
    binPredictions.clear();
    thresholds.clear();
    this->binStats.clear();
    this->binSampleCounts.clear();
    this->binWeights.clear();
    // One more bin for the missing values.
    const size_t bins = leaves.size() + 1;
    this->binSampleIndices.reserve(bins);
    binPredictions.reserve(bins);
    thresholds.reserve(bins);
    this->binStats.reserve(bins);
    this->binSampleCounts.reserve(bins);
    this->binWeights.reserve(bins);
    for (const auto& entry : leaves) {
      const UnivariateSplitCandidate leaf = entry.second.candidate();
      this->binSampleIndices.push_back(samplesOf(leaf, order));
      binPredictions.push_back(splitter.leafOutputs(leaf, this->binStats.emplace_back()));
      this->binSampleCounts.push_back(leaf.count);
      this->binWeights.push_back(leaf.weight);
      thresholds.push_back(leaf.upperBound);
    }
    treeStatus = 2;
    appendNanRoutingBin();
    this->fitStatus = 1;
  }

  void appendNanRoutingBin() {
    this->binSampleIndices.push_back(nanSampleIndices);
    this->binStats.push_back(nanStats);
    this->binSampleCounts.push_back(nanCount);
    this->binWeights.push_back(nanWeight);
  }

  // Threads lent to TrainColumn (the engine's, for a column the others leave them idle to);
  // null: one thread. The results do not depend on it.
  const Parallel* parallel = nullptr;

  int32_t treeStatus = 0;
  size_t featureIndex = 0;
  std::vector<T> binPredictions;
  std::vector<double> thresholds;
  // The leaves in ascending value order.
  std::vector<std::pair<LeafKey, Leaf>> leaves;
  std::vector<double> nanStats;
  size_t nanCount = 0;
  double nanWeight = 0.0;
  std::vector<size_t> nanSampleIndices;

 protected:
  // The chosen feature of one training call: its finite samples sorted by value and its missing
  // ones.
  struct SortedFeature {
    size_t featureIndex = 0;
    missing_values::SortedValues samples;
  };

  // The argument checks common to both kinds of training; they run before any state changes.
  // Returns the chosen feature.
  static size_t checkTrainingArguments(const arma::Mat<float>& X,
                                       const arma::Col<unsigned long long>& features,
                                       size_t yLength, const arma::Row<float>& sampleWeights) {
    if (yLength != X.n_cols) throw std::invalid_argument("y length must equal X.n_cols");
    const unsigned long long feature = features(0);
    if (feature >= X.n_rows) throw std::invalid_argument("features(0) must be < X.n_rows");
    if (!sampleWeights.is_empty() && sampleWeights.n_elem < X.n_cols) {
      throw std::invalid_argument("sample_weights index out of range for training sample order");
    }
    return static_cast<size_t>(feature);
  }

  // Sorts straight from X: the row is never copied.
  static SortedFeature sortFeature(const arma::Mat<float>& X, size_t featureIndex) {
    const float* first = X.n_elem == 0 ? nullptr : X.memptr() + featureIndex;
    return sortColumn(first, X.n_cols, X.n_rows, featureIndex);
  }

  // Sorts the count values first[0], first[stride], ... read in place, as feature featureIndex.
  static SortedFeature sortColumn(const float* first, size_t count, size_t stride,
                                  size_t featureIndex, const Parallel* parallel = nullptr) {
    SortedFeature sorted;
    sorted.featureIndex = featureIndex;
    sorted.samples = missing_values::sortFinite(first, count, stride, parallel);
    return sorted;
  }

  // What checkTrainingArguments checks, for one column of yLength values read in place.
  static void checkColumnArguments(size_t yLength, const arma::Row<float>& sampleWeights) {
    if (!sampleWeights.is_empty() && sampleWeights.n_elem < yLength) {
      throw std::invalid_argument("sample_weights index out of range for training sample order");
    }
  }

  // Calls visit(sampleIndex, weight) for every sample with a missing value, in column order.
  template <typename Visit>
  static void forEachMissingSample(const SortedFeature& sorted,
                                   const arma::Row<float>& sampleWeights, Visit visit) {
    const bool weighted = !sampleWeights.is_empty();
    for (const size_t sample : sorted.samples.missing) {
      visit(sample, weighted ? static_cast<double>(sampleWeights[sample]) : 1.0);
    }
  }

  // Runs fit on a cleared model. If it throws, the previous model comes back untouched, so a
  // failed training never leaves a half-replaced model behind.
  template <typename Fit>
  void replaceModel(Fit fit) {
    Model previous;
    swapModel(previous);
    try {
      fit();
    } catch (...) {
      swapModel(previous);
      throw;
    }
  }

  void recordMissingSamples(size_t feature, std::vector<double> stats, double weight,
                            std::vector<size_t> indices) {
    featureIndex = feature;
    nanStats = std::move(stats);
    nanCount = indices.size();
    nanWeight = weight;
    nanSampleIndices = std::move(indices);
  }

  // searchOnly are the per-sample arrays the splitter borrowed for the search. Once the tree is
  // grown the splitter answers predict and getStats from what it owns, so they are released
  // before the bins are written: the peak memory of training is the search's, not the search's
  // plus the bins'. The order is handed on, not copied.
  template <typename... Arrays>
  void growAndProcess(Splitter<R, T>& splitter, arma::Col<unsigned long long>&& finiteOrder,
                      const GrowthLimits& limits, Arrays&... searchOnly) {
    buildTree(splitter, limits.minLeafSize, limits.minGainSplit, limits.maxDepth,
              limits.maxLeafNodes);
    (searchOnly.reset(), ...);
    processLeaves(std::move(finiteOrder), splitter);
  }

 private:
  // Everything a training replaces, held aside while a new model is being trained.
  struct Model {
    int32_t fitStatus = 0;
    std::vector<std::vector<size_t>> binSampleIndices;
    std::vector<size_t> binSampleCounts;
    std::vector<R> binWeights;
    std::vector<std::vector<R>> binStats;
    size_t numLeaves = 0;
    int32_t treeStatus = 0;
    size_t featureIndex = 0;
    std::vector<T> binPredictions;
    std::vector<double> thresholds;
    std::vector<std::pair<LeafKey, Leaf>> leaves;
    std::vector<double> nanStats;
    size_t nanCount = 0;
    double nanWeight = 0.0;
    std::vector<size_t> nanSampleIndices;
  };

  void swapModel(Model& other) {
    using std::swap;
    swap(this->fitStatus, other.fitStatus);
    swap(this->binSampleIndices, other.binSampleIndices);
    swap(this->binSampleCounts, other.binSampleCounts);
    swap(this->binWeights, other.binWeights);
    swap(this->binStats, other.binStats);
    swap(this->numLeaves, other.numLeaves);
    swap(treeStatus, other.treeStatus);
    swap(featureIndex, other.featureIndex);
    swap(binPredictions, other.binPredictions);
    swap(thresholds, other.thresholds);
    swap(leaves, other.leaves);
    swap(nanStats, other.nanStats);
    swap(nanCount, other.nanCount);
    swap(nanWeight, other.nanWeight);
    swap(nanSampleIndices, other.nanSampleIndices);
  }

  // Inputs from this length on are binned through a ThresholdTable, whose build then costs
  // little per value.
  static constexpr size_t kTableFrom = size_t{1} << 15;

  static std::vector<size_t> samplesOf(const UnivariateSplitCandidate& leaf,
                                       const arma::Col<unsigned long long>& order) {
    // Checked access: a range beyond the order reports the library's index error.
    const unsigned long long* last = &order(leaf.end);
    std::vector<size_t> samples;
    reserveFresh(samples, leaf.end + 1 - leaf.start);
    samples.assign(order.memptr() + leaf.start, last + 1);
    return samples;
  }

  size_t missingValueBin() const {
    this->ensureTrained();
    return this->binStats.size() - 1;
  }

  // Bin of one value: the number of thresholds strictly below it, or the missing-value bin.
  size_t binOf(float value, size_t missingBin) const {
    if (missing_values::isMissing(value)) return missingBin;
    const double x = value;
    size_t found;
    countThresholdsBelow<1>(&x, &found);
    return found;
  }

  // For each of the `Count` values, how many thresholds are strictly below it: a lower-bound
  // search without branches (the halving steps depend on the number of thresholds only), so
  // the searches of a block run side by side. A NaN counts none.
  template <size_t Count>
  void countThresholdsBelow(const double* x, size_t* found) const {
    const double* first = thresholds.data();
    const size_t size = thresholds.size();
    if (size == 0) {
      for (size_t k = 0; k < Count; ++k)
        found[k] = 0;
      return;
    }
    const double* base[Count];
    for (size_t k = 0; k < Count; ++k)
      base[k] = first;
    for (size_t length = size; length > 1;) {
      const size_t half = length / 2;
      for (size_t k = 0; k < Count; ++k)
        base[k] = base[k][half - 1] < x[k] ? base[k] + half : base[k];
      length -= half;
    }
    for (size_t k = 0; k < Count; ++k)
      found[k] = static_cast<size_t>(base[k] - first) + (*base[k] < x[k] ? 1 : 0);
  }
};
