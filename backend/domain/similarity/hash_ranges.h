// A read-only table from 64-bit keys to two 32-bit values, built once and then
// looked up in one or two cache misses: the paragraph index's frequency counts
// and its posting ranges, which binary search over arrays of hundreds of
// thousands of entries made the dominant cost of building and querying it.
// Open addressing with linear probing; a value pair with second == 0 marks an
// empty slot, so callers store only pairs with second > 0.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace tendra::similarity {

class HashRanges {
 public:
  // Room for n keys at a load of at most one half.
  void Reserve(size_t n) {
    size_t cap = 16;
    while (cap < 2 * n) cap <<= 1;
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
  }
  // Inserts or replaces key's values; second must be above 0. Reserve first.
  void Put(uint64_t key, uint32_t first, uint32_t second) {
    size_t i = Mix(key) & mask_;
    while (slots_[i].second != 0 && slots_[i].key != key) i = (i + 1) & mask_;
    slots_[i] = Slot{key, first, second};
  }
  // Adds 1 to key's second value (a new key starts at {0, 1}).
  void Increment(uint64_t key) {
    size_t i = Mix(key) & mask_;
    while (slots_[i].second != 0 && slots_[i].key != key) i = (i + 1) & mask_;
    slots_[i].key = key;
    ++slots_[i].second;
  }
  // What the table holds in memory.
  size_t Bytes() const { return slots_.capacity() * sizeof(Slot); }
  // The values of key, or {0, 0} when it is absent.
  std::pair<uint32_t, uint32_t> Get(uint64_t key) const {
    if (slots_.empty()) return {0, 0};
    for (size_t i = Mix(key) & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.second == 0) return {0, 0};
      if (s.key == key) return {s.first, s.second};
    }
  }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t first = 0;
    uint32_t second = 0;
  };
  // The low bits of a polynomial rolling hash follow the low bits of the last
  // runes; a finaliser spreads every bit over the slot number.
  static size_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return static_cast<size_t>(x);
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

// The [begin, end) range of each key's run in a list sorted by key (keyOf
// gives an element's key), put into `at`.
template <class List, class KeyOf>
void BuildRanges(const List& list, KeyOf keyOf, HashRanges& at) {
  size_t distinct = 0;
  for (size_t i = 0; i < list.size(); ++i) distinct += i == 0 || keyOf(list[i]) != keyOf(list[i - 1]);
  at.Reserve(distinct);
  size_t begin = 0;
  for (size_t i = 1; i <= list.size(); ++i) {
    if (i == list.size() || keyOf(list[i]) != keyOf(list[begin])) {
      at.Put(keyOf(list[begin]), static_cast<uint32_t>(begin), static_cast<uint32_t>(i));
      begin = i;
    }
  }
}

}  // namespace tendra::similarity
