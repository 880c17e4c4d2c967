#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <type_traits>
#include <vector>

// Statistics keyed by an inclusive range of sorted positions (start, end). An entry holds Parts
// vectors (one for a node, two for the sides of its best split), stored back to back in one
// growing arena, so caching a node allocates nothing and a lookup is one hash and, on average,
// one probe of a single table.
//
// A std::vector copy of an entry exists only once a caller asks for the entry by reference
// (`at`); it lives as long as the cache and later writes to the entry update it, so references
// behave like references into a map of vectors. Entries are never erased.
template <typename R, size_t Parts>
class RangeStatsCache {
 public:
  using Stats = std::vector<R>;
  using Value = std::conditional_t<Parts == 1, Stats, std::vector<Stats>>;

  struct Segment {
    const R* data;
    size_t size;
  };
  using Segments = std::array<Segment, Parts>;
  using Sizes = std::array<size_t, Parts>;

  // `cache.at(start).at(end)` reads as it would on a map of maps.
  class StartRow {
   public:
    Value& at(size_t end) { return cache->at(start, end); }

   private:
    friend class RangeStatsCache;
    StartRow(RangeStatsCache* cache, size_t start) : cache(cache), start(start) {}
    RangeStatsCache* cache;
    size_t start;
  };

  bool empty() const { return count == 0; }
  size_t size() const { return count; }

  // Whether the range has an entry; if so, data points to its parts back to back (null when all
  // are empty and nothing was ever stored).
  bool find(size_t start, size_t end, const R*& data, Sizes& sizes) const {
    const Slot* s = lookup(start, end);
    if (s == nullptr) return false;
    data = arena.data() + s->offset;
    sizes = s->sizes;
    return true;
  }

  // Adds or replaces the entry of the range. The segments must not point into this cache.
  void write(size_t start, size_t end, const Segments& parts) {
    Slot& s = insert(start, end);
    size_t total = 0;
    for (const Segment& part : parts)
      total += part.size;
    if (total > s.capacity) {
      s.offset = arena.size();
      s.capacity = total;
      arena.resize(arena.size() + total);
    }
    R* out = arena.data() + s.offset;
    for (size_t k = 0; k < Parts; ++k) {
      for (size_t i = 0; i < parts[k].size; ++i)
        *out++ = parts[k].data[i];
      s.sizes[k] = parts[k].size;
    }
    if (s.copy != kNone) refreshCopy(s);
  }

  void write(size_t start, size_t end, const Stats& stats) {
    static_assert(Parts == 1, "an entry of several parts takes segments");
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
    Slot* s = lookup(start, end);
    if (s == nullptr) return nullptr;
    if (s->copy == kNone) {
      s->copy = copies.size();
      copies.emplace_back();
      refreshCopy(*s);
    }
    return &copies[s->copy];
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  struct Slot {
    size_t start = 0;
    size_t end = 0;
    size_t offset = kNone;  // kNone marks a free slot
    size_t capacity = 0;
    Sizes sizes{};
    size_t copy = kNone;  // index into copies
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
      if (s.offset == kNone || (s.start == start && s.end == end)) return s;
    }
  }

  const Slot* lookup(size_t start, size_t end) const {
    if (slots.empty()) return nullptr;
    const Slot& s = probe(slots, start, end);
    return s.offset == kNone ? nullptr : &s;
  }
  Slot* lookup(size_t start, size_t end) {
    return const_cast<Slot*>(static_cast<const RangeStatsCache&>(*this).lookup(start, end));
  }

  Slot& insert(size_t start, size_t end) {
    if (2 * (count + 1) > slots.size()) grow();
    Slot& s = probe(slots, start, end);
    if (s.offset == kNone) {
      s = Slot{};
      s.start = start;
      s.end = end;
      s.offset = arena.size();
      ++count;
    }
    return s;
  }

  void grow() {
    std::vector<Slot> bigger(slots.empty() ? 64 : 2 * slots.size());
    for (const Slot& s : slots) {
      if (s.offset != kNone) probe(bigger, s.start, s.end) = s;
    }
    slots.swap(bigger);
  }

  void refreshCopy(const Slot& s) {
    const R* first = arena.data() + s.offset;
    if constexpr (Parts == 1) {
      copies[s.copy].assign(first, first + s.sizes[0]);
    } else {
      Value& parts = copies[s.copy];
      parts.resize(Parts);
      for (size_t k = 0; k < Parts; ++k) {
        parts[k].assign(first, first + s.sizes[k]);
        first += s.sizes[k];
      }
    }
  }

  std::vector<Slot> slots;
  size_t count = 0;
  std::vector<R> arena;
  std::deque<Value> copies;
};
