/*
 * Fits models from statistics that can be computed on parts of the data and merged, instead of
 * from all rows at once. The path is summarize on each part, merge_summaries, borders, then
 * prebin_stats on each part with those same borders, merge_prebin_stats and fit_prebins; counts of
 * two parts add up only if both used equal borders. Between steps the data travels as plain dicts
 * of arrays, which are read into engine structs with the GIL held, while the per-column work runs
 * without it. fit_category_stats takes the same kind of statistics with one prebin per category
 * code.
 */
#include "_engine/hist_bindings.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/category_rate_fit.hpp"
#include "engine/fit.hpp"
#include "engine/float_column.hpp"
#include "engine/hist/hist_fit.hpp"
#include "engine/hist/quantile_summary.hpp"
#include "engine/scorecard/grouped_fit.hpp"
#include "engine/thread_pool.hpp"
#include "_engine/array_views.hpp"
#include "_engine/fit_arguments.hpp"
#include "_engine/item_errors.hpp"
#include "_engine/model_dicts.hpp"

namespace py = pybind11;
using HistStats = engine::hist::PrebinStats;
using engine::hist::QuantileSummary;

namespace {

// The shape check comes first, so a list is refused rather than converted. Values are then cast to
// Target, which rounds float64 borders to float32. The vector owns its values, so later work
// without the GIL does not depend on the Python array.
template <typename Target>
std::vector<Target> vectorOf(const py::handle& object, const std::string& name) {
  const auto array = py::array_t<Target, py::array::forcecast>::ensure(oneDimensional(object, name));
  return std::vector<Target>(array.data(), array.data() + array.shape(0));
}

// work(c) for every column on up to nThreads threads, without the GIL.
template <typename Work>
void forEachColumn(size_t columns, long long nThreads, const char* name, Work work) {
  // The thread count is checked before the GIL is released and before any work starts. `work` may
  // run on several threads at once, so it must not touch Python objects and should write only to
  // the slot of its own column.
  const long threads = checkedThreads(nThreads);
  withoutGil(name, [&] {
    engine::forEachItem(columns, engine::resolveThreadCount(threads, columns), work);
  });
}

// Stricter than the request, where 0 means exact: a summary's capacity is a multiple of the bin
// count, so 0 would leave it no room.
size_t histBins(long long maxHistBins) {
  if (maxHistBins < 2) {
    throw std::invalid_argument("max_hist_bins must be >= 2 (got " + std::to_string(maxHistBins) +
                                ")");
  }
  return static_cast<size_t>(maxHistBins);
}

// columnViews also accepts (codes, n_categories) tuples; they are refused here, because summaries
// and borders need ordered values. `arrays` must outlive the views, as in columnViews.
std::vector<engine::ColumnView> numericViews(const py::handle& columns,
                                             std::vector<py::array>& arrays) {
  std::vector<engine::ColumnView> views = columnViews(columns, arrays);
  for (size_t c = 0; c < views.size(); ++c) {
    if (views[c].kind != engine::ColumnKind::Numeric) {
      throw std::invalid_argument(itemName("columns", c) + ": expected a numeric column");
    }
  }
  return views;
}

// Its keys are the ones summaryOf reads back, so the two must change together.
py::dict summaryDict(const QuantileSummary& s) {
  py::dict d;
  d["values"] = arrayOf<float>(s.values);
  d["counts"] = arrayOf<uint64_t>(s.counts);
  d["total"] = s.total;
  d["rank_error"] = s.rankError;
  d["capacity"] = s.capacity;
  return d;
}

// Inverse of summaryDict. Needs all five keys; `name` serves the error messages, as in
// summaries[0]['counts'].
QuantileSummary summaryOf(const py::handle& object, const std::string& name) {
  const py::dict d = py::reinterpret_borrow<py::dict>(object);
  QuantileSummary s;
  s.values = vectorOf<float>(d["values"], name + "['values']");
  s.counts = vectorOf<uint64_t>(d["counts"], name + "['counts']");
  s.total = d["total"].cast<uint64_t>();
  s.rankError = d["rank_error"].cast<uint64_t>();
  s.capacity = d["capacity"].cast<size_t>();
  // counts[i] belongs to values[i], so unequal lengths would pair them wrongly or read past the
  // end.
  if (s.counts.size() != s.values.size()) throw std::invalid_argument(name + ": sizes differ");
  return s;
}

// Inverse of statsOf; a field added to one has to be added to the other, or it is lost at every
// merge.
py::dict statsDict(const HistStats& s) {
  py::dict d;
  d["borders"] = arrayOf<float>(s.borders);
  d["count"] = arrayOf<uint64_t>(s.count);
  d["weight"] = arrayOf<double>(s.weight);
  // The engine keeps the statistics flat, prebin after prebin, and a new NumPy array is row-major
  // too, so a straight copy is enough. With a width of 2, flat entry 3 lands at [1, 1], the second
  // statistic of the second prebin.
  py::array_t<double> stats({static_cast<py::ssize_t>(s.prebins()),
                             static_cast<py::ssize_t>(s.statsWidth)});
  std::copy(s.stats.begin(), s.stats.end(), stats.mutable_data());
  d["stats"] = stats;
  d["lowest"] = arrayOf<float>(s.lowest);
  d["highest"] = arrayOf<float>(s.highest);
  d["missing_count"] = s.missingCount;
  d["missing_weight"] = s.missingWeight;
  d["missing_stats"] = arrayOf<double>(s.missingStats);
  return d;
}

HistStats statsOf(const py::handle& object, const std::string& name) {
  const py::dict d = py::reinterpret_borrow<py::dict>(object);
  // c_style makes NumPy hand over a contiguous row-major array, copying if necessary, since the
  // values are read below as one flat run. A transposed or sliced array is therefore read in the
  // right order.
  const auto stats = py::array_t<double, py::array::forcecast | py::array::c_style>::ensure(
      d["stats"]);
  // ensure gives an empty handle when the object cannot be converted, so that is tested before
  // ndim is read.
  if (!stats || stats.ndim() != 2) throw std::invalid_argument(name + "['stats']: expected 2-D");
  // Sets the borders and the width, the latter taken from the array's second axis; the per-prebin
  // fields are then replaced by those of the dict.
  HistStats s = engine::hist::emptyPrebinStats(vectorOf<float>(d["borders"], name),
                                                 static_cast<size_t>(stats.shape(1)));
  s.count = vectorOf<uint64_t>(d["count"], name + "['count']");
  s.weight = vectorOf<double>(d["weight"], name + "['weight']");
  s.stats.assign(stats.data(), stats.data() + stats.size());
  s.lowest = vectorOf<float>(d["lowest"], name + "['lowest']");
  s.highest = vectorOf<float>(d["highest"], name + "['highest']");
  s.missingCount = d["missing_count"].cast<uint64_t>();
  s.missingWeight = d["missing_weight"].cast<double>();
  s.missingStats = vectorOf<double>(d["missing_stats"], name + "['missing_stats']");
  // n borders separate n + 1 prebins. With 3 borders and a width of 2, count, weight, lowest and
  // highest need 4 entries each, stats needs 8 and missing_stats 2. No borders at all still leaves
  // one prebin.
  const size_t prebins = s.borders.size() + 1;
  if (s.count.size() != prebins || s.weight.size() != prebins || s.lowest.size() != prebins ||
      s.highest.size() != prebins || s.stats.size() != prebins * s.statsWidth ||
      s.missingStats.size() != s.statsWidth) {
    throw std::invalid_argument(name + ": arrays do not match len(borders) + 1 prebins");
  }
  return s;
}

// Two lists of per-column values merged pairwise.
template <typename Value, typename Read, typename Merge, typename Write>
py::list mergeLists(const py::handle& a, const py::handle& b, Read read, Merge merge,
                    Write write) {
  const py::list left = py::reinterpret_borrow<py::list>(a);
  const py::list right = py::reinterpret_borrow<py::list>(b);
  // Columns are paired by position, so the two lists must have equal length; two empty lists give
  // an empty list.
  if (left.size() != right.size()) throw std::invalid_argument("b: not as many columns as a");
  py::list result;
  for (size_t c = 0; c < left.size(); ++c) {
    // Both sides become C++ values while the GIL is held, since reading a dict needs it. After
    // that the merge has no use for Python.
    const Value x = read(left[c], itemName("a", c));
    const Value y = read(right[c], itemName("b", c));
    Value merged;
    {
      // The braces end the release before write builds its dict, which needs the GIL again.
      // `merged` is declared outside them so that it survives the block.
      const py::gil_scoped_release release;
      merged = merge(x, y);
    }
    result.append(write(merged));
  }
  return result;
}

py::list summarize(const py::handle& columns, long long maxHistBins, long long nThreads) {
  // Keeps the arrays alive until the function returns, and so through the threaded work that reads
  // the views.
  std::vector<py::array> arrays;
  const std::vector<engine::ColumnView> views = numericViews(columns, arrays);
  // The summary holds kSummaryOversampling times as many entries as bins are wanted, leaving finer
  // detail for merging and for choosing borders.
  const size_t capacity = engine::hist::kSummaryOversampling * histBins(maxHistBins);
  std::vector<QuantileSummary> summaries(views.size());
  // The results are sized beforehand and each column writes only its own slot, so the threads need
  // no lock.
  forEachColumn(views.size(), nThreads, "columns", [&](size_t c) {
    summaries[c] =
        engine::hist::summarize(engine::FloatColumn(views[c]), views[c].length, capacity);
  });
  // Dicts are built here, after the threads are done and with the GIL held again, in column order.
  py::list result;
  for (const QuantileSummary& s : summaries)
    result.append(summaryDict(s));
  return result;
}

// Runs on the calling thread with the GIL held, unlike the steps that read rows. The summaries are
// not modified, so they can still be merged further.
py::list borders(const py::handle& summaries, long long maxHistBins) {
  const size_t bins = histBins(maxHistBins);
  py::list result;
  const py::list items = py::reinterpret_borrow<py::list>(summaries);
  for (size_t c = 0; c < items.size(); ++c) {
    result.append(
        arrayOf<float>(engine::hist::bordersOf(summaryOf(items[c], itemName("summaries", c)), bins)));
  }
  return result;
}

py::list prebinStats(const py::handle& columns, const py::handle& y, const py::handle& borders,
                     const py::handle& request, const py::handle& sampleWeight,
                     long long nThreads) {
  std::vector<py::array> arrays;
  const std::vector<engine::ColumnView> views = numericViews(columns, arrays);
  // Only the target, the criterion and the class count are read here.
  engine::FitTask task = makeFitTask(requestOf(request), y, sampleWeight);
  // Leaf sizes and constraints matter only when bins are grown, so they are reset before
  // checkFitTask compares the task with these columns. The task is a copy, and the request keeps
  // its settings for the later fit.
  task.minLeafSize = {1};
  task.constraints.clear();
  // Target, weights and columns are checked together before any thread reads rows by index.
  engine::checkFitTask(task, views);
  const py::list items = py::reinterpret_borrow<py::list>(borders);
  if (items.size() != views.size()) {
    throw std::invalid_argument("borders: " + std::to_string(items.size()) + " entries for " +
                                std::to_string(views.size()) + " columns");
  }
  // All borders are read up front, because the threads below run without the GIL and cannot open
  // Python arrays.
  std::vector<std::vector<float>> edges;
  for (size_t c = 0; c < items.size(); ++c)
    edges.push_back(vectorOf<float>(items[c], itemName("borders", c)));
  std::vector<HistStats> stats(views.size());
  forEachColumn(views.size(), nThreads, "columns", [&](size_t c) {
    stats[c] = engine::hist::prebinStats(views[c], task, edges[c]);
  });
  py::list result;
  for (const HistStats& s : stats)
    result.append(statsDict(s));
  return result;
}

// The request as a task whose statistics stand for the target, and the checked statistics.
engine::FitTask statsTask(const py::list& items, const py::handle& request,
                          std::vector<HistStats>& all) {
  // labels, targets and weights stay empty: there are no rows at this stage, and the fit must take
  // everything from the statistics.
  engine::FitTask task;
  static_cast<engine::FitRequest&>(task) = requestOf(request);
  if (task.splitDigits != 0) {
    throw std::invalid_argument(
        "split_digits: a fit from merged statistics has no rows to check a rounded cut against");
  }
  // Here the number of columns is known, so per-column settings are checked against it, not only
  // against each other as when the request was built.
  engine::checkFitRequest(task, items.size());
  for (size_t c = 0; c < items.size(); ++c) {
    all.push_back(statsOf(items[c], itemName("stats", c)));
    // Statistics gathered under another criterion or class count can have a different width, and
    // the fit would then read one prebin's values as another's.
    if (all.back().statsWidth != task.statsWidth()) {
      throw std::invalid_argument(itemName("stats", c) + ": " +
                                  std::to_string(all.back().statsWidth) +
                                  " statistics per prebin, expected " +
                                  std::to_string(task.statsWidth()));
    }
  }
  return task;
}

// Common frame of both fits: read and check all statistics, grow one model per column, write the
// dicts. `fit` receives the statistics, the task and the column index, and runs without the GIL,
// so it may use only C++ values.
template <typename Fit>
py::list fitStats(const py::handle& stats, const py::handle& request, Fit fit) {
  const py::list items = py::reinterpret_borrow<py::list>(stats);
  std::vector<HistStats> all;
  const engine::FitTask task = statsTask(items, request, all);
  std::vector<engine::ColumnModel> models(all.size());
  // One thread is asked for, yet the call still goes through forEachColumn, which releases the GIL
  // for the work.
  forEachColumn(all.size(), 1, "stats", [&](size_t c) { models[c] = fit(all[c], task, c); });
  py::list result;
  for (const engine::ColumnModel& model : models)
    result.append(modelDict(model, task));
  return result;
}

// Optional per-column statistics: None, or one entry (None or statistics) per column.
std::vector<std::optional<HistStats>> optionalStats(const py::handle& object, size_t columns,
                                                    const char* name) {
  // Starts with an empty entry for each column, so a None argument and a list of None entries give
  // the same result.
  std::vector<std::optional<HistStats>> all(columns);
  if (object.is_none()) return all;
  const py::list items = py::reinterpret_borrow<py::list>(object);
  if (items.size() != columns) {
    throw std::invalid_argument(std::string(name) + ": " + std::to_string(items.size()) +
                                " entries for " + std::to_string(columns) + " columns");
  }
  for (size_t c = 0; c < columns; ++c) {
    if (!items[c].is_none()) all[c] = statsOf(items[c], itemName(name, c));
  }
  return all;
}

// fine and specials are converted before fitStats starts, because its fit callback runs without
// the GIL. They stay alive in this function for the whole fit, so the pointers passed on remain
// valid.
py::list fitPrebins(const py::handle& stats, const py::handle& request, const py::handle& fine,
                    const py::handle& specials) {
  const size_t columns = py::len(stats);
  const auto fineStats = optionalStats(fine, columns, "fine");
  const auto specialStats = optionalStats(specials, columns, "specials");
  return fitStats(stats, request,
                  [&](const HistStats& s, const engine::FitTask& task, size_t c) {
                    // Without grouping, fine and specials have no effect on the model, though
                    // their format has already been checked. With grouping, a null pointer tells
                    // the engine that the column has none.
                    if (!task.grouped()) return engine::hist::fitPrebins(s, task, c);
                    return engine::fitGroupedPrebins(
                        s, task, c, fineStats[c] ? &*fineStats[c] : nullptr,
                        specialStats[c] ? &*specialStats[c] : nullptr);
                  });
}

py::list fitCategoryStats(const py::handle& stats, const py::handle& request) {
  const engine::FitRequest asked = requestOf(request);
  // Checked before any statistics are read. The rate order can be computed from the totals of each
  // category, which is all that is available here.
  if (asked.categorical != engine::CategoricalMethod::Rate) {
    throw std::invalid_argument(
        "categorical_method: a fit from per-category statistics orders categories by rate; "
        "'chain' needs the rows");
  }
  return fitStats(stats, request,
                  [](const HistStats& s, const engine::FitTask& task, size_t c) {
                    return task.grouped() ? engine::fitGroupedCategoryStats(s, task, c)
                                          : engine::fitCategoryStats(s, task, c);
                  });
}

}  // namespace

