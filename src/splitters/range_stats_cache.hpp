#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

// Statistics of the nodes of one growing tree, keyed by the inclusive range of sorted positions
// (start, end) a node covers. The nodes that exist at any time are disjoint, so a start names at
// most one of them: writing a range replaces whatever range started there (a split's left child
// takes its parent's place), and a look-up is two array reads, no hashing.
//
// A node has two fields: its own stats (one part) and, once its best split is known, the stats
// of the two sides (two parts). Every part holds at most `width` values. Own stats sit in one
// array, a slot per node; sides sit in a small pool whose slots are reused once a node's sides
// are emptied, since only nodes waiting to be split have any.
//
// A std::vector copy of a field exists only once a caller asks for it by reference; it lives as
// long as the table and later writes to the field update it, so references behave like
// references into a map of vectors. Replacing a range leaves the old range's copies as they were.
template <typename R>
class RangeStatsTable {
 public:
  static constexpr size_t kMaxParts = 2;
  using Stats = std::vector<R>;
  using Sizes = std::array<size_t, kMaxParts>;

  struct Segment {
    const R* data;
    size_t size;
  };

  explicit RangeStatsTable(size_t width) : width(width) {}
  RangeStatsTable(const RangeStatsTable&) = delete;
  RangeStatsTable& operator=(const RangeStatsTable&) = delete;

  // Makes room for starts below positions up front; pages of the index that no node starts in
  // are never touched.
  void reservePositions(size_t positions) { growIndex(positions); }

  // Makes room for this many nodes' own stats up front.
  void reserveNodes(size_t count) {
    records.reserve(count);
    nodes.reserve(count * width);
  }

  // Whether the range has the field; if so, data points to its parts back to back.
  bool find(size_t field, size_t start, size_t end, const R*& data, Sizes& sizes) const {
    const uint32_t index = indexOf(start, end);
    if (index == kNone) return false;
    const Record& r = records[index];
    if (field == 0) {
      if (r.nodeSize == kNone) return false;
      data = nodes.data() + index * width;
      sizes = Sizes{r.nodeSize, 0};
      return true;
    }
    if (r.sides == kNone) return false;
    if (r.sides == kEmpty) {
      data = nodes.data();
      sizes = Sizes{0, 0};
      return true;
    }
    data = sideValues.data() + size_t{r.sides} * 2 * width;
    const std::array<uint32_t, 2>& s = sideSizes[r.sides];
    sizes = Sizes{s[0], s[1]};
    return true;
  }

  // Adds or replaces the field of the range. The segments must not point into this table.
  void write(size_t field, size_t start, size_t end, const Segment* parts, size_t numParts) {
    for (size_t k = 0; k < numParts; ++k) {
      if (parts[k].size > width)
        throw std::length_error("RangeStatsTable: stats wider than a part");
    }
    const uint32_t index = insert(start, end);
    Record& r = records[index];
    if (field == 0) {
      r.nodeSize = static_cast<uint32_t>(numParts == 0 ? 0 : parts[0].size);
      copyValues(parts[0], nodes.data() + size_t{index} * width);
      if (r.nodeCopy != kNone) refreshCopy(0, index);
      return;
    }
    size_t total = 0;
    for (size_t k = 0; k < numParts; ++k)
      total += parts[k].size;
    if (total == 0) {
      releaseSides(r);
      r.sides = kEmpty;
    } else {
      if (r.sides == kNone || r.sides == kEmpty) r.sides = takeSidesSlot();
      R* out = sideValues.data() + size_t{r.sides} * 2 * width;
      std::array<uint32_t, 2>& s = sideSizes[r.sides];
      s = {0, 0};
      for (size_t k = 0; k < numParts; ++k) {
        copyValues(parts[k], out);
        out += parts[k].size;
        s[k] = static_cast<uint32_t>(parts[k].size);
      }
    }
    if (r.sidesCopy != kNone) refreshCopy(1, index);
  }

