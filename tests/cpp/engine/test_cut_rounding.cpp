#include "engine/cut_rounding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct RoundingCase {
  std::string name;
  std::vector<double> cuts;
  std::vector<float> values;
  std::vector<std::vector<double>> specials;
  int digits;
  std::vector<double> expected;
};

// Golden values by hand: a cut moves to its rounding r unless a training value v lies in
// (min(cut, r), max(cut, r)], the values a bin holds being cuts[b-1] < v <= cuts[b].
const std::vector<RoundingCase> kCases = {
    {"long cut shortened", {0.07441999763250351}, {0.05f, 0.09f}, {}, 3, {0.0744}},
    {"rounding down past a value stays", {1.000265}, {1.00011f, 1.00042f}, {}, 2, {1.000265}},
    {"rounding down onto a value keeps it left", {2.04}, {2.0f, 2.045f}, {}, 2, {2.0}},
    {"rounding up past a value stays", {2.96}, {2.9f, 2.99f}, {}, 2, {2.96}},
    {"special codes do not hold a cut", {5.04}, {4.0f, 5.02f, 6.0f}, {{5.02}}, 2, {5.0}},
    {"missing values do not hold a cut", {7.3}, {NAN, INFINITY, 7.0f, 8.0f}, {}, 1, {7.0}},
    {"two cuts never meet", {1.01, 1.02}, {0.5f, 1.5f}, {}, 1, {1.0, 1.02}},
    {"17 digits give the cut back", {0.1f}, {0.0f, 1.0f}, {}, 17, {0.1f}},
    {"negative cut", {-3.14159}, {-4.0f, -3.0f}, {}, 3, {-3.14}},
};

TEST(CutRounding, NamedCases) {
  for (const RoundingCase& c : kCases) {
    engine::ColumnModel model;
    model.cuts = c.cuts;
    model.specials = c.specials;
    engine::ColumnView view;
    view.data = reinterpret_cast<const char*>(c.values.data());
    view.stride = sizeof(float);
    view.length = c.values.size();
    engine::roundCuts(model, view, c.digits);
    EXPECT_EQ(model.cuts, c.expected) << c.name;
  }
}

}  // namespace
