/*
 * Checks the Python arguments of a fit and converts them to the engine's request and task.
 * makeRequest validates each keyword, fills an engine::FitRequest and keeps the keywords
 * themselves in a dict; repr and pickling read that dict, and unpickling runs makeRequest again,
 * so a restored request passes the same checks. At a fit, requestOf unwraps the Python object and
 * makeFitTask copies the request into a task, then adds the target and the weights. Bad values are
 * thrown as std::invalid_argument, which reaches Python as ValueError.
 */
#include "_engine/fit_arguments.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "_engine/array_views.hpp"
#include "engine/cut_rounding.hpp"

namespace py = pybind11;
using engine::Criterion;

namespace {

// An empty optional means the name is unknown; the error lists the accepted names and quotes the
// one given.
Criterion criterionOf(const std::string& name) {
  if (const std::optional<Criterion> kind = criterionNamed(name)) return *kind;
  throw std::invalid_argument(
      "criterion must be 'gini', 'entropy', 'squared_error' or 'absolute_error' (got '" + name +
      "')");
}

// out[i] = value(i) for each of the n entries of a 1-D array's unchecked proxy, without the GIL
// (the caller holds the array) and in parts on the threads lent: each part writes, and so
// first touches, only its own slice of the fresh output.
template <typename Out, typename Proxy>
void copyInParts(Out* out, const Proxy& value, size_t n, const Parallel* parallel) {
  // Until this guard is destroyed no Python object or reference count may be touched. The proxy
  // reads raw memory through a pointer and strides, so it is usable here, and strided input is
  // read correctly.
  const py::gil_scoped_release release;
  const size_t parts = partsFor(parallel, n);
  runParts(parallel, parts, [&](size_t part) {
    const auto [begin, end] = partRange(n, parts, part);
    // Unchecked: the array is 1-D of n entries, and checked reads cost a call per row.
    for (size_t i = begin; i < end; ++i)
      out[i] = static_cast<Out>(value(static_cast<py::ssize_t>(i)));
  });
}

// Rounded to float32 as NumPy casts, as Discretizers receives its float arguments.
arma::Row<float> floatRow(const py::array& values, const Parallel* parallel) {
  // A float32 array can pass through as it is, while float64 gives a converted temporary. Holding
  // either in `converted` keeps the memory alive while the threads read it.
  const auto converted = py::array_t<float, py::array::forcecast>::ensure(values);
  // fill::none leaves the pages unwritten, so the copying threads are the first to touch them.
  // Every entry is overwritten by copyInParts, so no uninitialised value is left.
  arma::Row<float> row(static_cast<size_t>(converted.shape(0)), arma::fill::none);
  copyInParts(row.memptr(), converted.unchecked<1>(), row.n_elem, parallel);
  return row;
}

// Class indices as the engine reads them; a negative index wraps to one past every class, so the
// engine's one range check refuses it.
arma::Row<size_t> classIndices(const py::array& y, const Parallel* parallel) {
  arma::Row<size_t> labels(static_cast<size_t>(y.shape(0)), arma::fill::none);
  // Both branches widen to 64 bits in the array's own signedness, so no label changes before the
  // final cast to size_t.
  if (y.dtype().kind() == 'u') {
    const auto values = py::array_t<uint64_t, py::array::forcecast>::ensure(y);
    copyInParts(labels.memptr(), values.unchecked<1>(), labels.n_elem, parallel);
    return labels;
  }
  // With a 64-bit size_t a label of -1 ends as 18446744073709551615, far above any class count.
  const auto values = py::array_t<int64_t, py::array::forcecast>::ensure(y);
  copyInParts(labels.memptr(), values.unchecked<1>(), labels.n_elem, parallel);
  return labels;
}

// An integer argument (anything with __index__), or ValueError naming it.
long long integerOf(const py::handle& value, const std::string& name) {
  // Python ints, bools and NumPy integers pass; 2.0 and "2" do not. The call hands over a new
  // reference, or null with a TypeError pending.
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) {
    // The pending TypeError has to be cleared first, or it would still be set when the C++
    // exception is translated for Python.
    PyErr_Clear();
    throw std::invalid_argument(name + " must be an integer");
  }
  return index.cast<long long>();
}

// A count for all columns or a list of one per column, each >= 0.
std::vector<size_t> countsOf(const py::handle& value, const char* name) {
  // A single number gives a vector of one entry, which stands for all columns. A string counts as
  // a sequence, so "5" is split into characters and refused at entry 0 by integerOf.
  if (!py::isinstance<py::sequence>(value) && !py::isinstance<py::array>(value)) {
    return {nonNegative(integerOf(value, name), name)};
  }
  const py::sequence entries = py::reinterpret_borrow<py::sequence>(value);
  std::vector<size_t> counts;
  for (size_t c = 0; c < entries.size(); ++c) {
    // Naming the entry makes a bad third value read as min_leaf_size[2] in the error.
    const std::string item = itemName(name, c);
    counts.push_back(nonNegative(integerOf(entries[c], item), item.c_str()));
  }
  // An empty list would leave neither a shared count nor one per column.
  if (counts.empty()) throw std::invalid_argument(std::string(name) + ": no entries");
  return counts;
}

