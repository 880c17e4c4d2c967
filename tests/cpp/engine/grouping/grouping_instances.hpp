/*
 * Generates small random grouping problems and prices any group in a second, direct way, so that a
 * cost class can be compared with it. randomInstance fills the prebin statistics, keeps the class
 * weights or rows they came from, and builds the cost object from the same numbers. directLoss and
 * trendValue then go back to those kept inputs, or to the counts for information value, and sum
 * over an inclusive range of prebins. Which members are filled depends on the objective.
 */
#pragma once

// Random prebins with their statistics for every objective, and each group's
// loss computed directly from the rows or counts, independently of the cost
// classes under test.

#include <armadillo>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine/grouping/absolute_error_cost.hpp"
#include "engine/grouping/class_impurity_cost.hpp"
#include "engine/grouping/information_value.hpp"
#include "engine/grouping/information_value_cost.hpp"
#include "engine/grouping/squared_error_cost.hpp"
#include "splitters/criterion.hpp"
#include "wavelet/wavelet_tree_mae.hpp"

enum class Objective { InformationValue, Gini, Entropy, SquaredError, AbsoluteError };

struct GroupingInstance {
  Objective objective = Objective::InformationValue;
  PrebinStats stats;
  std::vector<std::vector<double>> classWeights;  // classification: per prebin
  std::vector<std::vector<float>> y;              // regression: rows per prebin
  std::vector<std::vector<float>> w;
  // Declared before cost, and so destroyed after it, because the absolute error cost is built on
  // this tree.
  std::unique_ptr<WaveletTreeMAE> tree;
  std::unique_ptr<GroupCost> cost;

  // False for InformationValue as well, which fills events and nonevents but no class weights.
  bool classification() const { return !classWeights.empty(); }
  double scaleFloor() const { return objective == Objective::InformationValue ? 1.0 : 0.0; }

  // Absolute error: a group's trend follows its float32 median, found by sorting its rows.
  std::function<double(int, int)> trendValue() const {
    if (objective != Objective::AbsoluteError) return nullptr;
    // The function captures this, so the instance must stay alive and in place while it is used.
    return [this](int first, int last) {
      std::vector<float> ys, ws;
      for (int i = first; i <= last; ++i) {
        ys.insert(ys.end(), y[i].begin(), y[i].end());
        ws.insert(ws.end(), w[i].begin(), w[i].end());
      }
      const AbsoluteErrorResult r = Criterion::absoluteError(ys, ws);
      // NaN for a weightless group makes the trend check reject it.
      return r.totalWeight > 0 ? static_cast<double>(static_cast<float>(r.median))
                               : std::numeric_limits<double>::quiet_NaN();
    };
  }

  double directLoss(int first, int last) const {
    if (objective == Objective::InformationValue) {
      double e = 0.0, n = 0.0, totalE = 0.0, totalN = 0.0;
      for (int i = 0; i < stats.size(); ++i) {
        totalE += stats.events[i];
        totalN += stats.nonevents[i];
        if (i >= first && i <= last) {
          e += stats.events[i];
          n += stats.nonevents[i];
        }
      }
      // Negated because the grouping minimises, while a higher information value is better. The
      // totals run over all prebins, not just the group's.
      return -binInformationValue(e, n, totalE, totalN);
    }
    if (classification()) {
      std::vector<double> counts(classWeights[0].size(), 0.0);
      double total = 0.0;
      for (int i = first; i <= last; ++i) {
        for (size_t c = 0; c < counts.size(); ++c) {
          counts[c] += classWeights[i][c];
        }
      }
      for (const double c : counts) {
        total += c;
      }
      // Impurity is per unit of weight; multiplying by the total makes the losses of separate
      // groups add up.
      return total * (objective == Objective::Gini ? Criterion::gini(counts, total)
                                                   : Criterion::entropy(counts, total));
    }
    std::vector<float> ys, ws;
    for (int i = first; i <= last; ++i) {
      ys.insert(ys.end(), y[i].begin(), y[i].end());
      ws.insert(ws.end(), w[i].begin(), w[i].end());
    }
    if (objective == Objective::AbsoluteError) {
      const AbsoluteErrorResult r = Criterion::absoluteError(ys, ws);
      // Turns the mean back into a sum, for the same reason.
      return r.meanAbsError * r.totalWeight;
    }
    // Two passes around the mean: another evaluation order than the cost's.
    double sw = 0.0, swy = 0.0;
    for (size_t j = 0; j < ys.size(); ++j) {
      sw += ws[j];
      swy += double(ws[j]) * ys[j];
    }
    const double mean = swy / sw;
    double loss = 0.0;
    for (size_t j = 0; j < ys.size(); ++j) {
      loss += ws[j] * (ys[j] - mean) * (ys[j] - mean);
    }
    return loss;
  }
};

