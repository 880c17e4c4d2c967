/*
 * Turns the user's constraints into the table of losses a partition may use, and counts the fewest
 * groups such a table can be covered with. The active set decides which limits are read; a group
 * that breaks one of them, or spans a forced cut, keeps the loss +inf. Forced cuts apply whatever
 * the set holds, so dropping a constraint does not lift them. The counting step looks only at
 * which losses are +inf, not at their size.
 */
#include "engine/grouping/group_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

// A limit counts as set whenever its optional holds a value, even zero. The trend has no optional,
// so Trend::None stands for unset.
ConstraintSet ConstraintSet::given(const GroupingConstraints& constraints) {
  ConstraintSet set;
  if (constraints.minBinSize) set.add(Constraint::MinBinSize);
  if (constraints.maxBinSize) set.add(Constraint::MaxBinSize);
  if (constraints.minBinNEvent) set.add(Constraint::MinBinNEvent);
  if (constraints.minBinNNonevent) set.add(Constraint::MinBinNNonevent);
  if (constraints.maxPValue) set.add(Constraint::MaxPValue);
  if (constraints.minEventRateDiff) set.add(Constraint::MinEventRateDiff);
  if (constraints.maxBins) set.add(Constraint::MaxBins);
  if (constraints.trend != Trend::None) set.add(Constraint::MonotonicTrend);
  return set;
}

namespace {

// A limit is dereferenced only after its flag is tested, so the active set must come from these
// same constraints: a flag without a value would read an empty optional.
bool groupAllowed(const GroupTable& table, const GroupingConstraints& c, ConstraintSet active,
                  int first, int last) {
  const auto rows = table.rows(first, last);
  if (active.has(Constraint::MinBinSize) && rows < *c.minBinSize) return false;
  if (active.has(Constraint::MaxBinSize) && rows > *c.maxBinSize) return false;
  if (active.has(Constraint::MinBinNEvent) && !(table.events(first, last) >= *c.minBinNEvent)) {
    return false;
  }
  if (active.has(Constraint::MinBinNNonevent) &&
      !(table.nonevents(first, last) >= *c.minBinNNonevent)) {
    return false;
  }
  return true;
}

}  // namespace

std::vector<double> allowedLosses(const GroupTable& table, const GroupingConstraints& constraints,
                                  ConstraintSet active) {
  const int k = table.size();
  constexpr double kForbidden = std::numeric_limits<double>::infinity();
  std::vector<double> allowed(table.triangle().size(), kForbidden);
  // A group may not reach past the first forced cut after its first prebin.
  std::vector<int> cutAfter(k, k);
  // Taking the minimum makes the order of the cuts and any duplicates irrelevant. With k = 5 and
  // cuts 2 and 4, cutAfter becomes 2, 2, 4, 4, 5, so a group from prebin 1 can end only at prebin
  // 1.
  for (const int cut : constraints.forcedCuts) {
    for (int first = 0; first < cut; ++first) {
      cutAfter[first] = std::min(cutAfter[first], cut);
    }
  }
  for (int first = 0; first < k; ++first) {
    for (int last = first; last < cutAfter[first]; ++last) {
      if (groupAllowed(table, constraints, active, first, last)) {
        allowed[table.triangle().index(first, last)] = table.loss(first, last);
      }
    }
  }
  return allowed;
}

int fewestGroups(const GroupTable& table, const std::vector<double>& allowed) {
  const int k = table.size();
  constexpr int kNone = std::numeric_limits<int>::max();
  // groups[i]: fewest groups covering prebins i..k-1.
  std::vector<int> groups(k + 1, kNone);
  groups[k] = 0;
  // Runs from the right, so groups[last + 1] is final by the time a group ending at last needs it.
  for (int first = k - 1; first >= 0; --first) {
    for (int last = first; last < k; ++last) {
      const bool usable =
          allowed[table.triangle().index(first, last)] != std::numeric_limits<double>::infinity();
      // The test against kNone also guards the addition: kNone is the largest int, and adding one
      // to it would overflow.
      if (usable && groups[last + 1] != kNone) {
        groups[first] = std::min(groups[first], groups[last + 1] + 1);
      }
    }
  }
  return groups[0] == kNone ? -1 : groups[0];
}
