#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "splitters/splitter.hpp"
#include "tree/univariate_split_candidate.hpp"

// Node statistics are per-class weight totals: entry k is the weight of the node's samples of
// class k. Every label must be below the number of classes; nothing here checks it.
class ClassificationSplitter : public Splitter<double, unsigned long> {
 public:
  ~ClassificationSplitter() override = default;

  UnivariateSplitCandidate makeRoot() override;
  unsigned long predict(const UnivariateSplitCandidate& c) override;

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

  // The walk of a two-class node, the four class sums in registers. A sample's weight goes to
  // its class and +0.0 to the other: adding +0.0 leaves a left sum as it is (starting at +0.0,
  // it can never be -0.0) and subtracting it leaves any right sum as it is. Score is the
  // criterion: scores(left0, left1, right0, right1, lw, rw) and beaten(same..., best).
  template <typename Score>
  struct TwoClassWalker {
    const unsigned long* label;
    const float* weight;
    double l0 = 0, l1 = 0, r0 = 0, r1 = 0;
    double kept0 = 0, kept1 = 0, kept2 = 0, kept3 = 0;

    void start(const Stats& left, const Stats& right) {
      l0 = left[0];
      l1 = left[1];
      r0 = right[0];
      r1 = right[1];
    }
    void move(size_t p) {
      uint64_t bits;
      const double w = weight[p];
      std::memcpy(&bits, &w, sizeof bits);
      const uint64_t toOne = uint64_t{0} - static_cast<uint64_t>(label[p] != 0);
      const uint64_t bits0 = bits & ~toOne;
      const uint64_t bits1 = bits & toOne;
      double w0, w1;
      std::memcpy(&w0, &bits0, sizeof w0);
      std::memcpy(&w1, &bits1, sizeof w1);
      l0 += w0;
      r0 -= w0;
      l1 += w1;
      r1 -= w1;
    }
    std::pair<double, double> scores(double lw, double rw) const {
      return Score::scores(l0, l1, r0, r1, lw, rw);
    }
    bool beaten(double lw, double rw, double best) const {
      return Score::beaten(l0, l1, r0, r1, lw, rw, best);
    }
    void keep() {
      kept0 = l0;
      kept1 = l1;
      kept2 = r0;
      kept3 = r1;
    }
    void kept(double* left, double* right) const {
      left[0] = kept0;
      left[1] = kept1;
      right[0] = kept2;
      right[1] = kept3;
    }
  };

  template <typename Score>
  bool walkTwoClasses(UnivariateSplitCandidate& c, size_t minLeafSize) {
    TwoClassWalker<Score> walker{labels->memptr(), weights->memptr()};
    return walkScreened(c, minLeafSize, walker);
  }

  const arma::Row<unsigned long>* labels;

 protected:
  ClassificationSplitter(arma::Row<float>& values, arma::Row<float>& weights,
                         arma::Row<unsigned long>& labels, size_t numClasses);

  // Sum in index order: the total is part of every score and must round the same way each time.
  static double totalWeight(const Stats& stats) {
    double total = 0.0;
    for (const double w : stats)
      total += w;
    return total;
  }
};