  // The node (start, end) splits into (leftStart, leftEnd) and (rightStart, rightEnd): the two
  // parts of its sides become their stats and its own sides are emptied, as if each were
  // written in turn, without copying the sides out first. False, changing nothing, when the
  // node has no sides.
  bool splitSides(size_t start, size_t end, size_t leftStart, size_t leftEnd, size_t rightStart,
                  size_t rightEnd) {
    const uint32_t index = indexOf(start, end);
    if (index == kNone || records[index].sides == kNone) return false;
    const uint32_t pooled = records[index].sides;
    Segment parts[2] = {{nullptr, 0}, {nullptr, 0}};
    if (pooled != kEmpty) {
      const R* first = sideValues.data() + size_t{pooled} * 2 * width;
      parts[0] = {first, sideSizes[pooled][0]};
      parts[1] = {first + parts[0].size, sideSizes[pooled][1]};
    }
    // The pool slot goes back to the free list but keeps its values: writing own stats never
    // touches the pool, so the parts stay readable until both are written.
    write(1, start, end, parts, 0);
    write(0, leftStart, leftEnd, &parts[0], 1);
    write(0, rightStart, rightEnd, &parts[1], 1);
    return true;
  }

  // The node's stats as a vector, or null when the range has none.
  Stats* nodeCopy(size_t start, size_t end) { return copyOf(0, start, end, nodeCopies); }
  // The two sides as vectors, or null when the range has none.
  std::vector<Stats>* sidesCopy(size_t start, size_t end) {
    return copyOf(1, start, end, sidesCopies);
  }

  // Starts loading the index entry of a range that is about to be read.
  void prefetch(size_t start, size_t /*end*/) const {
    if (start < positions) __builtin_prefetch(slotAt.get() + start);
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // A sides field whose parts are all empty: it exists but holds no pool slot.
  static constexpr uint32_t kEmpty = UINT32_MAX - 1;

  struct Record {
    size_t end;
    uint32_t nodeSize = kNone;   // kNone: no stats written
    uint32_t sides = kNone;      // slot in the sides pool, kEmpty or kNone
    uint32_t nodeCopy = kNone;   // into nodeCopies
    uint32_t sidesCopy = kNone;  // into sidesCopies
  };

  struct FreeDeleter {
    void operator()(uint32_t* p) const { std::free(p); }
  };

  void copyValues(const Segment& part, R* out) const {
    if (part.size != 0) std::memcpy(out, part.data, part.size * sizeof(R));
  }

  // The record of the range, or kNone. The index holds record + 1, so zeroed memory is empty.
  uint32_t indexOf(size_t start, size_t end) const {
    if (start >= positions) return kNone;
    const uint32_t index = slotAt.get()[start] - 1;
    if (index == kNone || records[index].end != end) return kNone;
    return index;
  }

  uint32_t insert(size_t start, size_t end) {
    if (start >= positions) growIndex(std::max(start + 1, 2 * positions));
    uint32_t& slot = slotAt.get()[start];
    if (slot != 0) {
      const uint32_t index = slot - 1;
      Record& r = records[index];
      if (r.end != end) {
        // A new node in the old one's place: none of the old one's fields carries over.
        releaseSides(r);
        r = Record{};
        r.end = end;
      }
      return index;
    }
    if (records.size() >= kEmpty) throw std::length_error("RangeStatsTable: too many nodes");
    const uint32_t index = static_cast<uint32_t>(records.size());
    records.push_back(Record{});
    records.back().end = end;
    nodes.resize(nodes.size() + width);
    slot = index + 1;
    return index;
  }

  void growIndex(size_t wanted) {
    if (wanted <= positions) return;
    // calloc: large blocks come zeroed from the system without being written.
    uint32_t* bigger = static_cast<uint32_t*>(std::calloc(wanted, sizeof(uint32_t)));
    if (bigger == nullptr) throw std::bad_alloc();
    if (positions != 0) std::memcpy(bigger, slotAt.get(), positions * sizeof(uint32_t));
    slotAt.reset(bigger);
    positions = wanted;
  }

  uint32_t takeSidesSlot() {
    if (!freeSides.empty()) {
      const uint32_t slot = freeSides.back();
      freeSides.pop_back();
      return slot;
    }
    const uint32_t slot = static_cast<uint32_t>(sideSizes.size());
    sideSizes.emplace_back();
    sideValues.resize(sideValues.size() + 2 * width);
    return slot;
  }

  void releaseSides(Record& r) {
    if (r.sides != kNone && r.sides != kEmpty) freeSides.push_back(r.sides);
    r.sides = kNone;
  }

  template <typename Copies>
  auto* copyOf(size_t field, size_t start, size_t end, Copies& copies) {
    using Copy = typename Copies::value_type;
    const uint32_t index = indexOf(start, end);
    Record* r = index == kNone ? nullptr : &records[index];
    if (r == nullptr || (field == 0 ? r->nodeSize : r->sides) == kNone) {
      return static_cast<Copy*>(nullptr);
    }
    uint32_t& copy = field == 0 ? r->nodeCopy : r->sidesCopy;
    if (copy == kNone) {
      copy = static_cast<uint32_t>(copies.size());
      copies.emplace_back();
      refreshCopy(field, index);
    }
    return &copies[copy];
  }

  void refreshCopy(size_t field, uint32_t index) {
    const Record& r = records[index];
    const R* data = nullptr;
    if (field == 0) {
      data = nodes.data() + size_t{index} * width;
      nodeCopies[r.nodeCopy].assign(data, data + r.nodeSize);
      return;
    }
    std::vector<Stats>& parts = sidesCopies[r.sidesCopy];
    parts.assign(kMaxParts, Stats{});
    if (r.sides == kEmpty) return;
    data = sideValues.data() + size_t{r.sides} * 2 * width;
    const std::array<uint32_t, 2>& s = sideSizes[r.sides];
    parts[0].assign(data, data + s[0]);
    parts[1].assign(data + s[0], data + s[0] + s[1]);
  }

  size_t width;
  std::unique_ptr<uint32_t, FreeDeleter> slotAt;
  size_t positions = 0;
  std::vector<Record> records;
  std::vector<R> nodes;  // width values per record
  std::vector<R> sideValues;  // 2 * width values per pool slot
  std::vector<std::array<uint32_t, 2>> sideSizes;
  std::vector<uint32_t> freeSides;
  std::deque<Stats> nodeCopies;
  std::deque<std::vector<Stats>> sidesCopies;
};
// One field of a RangeStatsTable, used like a map from (start, end) to the field's value: a
// vector for a node's stats (Parts 1), two vectors for the sides of its split (Parts 2).
template <typename R, size_t Parts>
class RangeStatsCache {
  static_assert(Parts == 1 || Parts == 2, "a node's stats or the two sides of its split");

