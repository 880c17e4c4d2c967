// The tests that tell adjacent groups apart, against values scipy.stats gives for the same
// sums (norm.sf for the z-test, ttest_ind_from_stats(equal_var=False), special.betainc).

#include <gtest/gtest.h>

#include "engine/grouping/significance.hpp"

TEST(Significance, MatchesReferenceValues) {
  struct Case {
    const char* name;
    double computed;
    double expected;
  };
  const Case cases[] = {
      {"z 30/100 vs 45/100", twoProportionPValue(30, 100, 45, 100), 0.02845973691631055},
      {"z 3/10 vs 9/12", twoProportionPValue(3, 10, 9, 12), 0.034799216209864314},
      {"z 500/1000 vs 520/1000", twoProportionPValue(500, 1000, 520, 1000), 0.37099767373660797},
      {"welch 10 vs 14", welchPValue(10.0, 0.8467981085531211, 5.566010900180629, 14.0,
                                     7.613879747084399, 15.25685826224772),
       0.20286468002787025},
      {"welch 40 vs 25", welchPValue(40.0, 7.014294739705523, 35.91358967927338, 25.0,
                                     8.912858589747746, 30.877200089647467),
       0.4919878716695177},
      {"welch 6 vs 200", welchPValue(6.0, 2.057644255513388, 6.205069103675541, 200.0,
                                     278.8654565329654, 606.9610159014693),
       0.05728449111685487},
      {"beta 0.3 (2.5, 0.5)", regularizedIncompleteBeta(0.3, 2.5, 0.5), 0.018927124071945658},
      {"beta 0.9 (10, 3)", regularizedIncompleteBeta(0.9, 10, 3), 0.889130022255},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(c.computed, c.expected, 1e-12 * c.expected + 1e-15) << c.name;
}

TEST(Significance, GroupsWithoutSpreadOrWeightAreNotSignificant) {
  EXPECT_EQ(twoProportionPValue(0, 10, 0, 20), 1.0);    // no events on either side
  EXPECT_EQ(twoProportionPValue(10, 10, 20, 20), 1.0);  // only events
  EXPECT_EQ(twoProportionPValue(3, 0, 4, 10), 1.0);     // a weightless group
  EXPECT_EQ(welchPValue(1, 5, 25, 10, 3, 2), 1.0);      // a group of weight 1 has no variance
  EXPECT_EQ(welchPValue(4, 8, 16, 5, 10, 20), 1.0);     // equal constant groups
  EXPECT_EQ(welchPValue(4, 8, 16, 5, 15, 45), 0.0);     // distinct constant groups
}
