/*
 * Decides whether two adjacent groups of prebins differ enough to stay separate, by rate
 * difference, by p-value or by both. The constructor sums each contiguous range once, so asking
 * about a pair takes a few lookups and the tests in force, however long the groups are. Answers
 * are cached on first use when the table is small enough and computed afresh otherwise.
 */
#include "engine/grouping/pair_rule.hpp"

#include <cmath>

#include "engine/grouping/significance.hpp"

PairRule::PairRule(const PrebinStats& stats, const GroupingConstraints& constraints, bool pValue,
                   bool rateDiff)
    : binary(stats.binary()), tri(stats.size()) {
  if (pValue && constraints.maxPValue) maxPValue = *constraints.maxPValue;
  if (rateDiff && constraints.minEventRateDiff) minRateDiff = *constraints.minEventRateDiff;
  // With no rule in force the tables stay empty; decide() then skips both tests and reads none of
  // them.
  if (!active()) return;
  k = stats.size();
  constexpr size_t kMostAnswers = size_t{1} << 25;
  // One byte per group and follower's end, at most 2^25 bytes: 406 prebins still fit, 407 do not.
  if (tri.size() * static_cast<size_t>(k) <= kMostAnswers) answers.assign(tri.size() * k, -1);
  weight.resize(tri.size());
  first.resize(tri.size());
  second.resize(tri.size(), 0.0);
  for (int i = 0; i < k; ++i) {
    double w = 0.0, a = 0.0, b = 0.0;
    for (int j = i; j < k; ++j) {
      if (binary) {
        a += stats.events[j];
        w += stats.events[j] + stats.nonevents[j];
      } else {
        w += stats.weight[j];
        a += stats.sumWy[j];
        if (!stats.sumWyy.empty()) b += stats.sumWyy[j];
      }
      const size_t at = tri.index(i, j);
      weight[at] = w;
      first[at] = a;
      second[at] = b;
    }
  }
}

bool PairRule::allows(int firstPrebin, int last, int nextLast) const {
  if (answers.empty()) return decide(firstPrebin, last, nextLast);
  std::int8_t& answer = answers[tri.index(firstPrebin, last) * k + nextLast];
  if (answer < 0) answer = decide(firstPrebin, last, nextLast) ? 1 : 0;
  return answer == 1;
}

bool PairRule::decide(int firstPrebin, int last, int nextLast) const {
  const size_t g = tri.index(firstPrebin, last);
  const size_t h = tri.index(last + 1, nextLast);
  if (minRateDiff >= 0.0) {
    // A weightless group has no rate to differ by.
    const double diff = std::fabs(first[g] / weight[g] - first[h] / weight[h]);
    // 0 / 0 makes diff NaN, and the negated comparison rejects it where diff < minRateDiff would
    // let it pass.
    if (!(diff >= minRateDiff)) return false;
  }
  if (maxPValue >= 0.0) {
    const double p = binary ? twoProportionPValue(first[g], weight[g], first[h], weight[h])
                            : welchPValue(weight[g], first[g], second[g], weight[h], first[h],
                                          second[h]);
    if (!(p <= maxPValue)) return false;
  }
  return true;
}
