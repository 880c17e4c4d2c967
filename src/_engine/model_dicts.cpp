/*
 * Converts fitted columns between the engine's ColumnModel and Python dicts, in both directions.
 * On the way out, modelDict writes the keys of the column's kind and putBinTable adds the per-bin
 * arrays. On the way in, modelOf reads only the kind, the cuts or groups, and the specials, and
 * leaves the bin table untouched. Special groups are doubles in the model for both kinds, so
 * categorical ones become integer codes going out and doubles again coming in.
 */
#include "_engine/model_dicts.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <stdexcept>

#include "_engine/array_views.hpp"
#include "engine/bin_lookup.hpp"

namespace py = pybind11;

namespace {

template <typename Value>
py::list listsOf(const std::vector<std::vector<Value>>& groups) {
  py::list lists;
  for (const auto& group : groups) {
    py::list items;
    for (const Value item : group)
      items.append(item);
    lists.append(std::move(items));
  }
  return lists;
}

// Accepts any iterable of iterables, not just lists. A level that cannot be iterated raises
// error_already_set and an item of the wrong type raises cast_error; both end as the same
// ValueError. For int64_t, a float such as 1.5 is refused, not truncated.
template <typename Value>
std::vector<std::vector<Value>> listsFrom(const py::handle& object, const std::string& name) {
  std::vector<std::vector<Value>> groups;
  try {
    for (const py::handle group : object) {
      groups.emplace_back();
      for (const py::handle item : group)
        groups.back().push_back(item.cast<Value>());
    }
  } catch (const py::error_already_set&) {
    throw std::invalid_argument(name + ": expected a list of lists of numbers");
  } catch (const py::cast_error&) {
    throw std::invalid_argument(name + ": expected a list of lists of numbers");
  }
  return groups;
}

}  // namespace

void putBinTable(py::dict& dict, const engine::BinTable& bins, const engine::FitRequest& request) {
  dict["count"] = arrayOf<int64_t>(bins.count);
  dict["weight"] = arrayOf<double>(bins.weight);
  if (engine::isClassification(request.criterion)) {
    dict["prediction"] = arrayOf<int64_t>(bins.prediction);
  } else {
    dict["prediction"] = arrayOf<double>(bins.prediction);
  }
  // One row per bin: 3 bins with statsWidth 2 give a (3, 2) array. The flat copy below relies on
  // bins.stats being stored row by row and holding exactly size() * statsWidth values.
  py::array_t<double> stats(
      {static_cast<py::ssize_t>(bins.size()), static_cast<py::ssize_t>(bins.statsWidth)});
  std::copy(bins.stats.begin(), bins.stats.end(), stats.mutable_data());
  dict["stats"] = stats;
}

py::dict modelDict(const engine::ColumnModel& model, const engine::FitRequest& request) {
  const engine::BinTable& bins = model.bins;
  py::dict dict;
  if (model.kind == engine::ColumnKind::Numeric) {
    dict["kind"] = "numeric";
    dict["cuts"] = arrayOf<double>(model.cuts);
    dict["specials"] = listsOf(model.specials);
  } else {
    dict["kind"] = "categorical";
    dict["groups"] = listsOf(model.groups);
    std::vector<std::vector<int64_t>> specials;
    for (const auto& group : model.specials)
      specials.push_back(engine::categoryCodesOf(group));
    dict["specials"] = listsOf(specials);
  }
  putBinTable(dict, bins, request);
  // The missing bin comes last, so back() is its row count; the table must hold at least that bin.
  dict["missing_count"] = bins.count.back();
  py::list relaxed;
  for (const Constraint c : model.relaxed)
    relaxed.append(constraintName(c));
  dict["relaxed"] = relaxed;
  dict["trend"] = trendName(model.trend);
  return dict;
}

engine::ColumnModel modelOf(const py::handle& object, const std::string& name) {
  if (!py::isinstance<py::dict>(object)) {
    throw std::invalid_argument(name + ": expected a model dict as fit returns");
  }
  const py::dict dict = py::reinterpret_borrow<py::dict>(object);
  if (!dict.contains("kind")) throw std::invalid_argument(name + ": no 'kind'");
  const std::string kind = py::str(dict["kind"]);
  engine::ColumnModel model;
  if (kind == "numeric") {
    if (!dict.contains("cuts")) throw std::invalid_argument(name + ": no 'cuts'");
    const py::array cuts = oneDimensional(dict["cuts"], name + "['cuts']");
    // check_ compares the dtype without converting, so float32 or integer cuts are refused rather
    // than silently cast.
    if (!py::array_t<double>::check_(cuts)) {
      throw std::invalid_argument(name + ": cuts must be float64, not " + dtypeName(cuts));
    }
    const auto values = py::reinterpret_borrow<py::array_t<double>>(cuts);
    model.cuts.assign(values.data(), values.data() + values.shape(0));
    // Specials are optional: a missing key and None both leave the model without special groups.
    if (dict.contains("specials") && !dict["specials"].is_none()) {
      model.specials = listsFrom<double>(dict["specials"], name + "['specials']");
    }
  } else if (kind == "categorical") {
    if (!dict.contains("groups")) throw std::invalid_argument(name + ": no 'groups'");
    // Only this branch sets the kind; the numeric one relies on a new ColumnModel starting as
    // Numeric.
    model.kind = engine::ColumnKind::Categorical;
    model.groups = listsFrom<int64_t>(dict["groups"], name + "['groups']");
    if (dict.contains("specials") && !dict["specials"].is_none()) {
      for (const auto& group : listsFrom<int64_t>(dict["specials"], name + "['specials']"))
        model.specials.emplace_back(group.begin(), group.end());
    }
  } else {
    throw std::invalid_argument(name + ": kind must be 'numeric' or 'categorical' (got '" + kind +
                                "')");
  }
  return model;
}
