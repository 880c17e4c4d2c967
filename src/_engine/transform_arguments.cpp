/*
 * Checks the models and out arguments of transform and turns them into what the engine works with:
 * one BinLookup per column and an OutView onto the caller's own array. binLookups has to run
 * first, since outView asks the lookups for their largest bins. The refusals made here are
 * std::invalid_argument, which Python sees as ValueError, and they name the argument or item at
 * fault. Nothing is written to the array at this stage.
 */
#include "_engine/transform_arguments.hpp"

#include <stdexcept>
#include <string>

#include "_engine/array_views.hpp"
#include "_engine/model_dicts.hpp"

namespace py = pybind11;
using engine::BinLookup;
using engine::ColumnKind;
using engine::OutType;

namespace {

// The lookup of one model dict, checked against its column.
BinLookup lookupFor(const py::handle& item, const engine::ColumnView& column,
                    const std::string& name) {
  const engine::ColumnModel model = modelOf(item, name);
  if (model.kind != column.kind) {
    throw std::invalid_argument(name + ": a " +
                                (model.kind == ColumnKind::Numeric ? "numeric" : "categorical") +
                                " model for a " +
                                (column.kind == ColumnKind::Numeric ? "numeric" : "categorical") +
                                " column");
  }
  // Codes are held against this column's own category count: with 3 categories, 0 to 2 pass and 3
  // is refused. A numeric model has no groups, so the loop does nothing for it.
  for (const auto& group : model.groups) {
    for (const int64_t code : group) {
      if (code < 0 || code >= column.numCategories) {
        throw std::invalid_argument(name + ": category code " + std::to_string(code) +
                                    " outside [0, " + std::to_string(column.numCategories) + ")");
      }
    }
  }
  BinLookup lookup = engine::lookupOf(model);
  engine::checkLookup(lookup);
  return lookup;
}

// Matches the dtype without converting, because the bins must land in the caller's array and not
// in a converted copy. For other dtypes, such as int32 or float64, it returns false and leaves
// `type` as it was.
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
  // A str is a sequence too, so it is excluded by hand. Tuples pass, but a generator does not, as
  // the length is needed before the first model is read.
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
    try {
      lookups.push_back(lookupFor(items[c], columns[c], name));
    } catch (const std::invalid_argument& e) {
      const std::string what = e.what();
      // Errors from modelOf already start with the item's name, while others may not. rfind with
      // position 0 tests only for a prefix, so the name is added where it is absent and not
      // doubled where it is present.
      throw std::invalid_argument(what.rfind(name, 0) == 0 ? what : name + ": " + what);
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
  if (array.ndim() != 2 || static_cast<size_t>(array.shape(1)) != columns.size()) {
    throw std::invalid_argument("out: expected shape (n, " + std::to_string(columns.size()) + ")");
  }
  if (!array.writeable()) throw std::invalid_argument("out: array is read-only");
  view.rows = static_cast<size_t>(array.shape(0));
  view.columns = columns.size();
  // NumPy strides count bytes, which is why data is a char pointer. A row-major uint16 array with
  // 3 columns has a row stride of 6 and a column stride of 2; slices and column-major arrays work
  // through their own strides.
  view.rowStride = array.strides(0);
  view.columnStride = array.strides(1);
  // The const_cast is allowed because read-only arrays were turned away above.
  view.data = static_cast<char*>(const_cast<void*>(array.data()));
  for (size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].length != view.rows) {
      throw std::invalid_argument(itemName("columns", c) + ": length " +
                                  std::to_string(columns[c].length) +
                                  " does not match out.shape[0] = " + std::to_string(view.rows));
    }
    // Checked for each column before the engine writes, so that no bin number is cut short: a
    // largest bin of 255 fits uint8, while 256 needs a wider dtype.
    const uint64_t largest = engine::largestBin(lookups[c]);
    if (largest > engine::largestValueOf(view.type)) {
      throw std::invalid_argument("out: dtype " + dtypeName(array) + " cannot hold bin " +
                                  std::to_string(largest) + " of " + itemName("models", c));
    }
  }
  return view;
}
