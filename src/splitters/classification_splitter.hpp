#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "splitters/screened_walk.hpp"
#include "splitters/splitter.hpp"
#include "splitters/two_class_walker.hpp"
#include "tree/univariate_split_candidate.hpp"

// Node statistics are per-class weight totals: entry k is the weight of the node's samples of
// class k. Every label must be below the number of classes; nothing here checks it.
class ClassificationSplitter : public Splitter<double, unsigned long> {
 public:
  ~ClassificationSplitter() override = default;

  UnivariateSplitCandidate makeRoot() override;
  unsigned long predict(const UnivariateSplitCandidate& c) override;
  unsigned long leafOutputs(const UnivariateSplitCandidate& c, Stats& out) override;
  void copyStats(const UnivariateSplitCandidate& c, Stats& out) override {
    size_t size = 0;
    const double* stats = storedStats(c, size);
    out.assign(stats, stats + size);
  }

  void moveSample(Stats& from, Stats& to, size_t p) override {
    const size_t k = labels->at(p);
    const double w = weights->at(p);
    to[k] += w;
    from[k] -= w;
  }

  // moveSample for the boundary walk, on pointers taken once per node. The side vectors are
  // updated in place, so there is nothing to sync.
  struct ClassMover {
    const unsigned long* label;
    const float* weight;
    double* from;
    double* to;
    void operator()(size_t p) {
      const size_t k = label[p];
      const double w = weight[p];
      to[k] += w;
      from[k] -= w;
    }
    void sync() {}
  };
  template <typename Self>
  static ClassMover sampleMover(Self& self, Stats& from, Stats& to) {
    return {self.labels->memptr(), self.weights->memptr(), from.data(), to.data()};
  }

  // The screened walk of a two-class node (see two_class_walker.hpp); Score is the criterion.
  template <typename Score>
  bool walkTwoClasses(UnivariateSplitCandidate& c, size_t minLeafSize) {
    if (countedWeights()) {
      CountedTwoClassWalker<Score> walker{labels->memptr(), weights->memptr()};
      return walkScreened(*this, c, minLeafSize, walker);
    }
    TwoClassWalker<Score> walker{labels->memptr(), weights->memptr()};
    return walkScreened(*this, c, minLeafSize, walker);
  }

  const arma::Row<unsigned long>* labels;

 protected:
  // The weights are checked on the threads parallel lends, if any; findBestSplit's walks use
  // the ones Splitter::parallel holds then.
  ClassificationSplitter(arma::Row<float>& values, arma::Row<float>& weights,
                         arma::Row<unsigned long>& labels, size_t numClasses,
                         const Parallel* parallel = nullptr);

  // The class of largest weight, the lowest of equals.
  static unsigned long heaviest(const double* stats, size_t size);

  // Sum in index order: the total is part of every score and must round the same way each time.
  static double totalWeight(const Stats& stats) {
    double total = 0.0;
    for (const double w : stats)
      total += w;
    return total;
  }
};
