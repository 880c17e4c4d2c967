/*
 * Backs the Python function fit_grouped, which fits columns and groups their bins under per-column
 * constraints. Python arguments are first turned into plain engine inputs, with each constraints
 * dict parsed and checked on the way. The engine then runs inside withoutGil on C++ data alone,
 * and its results become Python dicts once that call has returned. Keep Python objects out of the
 * middle step, and finish the range checks before it, because several signed arguments are cast to
 * unsigned there.
 */
#include "engine_python/grouping_bindings.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/scorecard/grouped_fit.hpp"
#include "engine/thread_pool.hpp"
#include "engine_python/array_views.hpp"
#include "engine_python/fit_arguments.hpp"
#include "engine_python/item_errors.hpp"
#include "engine_python/model_dicts.hpp"

namespace py = pybind11;

namespace {

// The full vocabulary of a constraints dict. constraintsOf rejects any key not listed here, so a
// new constraint has to be added to this list as well as read in that function.
const char* const kKeys[] = {"monotonic_trend", "min_bin_size",       "max_bin_size",
                             "min_bin_n_event", "min_bin_n_nonevent", "max_bins",
                             "user_splits",     "special_values"};

// Compares the text with trendName of each candidate, so the accepted spellings are the same ones
// fitGrouped reports back under "trend". The match is exact, including case.
Trend trendOf(const py::handle& value, const std::string& where) {
  if (value.is_none()) return Trend::None;
  const std::string name = py::str(value);
  for (const Trend t :
       {Trend::Ascending, Trend::Descending, Trend::Auto, Trend::Peak, Trend::Valley}) {
    if (name == trendName(t)) return t;
  }
  throw std::invalid_argument(where +
                              ": monotonic_trend must be 'ascending', 'descending', "
                              "'auto', 'peak', 'valley' or None (got '" +
                              name + "')");
}

// An absent key and an explicit None both give nullopt, which keeps "no limit given" distinct from
// a limit of 0.
template <typename T>
std::optional<T> optionalOf(const py::dict& entry, const char* key) {
  if (!entry.contains(key) || entry[key].is_none()) return std::nullopt;
  return entry[key].cast<T>();
}

// Accepts any Python iterable of numbers and keeps its order and duplicates; an empty one gives an
// empty vector.
std::vector<double> floatsOf(const py::handle& values) {
  std::vector<double> out;
  for (const py::handle item : values)
    out.push_back(item.cast<double>());
  return out;
}

engine::ColumnConstraints constraintsOf(const py::handle& item, const std::string& where,
                                        size_t eventClass) {
  if (!py::isinstance<py::dict>(item)) throw std::invalid_argument(where + ": expected a dict");
  const py::dict entry = py::reinterpret_borrow<py::dict>(item);
  // Keys are checked before any value is read, so a misspelt constraint raises an error instead of
  // being silently ignored.
  for (const auto& key : entry) {
    const std::string name = py::str(key.first);
    if (std::find(std::begin(kKeys), std::end(kKeys), name) == std::end(kKeys)) {
      throw std::invalid_argument(where + ": unknown constraint '" + name + "'");
    }
  }
  engine::ColumnConstraints c;
  c.eventClass = eventClass;
  GroupingConstraints& g = c.grouping;
  if (entry.contains("monotonic_trend")) g.trend = trendOf(entry["monotonic_trend"], where);
  g.minBinSize = optionalOf<std::int64_t>(entry, "min_bin_size");
  g.maxBinSize = optionalOf<std::int64_t>(entry, "max_bin_size");
  g.minBinNEvent = optionalOf<double>(entry, "min_bin_n_event");
  g.minBinNNonevent = optionalOf<double>(entry, "min_bin_n_nonevent");
  g.maxBins = optionalOf<int>(entry, "max_bins");
  if (entry.contains("user_splits") && !entry["user_splits"].is_none()) {
    c.userSplits = floatsOf(entry["user_splits"]);
  }
  // Expects an iterable of iterables, one inner list per group: [[-1], [-2, -3]] gives two groups,
  // the second holding both -2 and -3. A flat list such as [-1, -2] fails, because a number cannot
  // be iterated.
  if (entry.contains("special_values") && !entry["special_values"].is_none()) {
    for (const py::handle group : entry["special_values"])
      c.specialGroups.push_back(floatsOf(group));
  }
  return c;
}

py::list fitGrouped(const py::handle& columns, const py::handle& y, const std::string& criterion,
                    long long nClasses, const py::handle& sampleWeight,
                    const py::handle& minLeafSize, double minGain, long long maxDepth,
                    long long maxLeafNodes, long long nThreads, long long eventClass,
                    const py::handle& constraints, long long maxHistBins) {
  // Filled by columnViews and not read again here. It stays in scope for the whole call so that
  // the array objects it holds outlive the engine's use of the views.
  std::vector<py::array> arrays;
  const std::vector<engine::ColumnView> views = columnViews(columns, arrays);
  const engine::FitTask task = makeFitTask(y, criterion, nClasses, sampleWeight, minLeafSize,
                                           views.size(), minGain, maxDepth, maxLeafNodes);
  // Checked while still signed: -1 cast to size_t below would become a huge class index.
  if (eventClass != 0 && eventClass != 1) {
    throw std::invalid_argument("event_class must be 0 or 1");
  }
  // Negative values are caught here too, since -5 is neither 0 nor at least 2. This makes the
  // later cast to size_t lossless.
  if (maxHistBins != 0 && maxHistBins < 2) {
    throw std::invalid_argument("max_hist_bins must be 0 (the exact prebin tree) or >= 2 (got " +
                                std::to_string(maxHistBins) + ")");
  }
  if (maxHistBins != 0 && task.criterion == engine::Criterion::AbsoluteError) {
    throw std::invalid_argument(
        "criterion 'absolute_error' has no histogram fit (a median is not a sum of prebin "
        "statistics); use the exact fit");
  }
  std::vector<engine::ColumnConstraints> perColumn;
  for (const py::handle item : constraints) {
    // The size before the push is the index of the dict being parsed, so an error in the third
    // dict is reported with index 2.
    perColumn.push_back(constraintsOf(item, itemName("constraints", perColumn.size()),
                                      static_cast<size_t>(eventClass)));
  }
  requireColumnLengths(views, task.sampleCount());
  const long threads = checkedThreads(nThreads);
  // Declared outside the lambda so that the fitted models survive it and can be converted to
  // Python objects afterwards.
  std::vector<engine::GroupedColumn> models;
  withoutGil("columns", [&] {
    models = engine::fitGrouped(views, task, perColumn, threads,
                                static_cast<size_t>(maxHistBins));
  });
  py::list result;
  for (const engine::GroupedColumn& grouped : models) {
    py::dict dict = modelDict(grouped.model, task);
    dict["n_special"] = grouped.specialBins;
    py::list relaxed;
    // A column with nothing relaxed gets an empty list, not None.
    for (const Constraint c : grouped.relaxed)
      relaxed.append(constraintName(c));
    dict["relaxed"] = relaxed;
    // Taken from the engine's result for this column, not copied from the request.
    dict["trend"] = trendName(grouped.trend);
    result.append(dict);
  }
  return result;
}

}  // namespace

void defineGroupedFit(py::module_& m) {
  // Everything after y is passed by name, which is why constraints can be required even though it
  // follows arguments with defaults.
  m.def("fit_grouped", &fitGrouped, py::arg("columns"), py::arg("y"), py::kw_only(),
        py::arg("criterion"), py::arg("n_classes") = 0, py::arg("sample_weight") = py::none(),
        py::arg("min_leaf_size") = 1, py::arg("min_gain") = 1e-7, py::arg("max_depth") = 0,
        py::arg("max_leaf_nodes") = 0, py::arg("n_threads") = 1, py::arg("event_class") = 1,
        py::arg("constraints"), py::arg("max_hist_bins") = 0,
        "Fit every column to prebins (min_leaf_size, max_leaf_nodes; numeric columns from a "
        "histogram of at most max_hist_bins prebins when it is not 0), then group them "
        "optimally under each column's constraints dict; the model dicts of fit plus "
        "n_special, relaxed and trend.");
}
