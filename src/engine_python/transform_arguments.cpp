/*
 * Checks the models and output array given to transform and converts them to the engine's own
 * structures. binLookups comes first and builds one lookup per column, choosing the expected model
 * form from the column's kind. outView then uses those lookups to make sure every bin fits the
 * output dtype. Problems found here are raised as invalid_argument with the argument named, before
 * anything is written to the output.
 */
#include "engine_python/transform_arguments.hpp"

#include <stdexcept>
#include <string>

#include "engine_python/array_views.hpp"

namespace py = pybind11;
using engine::BinLookup;
using engine::ColumnKind;
using engine::OutType;

namespace {

BinLookup numericLookup(const py::handle& model, const std::string& name) {
  const py::array cuts = oneDimensional(model, name);
  // The dtype must already be float64; nothing is converted. That is what makes the
  // reinterpret_borrow below valid.
  if (!py::array_t<double>::check_(cuts)) {
    throw std::invalid_argument(name + ": cuts must be float64, not " + dtypeName(cuts));
  }
  BinLookup lookup;
  const auto values = py::reinterpret_borrow<py::array_t<double>>(cuts);
  // at() follows the array's strides, so a sliced or reversed view of cuts is read correctly.
  for (py::ssize_t j = 0; j < cuts.shape(0); ++j)
    lookup.cuts.push_back(values.at(j));
  // k cuts separate k + 1 bins numbered 0 to k, and the missing bin takes the next number. Cuts
  // [1.5, 4.0] give bins 0, 1 and 2 with missing bin 3; no cuts give bin 0 and missing bin 1.
  lookup.missingBin = lookup.cuts.size() + 1;
  return lookup;
}

BinLookup categoricalLookup(const py::handle& model, const std::string& name) {
  // The type is tested first because len() would raise its own error on an object without a
  // length.
  if (!py::isinstance<py::tuple>(model) || py::len(model) != 2) {
    throw std::invalid_argument(name + ": expected a tuple (bin_of_code, missing_bin)");
  }
  const py::tuple pair = py::reinterpret_borrow<py::tuple>(model);
  const py::array table = oneDimensional(pair[0], name + " bin_of_code");
  if (!py::array_t<int64_t>::check_(table)) {
    throw std::invalid_argument(name + ": bin_of_code must be int64, not " + dtypeName(table));
  }
  BinLookup lookup;
  lookup.kind = ColumnKind::Categorical;
  const auto bins = py::reinterpret_borrow<py::array_t<int64_t>>(table);
  // The position in the table is the category code: [0, 2, 1] sends code 1 to bin 2.
  for (py::ssize_t code = 0; code < table.shape(0); ++code)
    lookup.binOfCode.push_back(bins.at(code));
  // Read as signed so that a negative number can be rejected before the cast to uint64_t would
  // wrap it.
  const long long missing = pair[1].cast<long long>();
  if (missing < 0) throw std::invalid_argument(name + ": missing_bin must be >= 0");
  lookup.missingBin = static_cast<uint64_t>(missing);
  return lookup;
}

// Matches the dtype without converting, so int32, bool and float arrays are refused. On false,
// type is left unchanged.
bool outTypeOf(const py::array& out, OutType& type) {
  if (py::array_t<uint8_t>::check_(out)) {
    type = OutType::UInt8;
  } else if (py::array_t<uint16_t>::check_(out)) {
    type = OutType::UInt16;
  } else if (py::array_t<uint32_t>::check_(out)) {
    type = OutType::UInt32;
  } else if (py::array_t<uint64_t>::check_(out)) {
    type = OutType::UInt64;
  } else if (py::array_t<int64_t>::check_(out)) {
    type = OutType::Int64;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::vector<BinLookup> binLookups(const py::handle& models,
                                  const std::vector<engine::ColumnView>& columns) {
  // A str is also a Python sequence, so it is excluded by name; otherwise its characters would be
  // taken as models.
  if (!py::isinstance<py::sequence>(models) || py::isinstance<py::str>(models)) {
    throw std::invalid_argument("models: expected a list with one model per column");
  }
  const py::sequence items = py::reinterpret_borrow<py::sequence>(models);
  if (items.size() != columns.size()) {
    throw std::invalid_argument("models: " + std::to_string(items.size()) + " models for " +
                                std::to_string(columns.size()) + " columns");
  }
  std::vector<BinLookup> lookups;
  for (size_t c = 0; c < columns.size(); ++c) {
    const std::string name = itemName("models", c);
    // The column's kind decides how the model is read, so a tuple given for a numeric column is an
    // error and not a categorical model.
    lookups.push_back(columns[c].kind == ColumnKind::Numeric ? numericLookup(items[c], name)
                                                             : categoricalLookup(items[c], name));
    // checkLookup does not know which model it was given, so its message is prefixed with the name
    // here.
    try {
      engine::checkLookup(lookups.back());
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(name + ": " + e.what());
    }
  }
  return lookups;
}

engine::OutView outView(const py::handle& out, const std::vector<engine::ColumnView>& columns,
                        const std::vector<BinLookup>& lookups) {
  if (!py::isinstance<py::array>(out)) throw std::invalid_argument("out: expected a NumPy array");
  const py::array array = py::reinterpret_borrow<py::array>(out);
  engine::OutView view;
  if (!outTypeOf(array, view.type)) {
    throw std::invalid_argument("out: dtype must be uint8, uint16, uint32, uint64 or int64, not " +
                                dtypeName(array));
  }
  // The dimension count is tested first because shape(1) throws on an array with fewer than two
  // dimensions.
  if (array.ndim() != 2 || static_cast<size_t>(array.shape(1)) != columns.size()) {
    throw std::invalid_argument("out: expected shape (n, " + std::to_string(columns.size()) + ")");
  }
  if (!array.writeable()) throw std::invalid_argument("out: array is read-only");
  view.rows = static_cast<size_t>(array.shape(0));
  view.columns = columns.size();
  // NumPy strides are in bytes, and keeping both lets out be C-ordered, Fortran-ordered or a slice
  // of a larger array.
  view.rowStride = array.strides(0);
  view.columnStride = array.strides(1);
  // Dropping const is acceptable only after the writeable check above. The view does not own the
  // buffer, so out must stay alive while the view is used.
  view.data = static_cast<char*>(const_cast<void*>(array.data()));
  for (size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].length != view.rows) {
      throw std::invalid_argument(itemName("columns", c) + ": length " +
                                  std::to_string(columns[c].length) +
                                  " does not match out.shape[0] = " + std::to_string(view.rows));
    }
    // Prevents bins from being truncated when written: a largest bin of 256 is refused for uint8,
    // which ends at 255.
    const uint64_t largest = engine::largestBin(lookups[c]);
    if (largest > engine::largestValueOf(view.type)) {
      throw std::invalid_argument("out: dtype " + dtypeName(array) + " cannot hold bin " +
                                  std::to_string(largest) + " of " + itemName("models", c));
    }
  }
  return view;
}
