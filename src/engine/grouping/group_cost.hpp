#pragma once

// The loss of contiguous groups of prebins: what the grouping minimises, added
// up group by group. One call fills the losses of every group that starts at
// a given prebin, so a table of all groups costs one virtual call per prebin.
class GroupCost {
 public:
  virtual ~GroupCost() = default;

  // Number of prebins.
  virtual int size() const = 0;
  // losses[j - first] = loss of the group of prebins first..j, j = first..size()-1.
  virtual void lossesFrom(int first, double* losses) const = 0;
  // The reported objective of a total loss: a maximised objective is a negated loss.
  virtual double objective(double loss) const { return loss; }
  // Least magnitude the tie tolerance is relative to. Impurities scale with the
  // weights and have none; a dimensionless objective sets one so that a column
  // without signal, whose partitions differ by rounding alone, ties throughout.
  virtual double scaleFloor() const { return 0.0; }
  // The value a trend follows for every group that starts at `first`, when it is not the
  // group's mean: values[j - first] for the group first..j, NaN for a weightless group.
  // Returns false when the mean (or event rate) is what the groups predict.
  virtual bool trendValuesFrom(int /*first*/, double* /*values*/) const { return false; }
};
