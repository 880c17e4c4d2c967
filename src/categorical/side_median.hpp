#pragma once

#include <cmath>
#include <cstddef>

// Criterion::absoluteError of one side, fed the side's targets one at a time in
// ascending order (ties in list order) instead of sorting a list of its own. The
// steps are those of the sorting computation, term for term, so the error comes
// out bit for bit the same: the median is the first pair whose cumulative weight
// passes half the side's weight, every sum runs over the pairs in that order, and
// a side that never passes half (rounding) falls back to its last pair. Weights
// must be neither negative nor NaN; the caller sends such nodes to the lists.
class SideMedian {
 public:
  // total: the side's weight summed in list order, as the sorting computation sums it.
  void start(double total) {
    *this = SideMedian{};
    half_ = total * 0.5;
  }

  void add(double y, double w) {
    if (!found_) {
      if (before_ + w > half_) {
        found_ = true;
        sumWyBefore_ = sumWy_;
        median_ = y;
        // The weight below splits exactly in half: the midpoint with the pair before.
        if (seen_ > 0 && std::fabs(before_ - half_) <= 1e-12) median_ = (last_ + y) * 0.5;
      } else {
        before_ += w;
        secondLast_ = last_;
        last_ = y;
        lastWeight_ = w;
      }
    }
    sumWy_ += y * w;
    ++seen_;
  }

  // Mean absolute error around the median; total as given to start.
  double meanAbsError(double total) const {
    double median = median_;
    double before = before_;
    double sumWyBefore = sumWyBefore_;
    if (!found_) {
      before = total - lastWeight_;
      sumWyBefore = sumWy_ - last_ * lastWeight_;
      median = last_;
      if (seen_ > 1 && std::fabs(before - half_) <= 1e-12) median = (secondLast_ + last_) * 0.5;
    }
    return ((sumWy_ - sumWyBefore) - (total - before) * median + (before * median - sumWyBefore)) /
           total;
  }

 private:
  double half_ = 0.0;
  double sumWy_ = 0.0;
  double before_ = 0.0;       // weight of the pairs before the median
  double sumWyBefore_ = 0.0;  // their weight * value, once the median is found
  double median_ = 0.0;
  // Until the median is found: the last two values met and the last weight.
  double last_ = 0.0;
  double secondLast_ = 0.0;
  double lastWeight_ = 0.0;
  size_t seen_ = 0;
  bool found_ = false;
};
