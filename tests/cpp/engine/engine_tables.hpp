/*
 * Builds reproducible random input for engine tests: the constructor draws everything from one
 * seeded generator, view and views expose the values column by column without copying them, and
 * task packs the matching target. Because the draws share one generator, adding or removing one
 * changes all that follow it.
 */
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "engine/column_view.hpp"
#include "engine/fit_task.hpp"

// A random row-major table of float32 values with ties, values 1e-7 apart, NaN and ±inf, and a
// target for every criterion.
struct RandomTable {
  size_t rows;
  size_t columns;
  std::vector<float> values;  // row-major: (r, c) at r * columns + c
  std::vector<size_t> labels;
  std::vector<float> targets;
  std::vector<float> weights;

  RandomTable(size_t rows, size_t columns, unsigned seed)
      : rows(rows), columns(columns), values(rows * columns) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> level(0, 7);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (float& v : values) {
      // Out of ten kinds, one gives NaN, one an infinity, three a small integer and five a normal
      // draw.
      const int kind = pick(rng);
      if (kind == 0) {
        v = std::numeric_limits<float>::quiet_NaN();
      } else if (kind == 1) {
        v = level(rng) % 2 ? std::numeric_limits<float>::infinity()
                           : -std::numeric_limits<float>::infinity();
      } else if (kind < 5) {
        // The 1e-7 survives rounding only at levels 0 and 1; from 2 on it is under half the float
        // spacing, so the sum is a plain tie.
        v = static_cast<float>(level(rng)) + (level(rng) % 2 ? 1e-7f : 0.0f);
      } else {
        v = normal(rng);
      }
    }
    std::uniform_int_distribution<int> classOf(0, 2);
    std::uniform_int_distribution<int> weightOf(0, 3);
    for (size_t r = 0; r < rows; ++r) {
      labels.push_back(static_cast<size_t>(classOf(rng)));
      targets.push_back(normal(rng) * 3.0f + 1.0f);
      weights.push_back(static_cast<float>(weightOf(rng)) * 0.5f);
    }
  }

  // The stride is in bytes: with 3 columns, successive rows lie 12 bytes apart. The view points
  // into values, so the table must outlive it.
  engine::ColumnView view(size_t column) const {
    engine::ColumnView v;
    v.data = reinterpret_cast<const char*>(values.data() + column);
    v.stride = static_cast<std::ptrdiff_t>(columns * sizeof(float));
    v.length = rows;
    return v;
  }

  std::vector<engine::ColumnView> views() const {
    std::vector<engine::ColumnView> all;
    for (size_t c = 0; c < columns; ++c)
      all.push_back(view(c));
    return all;
  }

  // Sets either labels or targets, never both; the three classes match the labels 0 to 2 drawn
  // above.
  engine::FitTask task(engine::Criterion criterion, bool weighted) const {
    engine::FitTask t;
    t.criterion = criterion;
    if (engine::isClassification(criterion)) {
      t.numClasses = 3;
      t.labels = arma::Row<size_t>(labels);
    } else {
      t.targets = arma::Row<float>(targets);
    }
    if (weighted) t.weights = arma::Row<float>(weights);
    return t;
  }
};