// The match is exact and case-sensitive.
engine::CategoricalMethod categoricalMethodOf(const std::string& name) {
  if (name == "chain") return engine::CategoricalMethod::Chain;
  if (name == "rate") return engine::CategoricalMethod::Rate;
  throw std::invalid_argument("categorical_method must be 'chain' or 'rate' (got '" + name + "')");
}

// The keys a constraint dict may hold. constraintsOf refuses any other key and reads each of these
// itself, so a new constraint needs an entry here and a read there; listed but not read, it would
// be accepted and silently ignored.
const char* const kConstraintKeys[] = {
    "monotonic_trend", "min_bin_size",   "max_bin_size",       "min_bin_n_event",
    "min_bin_n_nonevent", "max_bins",   "max_pvalue",         "min_event_rate_diff",
    "user_splits",     "special_values"};

// Names are compared with trendName, so the accepted spelling is the engine's own. Trend::None is
// left out of the loop and is chosen by Python's None.
Trend trendOf(const py::handle& value, const std::string& where) {
  if (value.is_none()) return Trend::None;
  const std::string name = py::str(value);
  for (const Trend t : {Trend::Ascending, Trend::Descending, Trend::Auto, Trend::Peak,
                        Trend::Valley, Trend::AutoShape}) {
    if (name == trendName(t)) return t;
  }
  throw std::invalid_argument(where +
                              ": monotonic_trend must be 'ascending', 'descending', "
                              "'auto', 'peak', 'valley', 'auto_shape' or None (got '" +
                              name + "')");
}

// A missing key and an explicit None both give nullopt, meaning the limit is not set. The contains
// test comes first because indexing a dict with a missing key raises KeyError. A value that does
// not convert to T throws from the cast.
template <typename T>
std::optional<T> optionalOf(const py::dict& entry, const char* key) {
  if (!entry.contains(key) || entry[key].is_none()) return std::nullopt;
  return entry[key].cast<T>();
}

// Takes any iterable of numbers, ints included, and keeps order and duplicates as given; nothing
// is sorted or range-checked here.
std::vector<double> floatsOf(const py::handle& values) {
  std::vector<double> out;
  for (const py::handle item : values)
    out.push_back(item.cast<double>());
  return out;
}

