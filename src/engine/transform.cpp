#include "engine/transform.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/byte_bins.hpp"
#include "engine/float_column.hpp"
#include "engine/numeric_bins.hpp"
#include "engine/thread_pool.hpp"

namespace engine {

namespace {

// Rows per work item: enough to amortise handing it out, few enough to share one long column.
constexpr size_t kRowsPerItem = size_t{1} << 16;
// Rows per pass through the kernels: their buffers stay in the first-level cache.
constexpr size_t kBlock = 512;
// From this many cuts a byte output is binned by ByteBins, whose table costs about as much to
// build as a work item takes to bin, and so only for columns of a work item or more.
constexpr size_t kByteBinsFrom = 16;

bool contiguousFloats(const ColumnView& view) {
  return view.type == ValueType::Float32 &&
         view.stride == static_cast<std::ptrdiff_t>(sizeof(float)) &&
         reinterpret_cast<uintptr_t>(view.data) % alignof(float) == 0;
}

// The float32 values of rows [start, start + count): in place when the column is contiguous,
// else rounded or gathered into buffer.
const float* loadFloats(const ColumnView& view, size_t start, size_t count, float* buffer) {
  if (contiguousFloats(view)) return reinterpret_cast<const float*>(view.data) + start;
  float* values = buffer;
  if (view.type == ValueType::Float32) {
    for (size_t i = 0; i < count; ++i)
      values[i] = view.at<float>(start + i);
  } else {
    for (size_t i = 0; i < count; ++i)
      values[i] = toFloat32(view.at<double>(start + i));
  }
  return values;
}

template <typename Code>
void lookUpCodes(const ColumnView& view, const BinLookup& lookup, size_t start, size_t count,
                 uint32_t* bins) {
  const int64_t* table = lookup.binOfCode.data();
  const int64_t size = static_cast<int64_t>(lookup.binOfCode.size());
  const auto missing = static_cast<uint32_t>(lookup.missingBin);
  for (size_t i = 0; i < count; ++i) {
    const int64_t code = view.at<Code>(start + i);
    bins[i] = code >= 0 && code < size ? static_cast<uint32_t>(table[code]) : missing;
  }
}

template <typename T>
void store(const OutView& out, size_t column, size_t start, size_t count, const uint32_t* bins) {
  char* first = out.data + static_cast<std::ptrdiff_t>(column) * out.columnStride;
  if (out.rowStride == static_cast<std::ptrdiff_t>(sizeof(T))) {
    // A contiguous column: one narrowing pass the compiler vectorises.
    T narrowed[kBlock];
    for (size_t i = 0; i < count; ++i)
      narrowed[i] = static_cast<T>(bins[i]);
    std::memcpy(first + static_cast<std::ptrdiff_t>(start * sizeof(T)), narrowed,
                count * sizeof(T));
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const T bin = static_cast<T>(bins[i]);
    std::memcpy(first + static_cast<std::ptrdiff_t>(start + i) * out.rowStride, &bin, sizeof(T));
  }
}

void storeBins(const OutView& out, size_t column, size_t start, size_t count,
               const uint32_t* bins) {
  switch (out.type) {
    case OutType::UInt8:
      return store<uint8_t>(out, column, start, count, bins);
    case OutType::UInt16:
      return store<uint16_t>(out, column, start, count, bins);
    case OutType::UInt32:
      return store<uint32_t>(out, column, start, count, bins);
    case OutType::UInt64:
      return store<uint64_t>(out, column, start, count, bins);
    case OutType::Int64:
      return store<int64_t>(out, column, start, count, bins);
  }
}

// Values equal to a special code move to its bin; the other values the cuts call missing move
// behind the special bins.
template <typename Bin>
void applySpecials(const BinLookup& lookup, const float* values, Bin* bins, size_t count) {
  const auto valueMissing = static_cast<Bin>(lookup.cuts.size() + 1);
  const auto missing = static_cast<Bin>(lookup.missingBin);
  for (size_t i = 0; i < count; ++i) {
    const int group = lookup.specials.groupOf(values[i]);
    if (group >= 0) {
      bins[i] = static_cast<Bin>(valueMissing + group);
    } else if (bins[i] == valueMissing) {
      bins[i] = missing;
    }
  }
}

// A work item of a column ByteBins bins: the bytes go straight into a contiguous output.
void transformBytes(const ColumnView& view, const BinLookup& lookup, const ByteBins& bytes,
                    const OutView& out, size_t column, size_t begin, size_t end) {
  char* first = out.data + static_cast<std::ptrdiff_t>(column) * out.columnStride;
  const bool contiguous = out.rowStride == 1;
  float values[kBlock];
  uint8_t buffer[kBlock];
  for (size_t start = begin; start < end; start += kBlock) {
    const size_t count = std::min(kBlock, end - start);
    const float* loaded = loadFloats(view, start, count, values);
    uint8_t* bins = contiguous ? reinterpret_cast<uint8_t*>(first) + start : buffer;
    bytes.binsOf(loaded, bins, count);
    if (!lookup.specials.empty()) applySpecials(lookup, loaded, bins, count);
    if (!contiguous) {
      for (size_t i = 0; i < count; ++i)
        first[static_cast<std::ptrdiff_t>(start + i) * out.rowStride] = static_cast<char>(bins[i]);
    }
  }
}

// One work item: rows [begin, begin + kRowsPerItem) of one column, in blocks.
void transformItem(const ColumnView& view, const BinLookup& lookup, const NumericBins* numeric,
                   const ByteBins* bytes, const OutView& out, size_t column, size_t begin) {
  const size_t end = std::min(out.rows, begin + kRowsPerItem);
  if (bytes != nullptr) return transformBytes(view, lookup, *bytes, out, column, begin, end);
  float values[kBlock];
  uint32_t bins[kBlock];
  for (size_t start = begin; start < end; start += kBlock) {
    const size_t count = std::min(kBlock, end - start);
    if (numeric != nullptr) {
      const float* loaded = loadFloats(view, start, count, values);
      numeric->binsOf(loaded, bins, count);
      if (!lookup.specials.empty()) applySpecials(lookup, loaded, bins, count);
    } else {
      withCodeType(view.type, [&](auto code) {
        lookUpCodes<decltype(code)>(view, lookup, start, count, bins);
      });
    }
    storeBins(out, column, start, count, bins);
  }
}

}  // namespace

uint64_t largestValueOf(OutType type) {
  switch (type) {
    case OutType::UInt8:
      return std::numeric_limits<uint8_t>::max();
    case OutType::UInt16:
      return std::numeric_limits<uint16_t>::max();
    case OutType::UInt32:
      return std::numeric_limits<uint32_t>::max();
    case OutType::UInt64:
      return std::numeric_limits<uint64_t>::max();
    case OutType::Int64:
      return std::numeric_limits<int64_t>::max();
  }
  return 0;
}

void transform(const std::vector<ColumnView>& columns, const std::vector<BinLookup>& lookups,
               const OutView& out, long threads) {
  // Thresholds are derived once per column, before the work is shared out.
  std::vector<std::unique_ptr<NumericBins>> numeric(columns.size());
  std::vector<std::unique_ptr<ByteBins>> bytes(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) {
    const BinLookup& lookup = lookups[c];
    if (lookup.kind != ColumnKind::Numeric) continue;
    if (out.type == OutType::UInt8 && out.rows >= kRowsPerItem &&
        lookup.cuts.size() >= kByteBinsFrom && lookup.cuts.size() <= ByteBins::kMaxCuts &&
        largestBin(lookup) <= largestValueOf(OutType::UInt8)) {
      bytes[c] = std::make_unique<ByteBins>(lookup.cuts);
    } else {
      numeric[c] = std::make_unique<NumericBins>(lookup.cuts);
    }
  }
  const size_t chunks = (out.rows + kRowsPerItem - 1) / kRowsPerItem;
  const size_t items = chunks * columns.size();
  try {
    forEachItem(items, resolveThreadCount(threads, items), [&](size_t item) {
      const size_t column = item / chunks;
      transformItem(columns[column], lookups[column], numeric[column].get(), bytes[column].get(),
                    out, column, (item % chunks) * kRowsPerItem);
    });
  } catch (const ItemError& error) {
    throw ItemError(error.item() / chunks, error.cause());
  }
}

}  // namespace engine
