/*
 * Turns a fitted column into a Python dict whose arrays and lists are copies, independent of the
 * model. The column kind decides between cuts and groups, and the criterion decides the type of
 * the predictions.
 */
#include "engine_python/model_dicts.hpp"

#include <pybind11/numpy.h>

#include <algorithm>

namespace py = pybind11;

namespace {

template <typename Target, typename Source>
py::array_t<Target> arrayOf(const std::vector<Source>& values) {
  py::array_t<Target> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// Nested lists rather than an array, because groups can differ in length.
py::list groupsOf(const engine::ColumnModel& model) {
  py::list groups;
  for (const auto& group : model.groups) {
    py::list codes;
    for (const int64_t code : group)
      codes.append(code);
    groups.append(std::move(codes));
  }
  return groups;
}

}  // namespace

py::dict modelDict(const engine::ColumnModel& model, const engine::FitTask& task) {
  const engine::BinTable& bins = model.bins;
  py::dict dict;
  if (model.kind == engine::ColumnKind::Numeric) {
    dict["kind"] = "numeric";
    dict["cuts"] = arrayOf<double>(model.cuts);
  } else {
    dict["kind"] = "categorical";
    dict["groups"] = groupsOf(model);
  }
  dict["count"] = arrayOf<int64_t>(bins.count);
  dict["weight"] = arrayOf<double>(bins.weight);
  if (engine::isClassification(task.criterion)) {
    dict["prediction"] = arrayOf<int64_t>(bins.prediction);
  } else {
    dict["prediction"] = arrayOf<double>(bins.prediction);
  }
  // The flat stats are laid out row by row, one row per bin: with 3 bins and a width of 2, element
  // 3 lands in row 1, column 1. The copy has no bounds check, so stats must hold exactly size
  // times width values.
  py::array_t<double> stats(
      {static_cast<py::ssize_t>(bins.size()), static_cast<py::ssize_t>(bins.statsWidth)});
  std::copy(bins.stats.begin(), bins.stats.end(), stats.mutable_data());
  dict["stats"] = stats;
  // The missing bin comes last, so count must never be empty here.
  dict["missing_count"] = bins.count.back();
  return dict;
}