// k prebins of small integer counts (many equal rates) or real weights.
inline GroupingInstance randomInstance(Objective objective, int k, std::mt19937_64& rng) {
  GroupingInstance inst;
  inst.objective = objective;
  std::uniform_int_distribution<int> count(0, 4);
  std::uniform_real_distribution<double> unit(0.5, 2.0);
  const bool realWeights = rng() % 2 == 0;
  // Draws a new weight at each call, or returns 1 throughout the instance, so that equal rates and
  // tied losses stay common.
  auto factor = [&] { return realWeights ? unit(rng) : 1.0; };
  PrebinStats& s = inst.stats;
  if (objective == Objective::InformationValue) {
    for (int i = 0; i < k; ++i) {
      int e = count(rng), n = count(rng);
      // Gives each prebin at least one row.
      if (e + n == 0) n = 1;
      const double f = rng() % 30 == 0 ? 0.0 : factor();  // now and then a weightless prebin
      // Rows stay unweighted: e = 3, n = 1 and f = 1.5 give 4 rows, 4.5 events, 1.5 nonevents and
      // a weight of 6. With f = 0 the rows still count.
      s.rows.push_back(e + n);
      s.events.push_back(e * f);
      s.nonevents.push_back(n * f);
      s.weight.push_back(e * f + n * f);
    }
    inst.cost = std::make_unique<InformationValueCost>(s.events, s.nonevents);
  } else if (objective == Objective::Gini || objective == Objective::Entropy) {
    std::vector<double> flat;
    for (int i = 0; i < k; ++i) {
      std::vector<double> cw(3);
      int rows = 0;
      for (double& c : cw) {
        const int n = count(rng);
        rows += n;
        c = n * factor();
      }
      // Three zero draws would leave the prebin empty, so it gets one row of class 0 with weight
      // 1.
      if (rows == 0) {
        cw[0] = 1.0;
        rows = 1;
      }
      s.rows.push_back(rows);
      s.weight.push_back(cw[0] + cw[1] + cw[2]);
      flat.insert(flat.end(), cw.begin(), cw.end());
      inst.classWeights.push_back(cw);
    }
    inst.cost = std::make_unique<ClassImpurityCost>(
        flat, 3, objective == Objective::Gini ? ClassImpurity::Gini : ClassImpurity::Entropy);
  } else {
    std::vector<float> ally, allw;
    std::vector<double> sw, swy, swyy;
    // Row offsets of the prebins, k + 1 in all: prebins of 2, 3 and 1 rows give {0, 2, 5, 6}.
    std::vector<int> starts{0};
    const bool integerTargets = rng() % 2 == 0;
    for (int i = 0; i < k; ++i) {
      const int rows = 1 + static_cast<int>(rng() % 4);
      std::vector<float> ys, ws;
      double a = 0.0, b = 0.0, c = 0.0;
      for (int r = 0; r < rows; ++r) {
        // Integer targets from 0 to 4 produce many ties; the others lie between 5 and 20.
        const float yv = integerTargets ? float(count(rng)) : float(unit(rng) * 10.0);
        // At least 0.5, so no group of rows is weightless and the mean in directLoss never divides
        // by zero.
        const float wv = float(factor());
        ys.push_back(yv);
        ws.push_back(wv);
        a += wv;
        b += double(wv) * yv;
        c += double(wv) * yv * yv;
      }
      // Rows are appended in prebin order, which is what lets the offsets in starts mark out each
      // prebin's rows.
      ally.insert(ally.end(), ys.begin(), ys.end());
      allw.insert(allw.end(), ws.begin(), ws.end());
      starts.push_back(static_cast<int>(ally.size()));
      inst.y.push_back(ys);
      inst.w.push_back(ws);
      s.rows.push_back(rows);
      sw.push_back(a);
      swy.push_back(b);
      swyy.push_back(c);
    }
    s.weight = sw;
    s.sumWy = swy;
    s.sumWyy = swyy;
    if (objective == Objective::SquaredError) {
      inst.cost = std::make_unique<SquaredErrorCost>(sw, swy, swyy);
    } else {
      inst.tree = std::make_unique<WaveletTreeMAE>(arma::Row<float>(ally), arma::Row<float>(allw));
      inst.cost = std::make_unique<AbsoluteErrorCost>(*inst.tree, starts);
    }
  }
  return inst;
}
