#pragma once

#include <vector>

#include "engine/grouping/group_cost.hpp"

// Binary target: the loss of a group is minus its information value, so the
// grouping maximises the column's IV.
class InformationValueCost final : public GroupCost {
 public:
  InformationValueCost(std::vector<double> events, std::vector<double> nonevents);
  // Shares taken of the column's totals, which also count rows outside the prebins (missing
  // values, special codes): the IV maximised is then the column's, as its table shows it.
  InformationValueCost(std::vector<double> events, std::vector<double> nonevents,
                       double columnEvents, double columnNonevents);

  int size() const override { return static_cast<int>(events.size()); }
  void lossesFrom(int first, double* losses) const override;
  double objective(double loss) const override { return -loss; }
  // IV has no unit: 1 is a strong column.
  double scaleFloor() const override { return 1.0; }

 private:
  std::vector<double> events;
  std::vector<double> nonevents;
  double totalEvents = 0.0;
  double totalNonevents = 0.0;
};
