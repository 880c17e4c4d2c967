/*
 * Checks the fit arguments that arrive from Python and builds a FitTask from them. Bad values end
 * in std::invalid_argument, which pybind11 turns into ValueError, with the argument's name in the
 * message. The criterion is settled first, because it decides whether y must hold integer class
 * indices or floating-point targets; the length of y then fixes how many weights are accepted. The
 * code works on Python objects throughout, so the caller must hold the GIL.
 */
#include "engine_python/fit_arguments.hpp"

#include <pybind11/numpy.h>

#include <optional>
#include <stdexcept>

#include "engine_python/array_views.hpp"

namespace py = pybind11;
using engine::Criterion;

namespace {

Criterion criterionOf(const std::string& name) {
  if (const std::optional<Criterion> kind = criterionNamed(name)) return *kind;
  throw std::invalid_argument(
      "criterion must be 'gini', 'entropy', 'squared_error' or 'absolute_error' (got '" + name +
      "')");
}

// Rounded to float32 as NumPy casts, as Discretizers receives its float arguments.
arma::Row<float> floatRow(const py::array& values) {
  // forcecast permits the narrowing from float64. Both callers have checked by then that the dtype
  // is a floating one.
  const auto converted = py::array_t<float, py::array::forcecast>::ensure(values);
  arma::Row<float> row(static_cast<size_t>(converted.shape(0)), arma::fill::none);
  // Unchecked: the array is 1-D of row.n_elem entries, and checked reads cost a call per row.
  const auto value = converted.unchecked<1>();
  for (size_t i = 0; i < row.n_elem; ++i)
    row[i] = value(static_cast<py::ssize_t>(i));
  return row;
}

arma::Row<size_t> classIndices(const py::array& y, size_t numClasses) {
  const std::string range = "y: class index out of range [0, " + std::to_string(numClasses) + ")";
  arma::Row<size_t> labels(static_cast<size_t>(y.shape(0)), arma::fill::none);
  // Unsigned labels are read as uint64, because values from 2^63 up do not fit int64. Signed ones
  // take the path below, where a negative label can still be recognised.
  if (y.dtype().kind() == 'u') {
    const auto values = py::array_t<uint64_t, py::array::forcecast>::ensure(y);
    const auto value = values.unchecked<1>();
    for (size_t i = 0; i < labels.n_elem; ++i) {
      const uint64_t label = value(static_cast<py::ssize_t>(i));
      if (label >= numClasses) throw std::invalid_argument(range);
      labels[i] = label;
    }
    return labels;
  }
  const auto values = py::array_t<int64_t, py::array::forcecast>::ensure(y);
  const auto value = values.unchecked<1>();
  for (size_t i = 0; i < labels.n_elem; ++i) {
    const int64_t label = value(static_cast<py::ssize_t>(i));
    // With 3 classes, labels 0, 1 and 2 pass, while -1 and 3 are refused. The sign is tested
    // before the cast to unsigned, which would hide it.
    if (label < 0 || static_cast<uint64_t>(label) >= numClasses) {
      throw std::invalid_argument(range);
    }
    labels[i] = static_cast<size_t>(label);
  }
  return labels;
}

// An integer argument (anything with __index__), or ValueError naming it.
long long integerOf(const py::handle& value, const std::string& name) {
  // PyNumber_Index returns a new reference, which the steal takes over, or null with a Python
  // error set. A float such as 5.0 has no __index__ and is refused, not truncated.
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) {
    // The pending Python error must go, because the C++ exception that names the argument replaces
    // it.
    PyErr_Clear();
    throw std::invalid_argument(name + " must be an integer");
  }
  return index.cast<long long>();
}