// Adds the functions to the module. The options after the * of each signature are keyword-only,
// and the two merges are wrapped in lambdas that supply the reader, the merge and the writer for
// mergeLists.
void registerHist(py::module_& m) {
  m.def("summarize", &summarize, py::arg("columns"), py::kw_only(), py::arg("max_hist_bins"),
        py::arg("n_threads") = 1, "Mergeable quantile summary of each numeric column.");
  m.def(
      "merge_summaries",
      [](const py::handle& a, const py::handle& b) {
        return mergeLists<QuantileSummary>(a, b, summaryOf, engine::hist::merge, summaryDict);
      },
      py::arg("a"), py::arg("b"), "Summaries of the union of two parts, column by column.");
  m.def("borders", &borders, py::arg("summaries"), py::kw_only(), py::arg("max_hist_bins"),
        "Prebin borders (float32, ascending) of each column's summary.");
  m.def("prebin_stats", &prebinStats, py::arg("columns"), py::arg("y"), py::arg("borders"),
        py::arg("request"), py::kw_only(), py::arg("sample_weight") = py::none(),
        py::arg("n_threads") = 1,
        "Per-prebin statistics of each numeric column for the given borders.");
  m.def(
      "merge_prebin_stats",
      [](const py::handle& a, const py::handle& b) {
        return mergeLists<HistStats>(
            a, b, statsOf,
            [](HistStats x, const HistStats& y) {
              // x is taken by value, so add changes this copy and leaves the one read by
              // mergeLists as it was.
              x.add(y);
              return x;
            },
            statsDict);
      },
      py::arg("a"), py::arg("b"), "Statistics of two parts added, column by column.");
  m.def("fit_prebins", &fitPrebins, py::arg("stats"), py::arg("request"), py::kw_only(),
        py::arg("fine") = py::none(), py::arg("specials") = py::none(),
        "Model dicts (as fit returns) grown from merged prebin statistics as the request asks; "
        "for a constrained request, per column, the statistics on borders holding its user "
        "splits (fine) and per special group then missing rows (specials).");
  m.def("fit_category_stats", &fitCategoryStats, py::arg("stats"), py::arg("request"),
        "Categorical model dicts from merged statistics per category code (prebin c holds the "
        "rows of code c), by the rate order.");
}
