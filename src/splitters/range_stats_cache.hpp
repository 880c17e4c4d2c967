#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <type_traits>
#include <vector>

// Statistics of the nodes of one tree, keyed by the inclusive range of sorted positions
// (start, end) a node covers. A node has two fields: its own stats (one vector) and, once its
// best split is known, the stats of the two sides (two vectors). Both fields of a node share one
// entry, so the sides written right after a node's stats were read land where that read already
// went; all values sit back to back in one growing arena, so caching a node allocates nothing.
//
// A std::vector copy of a field exists only once a caller asks for it by reference; it lives as
// long as the table and later writes to the field update it, so references behave like
// references into a map of vectors. Entries are never erased.
template <typename R>
class RangeStatsTable {
 public:
  static constexpr size_t kFields = 2;
  static constexpr size_t kMaxParts = 2;
  using Stats = std::vector<R>;
  using Sizes = std::array<size_t, kMaxParts>;

  struct Segment {
    const R* data;
    size_t size;
  };

  size_t count(size_t field) const { return counts[field]; }

  // Whether the range has the field; if so, data points to its parts back to back.
  bool find(size_t field, size_t start, size_t end, const R*& data, Sizes& sizes) const {
    const size_t index = indexOf(start, end);
    if (index == kNone || records[index].offset[field] == kNone) return false;
    const Record& r = records[index];
    data = arena.data() + r.offset[field];
    sizes = r.sizes[field];
    return true;
  }

  // Adds or replaces the field of the range. The segments must not point into this table.
  void write(size_t field, size_t start, size_t end, const Segment* parts, size_t numParts) {
    Record& r = records[insert(start, end)];
    size_t total = 0;
    for (size_t k = 0; k < numParts; ++k)
      total += parts[k].size;
    if (r.offset[field] == kNone) ++counts[field];
    if (r.offset[field] == kNone || total > r.capacity[field]) {
      r.offset[field] = arena.size();
      r.capacity[field] = total;
      arena.resize(arena.size() + total);
    }
    R* out = arena.data() + r.offset[field];
    for (size_t k = 0; k < numParts; ++k) {
      for (size_t i = 0; i < parts[k].size; ++i)
        *out++ = parts[k].data[i];
      r.sizes[field][k] = parts[k].size;
    }
    if (r.copy[field] != kNone) refreshCopy(field, r);
  }

  // The node's stats as a vector, or null when the range has none.
  Stats* nodeCopy(size_t start, size_t end) { return copyOf(0, start, end, nodeCopies); }
  // The two sides as vectors, or null when the range has none.
  std::vector<Stats>* sidesCopy(size_t start, size_t end) {
    return copyOf(1, start, end, sidesCopies);
  }

  // Starts loading the entry of a range that is about to be read.
  void prefetch(size_t start, size_t end) const {
    if (slots.empty()) return;
    const Slot* slot = &slots[hashOf(start, end) & (slots.size() - 1)];
    // GCC drops a prefetch of an address computed like this one; the empty asm keeps it.
    asm volatile("" : : "r"(slot));
    __builtin_prefetch(slot);
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  struct Slot {
    size_t start = 0;
    size_t end = 0;
    size_t index = kNone;  // into records; kNone marks a free slot
  };

  struct Record {
    std::array<size_t, kFields> offset{kNone, kNone};  // kNone: field never written
    std::array<size_t, kFields> capacity{};
    std::array<Sizes, kFields> sizes{};
    std::array<size_t, kFields> copy{kNone, kNone};  // into nodeCopies, sidesCopies
  };

  static size_t hashOf(size_t start, size_t end) {
    uint64_t h = static_cast<uint64_t>(start) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(end) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 31));
  }

  // The slot holding the range, or the free slot where it belongs; the table is never full.
  template <typename Table>
  static auto& probe(Table& table, size_t start, size_t end) {
    const size_t mask = table.size() - 1;
    for (size_t i = hashOf(start, end) & mask;; i = (i + 1) & mask) {
      auto& s = table[i];
      if (s.index == kNone || (s.start == start && s.end == end)) return s;
    }
  }

  size_t indexOf(size_t start, size_t end) const {
    return slots.empty() ? kNone : probe(slots, start, end).index;
  }

  size_t insert(size_t start, size_t end) {
    if (2 * (records.size() + 1) > slots.size()) grow();
    Slot& s = probe(slots, start, end);
    if (s.index == kNone) {
      s = Slot{start, end, records.size()};
      records.emplace_back();
    }
    return s.index;
  }

  void grow() {
    std::vector<Slot> bigger(slots.empty() ? 64 : 2 * slots.size());
    for (const Slot& s : slots) {
      if (s.index != kNone) probe(bigger, s.start, s.end) = s;
    }
    slots.swap(bigger);
  }

  template <typename Copies>
  auto* copyOf(size_t field, size_t start, size_t end, Copies& copies) {
    using Copy = typename Copies::value_type;
    const size_t index = indexOf(start, end);
    if (index == kNone || records[index].offset[field] == kNone) return static_cast<Copy*>(nullptr);
    Record& r = records[index];
    if (r.copy[field] == kNone) {
      r.copy[field] = copies.size();
      copies.emplace_back();
      refreshCopy(field, r);
    }
    return &copies[r.copy[field]];
  }

  void refreshCopy(size_t field, const Record& r) {
    const R* first = arena.data() + r.offset[field];
    if (field == 0) {
      nodeCopies[r.copy[0]].assign(first, first + r.sizes[0][0]);
      return;
    }
    std::vector<Stats>& parts = sidesCopies[r.copy[1]];
    parts.resize(kMaxParts);
    for (size_t k = 0; k < kMaxParts; ++k) {
      parts[k].assign(first, first + r.sizes[1][k]);
      first += r.sizes[1][k];
    }
  }

  std::vector<Slot> slots;
  std::vector<Record> records;
  std::array<size_t, kFields> counts{};
  std::vector<R> arena;
  std::deque<Stats> nodeCopies;
  std::deque<std::vector<Stats>> sidesCopies;
};

// One field of a RangeStatsTable, used like a map from (start, end) to the field's value: a
// vector for a node's stats (Parts 1), two vectors for the sides of its split (Parts 2).
// `cache.at(start).at(end)` reads as it would on a map of maps.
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

  class StartRow {
   public:
    Value& at(size_t end) { return cache->at(start, end); }

   private:
    friend class RangeStatsCache;
    StartRow(RangeStatsCache* cache, size_t start) : cache(cache), start(start) {}
    RangeStatsCache* cache;
    size_t start;
  };

  explicit RangeStatsCache(Table& table) : table(&table) {}
  RangeStatsCache(const RangeStatsCache&) = delete;
  RangeStatsCache& operator=(const RangeStatsCache&) = delete;

  bool empty() const { return size() == 0; }
  size_t size() const { return table->count(kField); }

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

  // Keeps the entry but empties every part.
  void clearParts(size_t start, size_t end) {
    Segments none;
    for (Segment& part : none)
      part = Segment{nullptr, 0};
    write(start, end, none);
  }

  // The entry as vectors; std::out_of_range when the range has no entry.
  Value& at(size_t start, size_t end) {
    Value* value = copyOf(start, end);
    if (value == nullptr) throw std::out_of_range("RangeStatsCache::at: no entry for the range");
    return *value;
  }
  StartRow at(size_t start) { return StartRow(this, start); }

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
