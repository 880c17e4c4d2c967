/*
 * Turns the NumPy arrays of a call into engine column views without copying their data.
 * columnViews walks the items: a tuple goes through codesView, anything else must be a float
 * array, and both paths check the shape, then the dtype, before viewOf takes the raw pointer. Each
 * array viewed is also pushed to `arrays`, whose handles keep that memory alive, so `arrays` must
 * outlive the views. Failures are thrown as std::invalid_argument, which pybind11 raises as
 * ValueError.
 */
#include "_engine/array_views.hpp"

#include <stdexcept>

namespace py = pybind11;
using engine::ColumnKind;
using engine::ColumnView;
using engine::ValueType;

namespace {

// check_ compares dtypes and converts nothing, so bool, float16 and byte-swapped arrays match no
// branch. On false `type` stays unset, and callers must test the result before reading it.
bool valueTypeOf(const py::array& a, ValueType& type) {
  if (py::array_t<float>::check_(a)) {
    type = ValueType::Float32;
  } else if (py::array_t<double>::check_(a)) {
    type = ValueType::Float64;
  } else if (py::array_t<int8_t>::check_(a)) {
    type = ValueType::Int8;
  } else if (py::array_t<int16_t>::check_(a)) {
    type = ValueType::Int16;
  } else if (py::array_t<int32_t>::check_(a)) {
    type = ValueType::Int32;
  } else if (py::array_t<int64_t>::check_(a)) {
    type = ValueType::Int64;
  } else if (py::array_t<uint8_t>::check_(a)) {
    type = ValueType::UInt8;
  } else if (py::array_t<uint16_t>::check_(a)) {
    type = ValueType::UInt16;
  } else if (py::array_t<uint32_t>::check_(a)) {
    type = ValueType::UInt32;
  } else if (py::array_t<uint64_t>::check_(a)) {
    type = ValueType::UInt64;
  } else {
    return false;
  }
  return true;
}

bool isFloat(ValueType type) {
  return type == ValueType::Float32 || type == ValueType::Float64;
}

// Expects a 1-D array, since only axis 0 is read. NumPy strides count bytes and may be negative or
// wider than an entry, as in a[::-1] or one column of a matrix, hence the char pointer.
ColumnView viewOf(const py::array& a, ColumnKind kind, ValueType type) {
  ColumnView view;
  view.kind = kind;
  view.type = type;
  view.data = static_cast<const char*>(a.data());
  view.stride = a.strides(0);
  view.length = static_cast<size_t>(a.shape(0));
  return view;
}

ColumnView codesView(const py::tuple& item, const std::string& name,
                     std::vector<py::array>& arrays) {
  if (item.size() != 2) {
    throw std::invalid_argument(name + ": expected a tuple (codes, n_categories)");
  }
  py::array codes = oneDimensional(item[0], name + " codes");
  ValueType type;
  // The order matters: || stops at an unknown dtype, so isFloat never sees an unset type.
  if (!valueTypeOf(codes, type) || isFloat(type)) {
    throw std::invalid_argument(name + ": codes must have an integer dtype, not " +
                                dtypeName(codes));
  }
  // Accepts whatever has __index__, NumPy integers included, and refuses 3.0. The call returns a
  // new reference, which is why it is stolen, or null with a Python error pending.
  const py::object count = py::reinterpret_steal<py::object>(PyNumber_Index(item[1].ptr()));
  if (!count) {
    PyErr_Clear();
    throw std::invalid_argument(name + ": n_categories must be an integer");
  }
  const long long categories = count.cast<long long>();
  if (categories < 0) throw std::invalid_argument(name + ": n_categories must be >= 0");
  ColumnView view = viewOf(codes, ColumnKind::Categorical, type);
  view.numCategories = categories;
  // Moving the handle leaves the array object and its data where they are, so the pointer in
  // `view` still holds.
  arrays.push_back(std::move(codes));
  return view;
}

}  // namespace

std::string itemName(const char* name, size_t index) {
  return std::string(name) + "[" + std::to_string(index) + "]";
}

std::string dtypeName(const py::array& array) {
  return py::str(array.dtype()).cast<std::string>();
}

py::array oneDimensional(const py::handle& object, const std::string& name) {
  if (!py::isinstance<py::array>(object)) {
    throw std::invalid_argument(name + ": expected a NumPy array, got " +
                                py::str(py::type::of(object).attr("__name__")).cast<std::string>());
  }
  py::array array = py::reinterpret_borrow<py::array>(object);
  if (array.ndim() != 1) {
    throw std::invalid_argument(name + ": expected a 1-D array, got " +
                                std::to_string(array.ndim()) + " dimensions");
  }
  return array;
}

std::vector<ColumnView> columnViews(const py::handle& columns, std::vector<py::array>& arrays) {
  // Strings and arrays also pass as Python sequences; without these two tests a 2-D matrix would
  // be read row by row as columns.
  if (!py::isinstance<py::sequence>(columns) || py::isinstance<py::str>(columns) ||
      py::isinstance<py::array>(columns)) {
    throw std::invalid_argument("columns: expected a list of arrays");
  }
  const py::sequence items = py::reinterpret_borrow<py::sequence>(columns);
  std::vector<ColumnView> views;
  views.reserve(items.size());
  for (size_t c = 0; c < items.size(); ++c) {
    const std::string name = itemName("columns", c);
    const py::object item = items[c];
    if (py::isinstance<py::tuple>(item)) {
      views.push_back(codesView(item.cast<py::tuple>(), name, arrays));
      continue;
    }
    py::array values = oneDimensional(item, name);
    ValueType type;
    if (!valueTypeOf(values, type) || !isFloat(type)) {
      throw std::invalid_argument(name + ": numeric columns must be float32 or float64, not " +
                                  dtypeName(values) + " (pass (codes, n_categories) for codes)");
    }
    views.push_back(viewOf(values, ColumnKind::Numeric, type));
    arrays.push_back(std::move(values));
  }
  return views;
}
