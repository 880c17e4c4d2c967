#pragma once

#include <limits>

// Reading the cuts of an optimal partition back, group by group: the first candidate whose
// total lies within the budget; should rounding push every total just past it, the candidate
// of least total.
class BudgetChoice {
 public:
  explicit BudgetChoice(double budget) : budget_(budget) {}

  // Offers the group ending at j, entered in `phase`; true once one lies within the budget,
  // when the search stops.
  bool offer(int j, int phase, double total) {
    if (total <= budget_) {
      chosen_ = j;
      phase_ = phase;
      return true;
    }
    if (total < least_) {
      least_ = total;
      chosen_ = j;
      phase_ = phase;
    }
    return false;
  }
  int chosen() const { return chosen_; }
  int phase() const { return phase_; }

 private:
  double budget_;
  double least_ = std::numeric_limits<double>::infinity();
  int chosen_ = -1;
  int phase_ = 0;
};