std::vector<size_t> leafSizes(const py::handle& minLeafSize, size_t columns) {
  // A lone integer gives a single entry whatever the number of columns; a sequence or array must
  // give exactly one per column.
  if (!py::isinstance<py::sequence>(minLeafSize) && !py::isinstance<py::array>(minLeafSize)) {
    return {nonNegative(integerOf(minLeafSize, "min_leaf_size"), "min_leaf_size")};
  }
  const py::sequence entries = py::reinterpret_borrow<py::sequence>(minLeafSize);
  if (entries.size() != columns) {
    throw std::invalid_argument("min_leaf_size: " + std::to_string(entries.size()) +
                                " entries for " + std::to_string(columns) + " columns");
  }
  std::vector<size_t> sizes;
  for (size_t c = 0; c < entries.size(); ++c) {
    // The name is built from the position, so that an error points at the entry that caused it.
    const std::string name = itemName("min_leaf_size", c);
    sizes.push_back(nonNegative(integerOf(entries[c], name), name.c_str()));
  }
  return sizes;
}

}  // namespace

// Takes a signed value so that a negative argument can be reported as it was given; as a size_t,
// -1 would already have become a huge number.
size_t nonNegative(long long value, const char* name) {
  if (value < 0) {
    throw std::invalid_argument(std::string(name) + " must be >= 0 (got " + std::to_string(value) +
                                ")");
  }
  return static_cast<size_t>(value);
}

// Refuses 0 and everything below -1. The -1 itself passes through unchanged, as resolveThreadCount
// reads it as every core.
long checkedThreads(long long nThreads) {
  if (nThreads < 1 && nThreads != -1) {
    throw std::invalid_argument("n_threads must be >= 1 or -1 (got " + std::to_string(nThreads) +
                                ")");
  }
  return static_cast<long>(nThreads);
}

engine::FitTask makeFitTask(const py::handle& y, const std::string& criterion, long long numClasses,
                            const py::handle& sampleWeight, const py::handle& minLeafSize,
                            size_t columns, double minGain, long long maxDepth,
                            long long maxLeafNodes) {
  engine::FitTask task;
  task.criterion = criterionOf(criterion);
  const py::array target = oneDimensional(y, "y");
  const char kind = target.dtype().kind();
  if (engine::isClassification(task.criterion)) {
    // n_classes is looked at for classification only; a regression fit ignores whatever was
    // passed.
    if (numClasses < 2) {
      throw std::invalid_argument("n_classes must be >= 2 for criterion '" + criterion + "' (got " +
                                  std::to_string(numClasses) + ")");
    }
    // Checked before classIndices converts the array, because its forced cast would quietly turn a
    // label of 1.7 into class 1.
    if (kind != 'i' && kind != 'u') {
      throw std::invalid_argument("y: class indices must have an integer dtype, not " +
                                  dtypeName(target));
    }
    task.numClasses = static_cast<size_t>(numClasses);
    task.labels = classIndices(target, task.numClasses);
  } else {
    if (kind != 'f') {
      throw std::invalid_argument("y: regression targets must be float32 or float64, not " +
                                  dtypeName(target));
    }
    task.targets = floatRow(target);
  }
  const size_t n = static_cast<size_t>(target.shape(0));
  // None leaves task.weights as the FitTask was constructed.
  if (!sampleWeight.is_none()) {
    const py::array weights = oneDimensional(sampleWeight, "sample_weight");
    if (weights.dtype().kind() != 'f') {
      throw std::invalid_argument("sample_weight: must be float32 or float64, not " +
                                  dtypeName(weights));
    }
    // Rows and weights are matched by position, so the lengths must agree exactly; nothing is
    // broadcast, not even a single weight.
    if (static_cast<size_t>(weights.shape(0)) != n) {
      throw std::invalid_argument("sample_weight: length " + std::to_string(weights.shape(0)) +
                                  " does not match len(y) = " + std::to_string(n));
    }
    task.weights = floatRow(weights);
  }
  task.minLeafSize = leafSizes(minLeafSize, columns);
  task.minGainSplit = minGain;
  // Zero is accepted for both limits and handed on as it is; only negative values are refused
  // here.
  task.maxDepth = nonNegative(maxDepth, "max_depth");
  task.maxLeafNodes = nonNegative(maxLeafNodes, "max_leaf_nodes");
  return task;
}