 public:
  using Table = RangeStatsTable<R>;
  using Stats = std::vector<R>;
  using Value = std::conditional_t<Parts == 1, Stats, std::vector<Stats>>;
  using Segment = typename Table::Segment;
  using Segments = std::array<Segment, Parts>;
  using Sizes = typename Table::Sizes;

  explicit RangeStatsCache(Table& table) : table(&table) {}
  RangeStatsCache(const RangeStatsCache&) = delete;
  RangeStatsCache& operator=(const RangeStatsCache&) = delete;

  // Whether the range has an entry; if so, data points to its parts back to back.
  bool find(size_t start, size_t end, const R*& data, Sizes& sizes) const {
    return table->find(kField, start, end, data, sizes);
  }

  // Adds or replaces the entry of the range. The segments must not point into the table.
  void write(size_t start, size_t end, const Segments& parts) {
    table->write(kField, start, end, parts.data(), Parts);
  }
  void write(size_t start, size_t end, const Stats& stats) {
    static_assert(Parts == 1, "an entry of two parts takes segments");
    write(start, end, Segments{{{stats.data(), stats.size()}}});
  }

  // The entry as vectors, or null when the range has no entry.
  Value* copyOf(size_t start, size_t end) {
    if constexpr (Parts == 1) {
      return table->nodeCopy(start, end);
    } else {
      return table->sidesCopy(start, end);
    }
  }

 private:
  static constexpr size_t kField = Parts - 1;
  Table* table;
};