// Reads one column's dict. `where` is the item's name, such as constraints[1], and prefixes the
// errors thrown here. The event class is a setting of the whole request, copied into each column's
// constraints.
engine::ColumnConstraints constraintsOf(const py::handle& item, const std::string& where,
                                        size_t eventClass) {
  if (!py::isinstance<py::dict>(item)) throw std::invalid_argument(where + ": expected a dict");
  const py::dict entry = py::reinterpret_borrow<py::dict>(item);
  // All keys are checked before any value is read, so a misspelt name such as max_bin fails
  // instead of leaving its limit unset.
  for (const auto& key : entry) {
    const std::string name = py::str(key.first);
    if (std::find(std::begin(kConstraintKeys), std::end(kConstraintKeys), name) ==
        std::end(kConstraintKeys)) {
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
  g.maxPValue = optionalOf<double>(entry, "max_pvalue");
  g.minEventRateDiff = optionalOf<double>(entry, "min_event_rate_diff");
  // None and a missing key both leave userSplits as default-constructed.
  if (entry.contains("user_splits") && !entry["user_splits"].is_none()) {
    c.userSplits = floatsOf(entry["user_splits"]);
  }
  if (entry.contains("special_values") && !entry["special_values"].is_none()) {
    // Each entry is itself a list: [[-1], [-8, -9]] makes two groups, the first with one value and
    // the second with two. A flat [-1] fails, because a number cannot be iterated.
    for (const py::handle group : entry["special_values"])
      c.specialGroups.push_back(floatsOf(group));
  }
  return c;
}

// Builds a request in the order check, convert, store, so each narrowing cast sees a value already
// in range. The number of columns is not known yet, so the final checkFitRequest gets the longest
// per-column list in its place: three constraint dicts with a single min_leaf_size and
// min_category_size give max(3, 1, 1) = 3.
PyFitRequest makeRequest(const std::string& criterion, long long numClasses,
                         const py::handle& minLeafSize, double minGain, long long maxDepth,
                         long long maxLeafNodes, long long maxHistBins,
                         const py::handle& constraints, long long eventClass,
                         const std::string& categoricalMethod, const py::handle& minCategorySize,
                         long long splitDigits) {
  PyFitRequest made;
  engine::FitRequest& r = made.request;
  r.criterion = criterionOf(criterion);
  // Only classification reads n_classes. For a regression criterion the value is neither checked
  // nor passed to the engine, though `arguments` still records it.
  if (engine::isClassification(r.criterion)) {
    if (numClasses < 2) {
      throw std::invalid_argument("n_classes must be >= 2 for criterion '" + criterion + "' (got " +
                                  std::to_string(numClasses) + ")");
    }
    r.numClasses = static_cast<size_t>(numClasses);
  }
  r.minLeafSize = countsOf(minLeafSize, "min_leaf_size");
  r.minGainSplit = minGain;
  r.maxDepth = nonNegative(maxDepth, "max_depth");
  r.maxLeafNodes = nonNegative(maxLeafNodes, "max_leaf_nodes");
  // 0 selects exact splitting, while 1 and negative values are refused, which also makes the cast
  // to size_t below lossless.
  if (maxHistBins != 0 && maxHistBins < 2) {
    throw std::invalid_argument("max_hist_bins must be 0 (exact) or >= 2 (got " +
                                std::to_string(maxHistBins) + ")");
  }
  r.maxHistBins = static_cast<size_t>(maxHistBins);
  if (eventClass != 0 && eventClass != 1) throw std::invalid_argument("event_class must be 0 or 1");
  if (!constraints.is_none()) {
    // A string is a sequence too, and without this test its characters would be reported one by
    // one as bad dicts.
    if (!py::isinstance<py::sequence>(constraints) || py::isinstance<py::str>(constraints)) {
      throw std::invalid_argument("constraints: expected a list with one dict per column");
    }
    for (const py::handle item : constraints) {
      // The size before the push is the index of the current item, so the first dict is named
      // constraints[0]. An empty list adds nothing and leaves the same request as None.
      r.constraints.push_back(constraintsOf(item, itemName("constraints", r.constraints.size()),
                                            static_cast<size_t>(eventClass)));
    }
  }
  r.categorical = categoricalMethodOf(categoricalMethod);
  r.minCategorySize = countsOf(minCategorySize, "min_category_size");
  // The range is tested on the long long, before narrowing to int: 4294967296 would otherwise
  // typically narrow to 0 and pass for exact cuts.
  if (splitDigits < 0 || splitDigits > engine::kMostSplitDigits) {
    throw std::invalid_argument("split_digits must be 0 (exact cuts) or in [1, " +
                                std::to_string(engine::kMostSplitDigits) + "] (got " +
                                std::to_string(splitDigits) + ")");
  }
  r.splitDigits = static_cast<int>(splitDigits);
  // Settings that disagree with each other fail here; with the columns, at the fit.
  engine::checkFitRequest(
      r, std::max({r.constraints.size(), r.minLeafSize.size(), r.minCategorySize.size()}));
  // Holds the arguments as passed, before conversion; lists and dicts are stored by reference, not
  // copied. The keys must stay those that requestFromArguments reads and the keyword names of the
  // constructor, since repr prints them as keywords.
  made.arguments = py::dict(
      py::arg("criterion") = criterion, py::arg("n_classes") = numClasses,
      py::arg("min_leaf_size") = minLeafSize, py::arg("min_gain") = minGain,
      py::arg("max_depth") = maxDepth, py::arg("max_leaf_nodes") = maxLeafNodes,
      py::arg("max_hist_bins") = maxHistBins, py::arg("constraints") = constraints,
      py::arg("event_class") = eventClass, py::arg("categorical_method") = categoricalMethod,
      py::arg("min_category_size") = minCategorySize, py::arg("split_digits") = splitDigits);
  return made;
}

// Rebuilds a request from a pickled dict through makeRequest. A dict without split_digits is read
// as 0, exact cuts; any other missing key raises KeyError.
PyFitRequest requestFromArguments(const py::dict& a) {
  return makeRequest(a["criterion"].cast<std::string>(), a["n_classes"].cast<long long>(),
                     a["min_leaf_size"], a["min_gain"].cast<double>(),
                     a["max_depth"].cast<long long>(), a["max_leaf_nodes"].cast<long long>(),
                     a["max_hist_bins"].cast<long long>(), a["constraints"],
                     a["event_class"].cast<long long>(),
                     a["categorical_method"].cast<std::string>(), a["min_category_size"],
                     a.contains("split_digits") ? a["split_digits"].cast<long long>() : 0);
}

}  // namespace

// Every property is read-only, so from Python the engine request cannot drift from what
// makeRequest checked. Criterion may be given by position, the other arguments by keyword only.
void defineFitRequest(py::module_& m) {
  py::class_<PyFitRequest>(m, "FitRequest",
                           "How every column of one fit is grown, apart from the target; checked "
                           "once when built and read by every fit door.")
      .def(py::init(&makeRequest), py::arg("criterion"), py::kw_only(), py::arg("n_classes") = 0,
           py::arg("min_leaf_size") = 1, py::arg("min_gain") = 1e-7, py::arg("max_depth") = 0,
           py::arg("max_leaf_nodes") = 0, py::arg("max_hist_bins") = 0,
           py::arg("constraints") = py::none(), py::arg("event_class") = 1,
           py::arg("categorical_method") = "chain", py::arg("min_category_size") = 0,
           py::arg("split_digits") = 0)
      .def_property_readonly(
          "criterion", [](const PyFitRequest& r) { return canonicalName(r.request.criterion); })
      .def_property_readonly("classifies",
                             [](const PyFitRequest& r) {
                               return engine::isClassification(r.request.criterion);
                             })
      .def_property_readonly("max_hist_bins",
                             [](const PyFitRequest& r) { return r.request.maxHistBins; })
      .def_property_readonly("grouped", [](const PyFitRequest& r) { return r.request.grouped(); })
      .def("arguments", [](const PyFitRequest& r) { return py::dict(r.arguments); },
           "The keyword arguments the request was built from.")
      .def("__repr__",
           [](const PyFitRequest& r) {
             // Gives text such as FitRequest(**{'criterion': 'gini', ...}), a constructor call
             // with the stored keywords.
             return "FitRequest(**" + py::repr(r.arguments).cast<std::string>() + ")";
           })
      .def(py::pickle([](const PyFitRequest& r) { return py::dict(r.arguments); },
                      [](const py::dict& arguments) { return requestFromArguments(arguments); }));
}

// The reference points into the Python object, so it is valid only while that object lives; code
// that needs the request longer, or wants to change it, must copy it. Testing the type first turns
// a wrong argument into a ValueError instead of a pybind11 cast error.
const engine::FitRequest& requestOf(const py::handle& request) {
  if (!py::isinstance<PyFitRequest>(request)) {
    throw std::invalid_argument("request: expected a FitRequest, not " +
                                py::str(py::type::of(request).attr("__name__")).cast<std::string>());
  }
  return request.cast<const PyFitRequest&>().request;
}

// The sign is tested before the cast, because -1 as a size_t would be a huge count that later code
// takes for a real one.
size_t nonNegative(long long value, const char* name) {
  if (value < 0) {
    throw std::invalid_argument(std::string(name) + " must be >= 0 (got " + std::to_string(value) +
                                ")");
  }
  return static_cast<size_t>(value);
}

// 0 and anything below -1 are refused; there is no upper limit here.
bool validThreads(long long nThreads) {
  return nThreads >= 1 || nThreads == -1;
}

long checkedThreads(long long nThreads) {
  if (!validThreads(nThreads)) {
    throw std::invalid_argument("n_threads must be >= 1 or -1 (got " + std::to_string(nThreads) +
                                ")");
  }
  return static_cast<long>(nThreads);
}

engine::FitTask makeFitTask(const engine::FitRequest& request, const py::handle& y,
                            const py::handle& sampleWeight, const Parallel* parallel) {
  engine::FitTask task;
  // Assigns only the FitRequest part of the task. The task owns that copy, so a caller may adjust
  // its settings without changing the Python request.
  static_cast<engine::FitRequest&>(task) = request;
  const py::array target = oneDimensional(y, "y");
  const char kind = target.dtype().kind();
  // The criterion decides which field is filled: labels for classification, targets for
  // regression. The dtype kind must fit it, so float labels and integer regression targets are
  // refused rather than cast, and bool labels, kind 'b', are refused too.
  if (engine::isClassification(task.criterion)) {
    if (kind != 'i' && kind != 'u') {
      throw std::invalid_argument("y: class indices must have an integer dtype, not " +
                                  dtypeName(target));
    }
    task.labels = classIndices(target, parallel);
  } else {
    if (kind != 'f') {
      throw std::invalid_argument("y: regression targets must be float32 or float64, not " +
                                  dtypeName(target));
    }
    task.targets = floatRow(target, parallel);
  }
  // With None, task.weights keeps its default state; no vector of ones is built here.
  if (!sampleWeight.is_none()) {
    const py::array weights = oneDimensional(sampleWeight, "sample_weight");
    if (weights.dtype().kind() != 'f') {
      throw std::invalid_argument("sample_weight: must be float32 or float64, not " +
                                  dtypeName(weights));
    }
    task.weights = floatRow(weights, parallel);
  }
  return task;
}
