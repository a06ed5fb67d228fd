// Companion-array sorts: in-place quicksorts of a key array that move one or
// two companion int arrays in step with the keys, so a caller who fills a
// companion with the keys' old positions learns where each sorted key came
// from. Every member is the one algorithm below, instantiated for a kind of
// key, an order and a number of companions.
//
// The algorithm: ranges of at most 7 elements go to straight insertion; a
// larger range is partitioned around the median of its first, middle and last
// keys; the smaller part is taken next and the larger one deferred on a stack
// of 50 bounds (25 ranges), which can only fill up at 2^28 elements or more.
// No heap allocation; string keys move by copying their text.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/diagnostics.h"

namespace tables {

// String keys: each pointer names a writable slot large enough for the
// longest key (at most 63 characters). The text moves, the pointers stay.
void ArraySort_String(int32_t n, char** keys, int32_t* companion);
void ArraySort_Int(int32_t n, int32_t* keys);
void ArraySort_Long(int32_t n, int64_t* keys);
void ArraySort_Int2(int32_t n, int32_t* keys, int32_t* companion);
// Descending: the largest key first.
void ArraySort2_Int2(int32_t n, int32_t* keys, int32_t* companion);
void ArraySort_Mix(int32_t n, int64_t* keys, int32_t* companion);
void ArraySort_Mix3(int32_t n, int64_t* keys, int32_t* companion1, int32_t* companion2);
// Exchanges the text of slots i and j.
void s_swap(char** keys, int32_t i, int32_t j);

// The scaffold splitter's build: keys are the rows of one block of 60-byte
// rows (row i at byte 60 * i, at most 59 characters each), and every exchange
// of the sort goes through this s_swap_rows.
inline constexpr int32_t kRowBytes = 60;
void ArraySort_Rows(int32_t n, char* rows, int32_t* companion);
void s_swap_rows(char* rows, int32_t i, int32_t j);

inline constexpr int kStringScratch = 64;
inline constexpr int kStackBounds = 50;

enum class SortOrder { ascending, descending };

// Key kinds. Each offers: a Held value type, hold(i, h), put(i, h),
// copy(from, to), exchange(i, j), and three-way comparisons: compare (slot
// with slot), compare_held (slot with held key), held_compare (held with slot).
template <typename T>
struct NumberKeys {
  T* a;
  using Held = T;
  static int three_way(T x, T y) { return (x > y) - (x < y); }
  void hold(int32_t i, Held& h) const { h = a[i]; }
  void put(int32_t i, const Held& h) const { a[i] = h; }
  void copy(int32_t from, int32_t to) const { a[to] = a[from]; }
  void exchange(int32_t i, int32_t j) const {
    const T t = a[i];
    a[i] = a[j];
    a[j] = t;
  }
  int compare(int32_t i, int32_t j) const { return three_way(a[i], a[j]); }
  int compare_held(int32_t i, const Held& h) const { return three_way(a[i], h); }
  int held_compare(const Held& h, int32_t i) const { return three_way(h, a[i]); }
};

struct HeldText {
  char text[kStringScratch];
};

inline int byte_compare(const char* x, const char* y) { return std::strcmp(x, y); }

// Copies a terminated string; source and target may be the same slot.
inline void copy_text(char* to, const char* from) {
  if (to != from) std::memmove(to, from, std::strlen(from) + 1);
}

// Slot pointers into the caller's table.
struct SlotKeys {
  char** a;
  using Held = HeldText;
  void hold(int32_t i, Held& h) const { copy_text(h.text, a[i]); }
  void put(int32_t i, const Held& h) const { copy_text(a[i], h.text); }
  void copy(int32_t from, int32_t to) const { copy_text(a[to], a[from]); }
  void exchange(int32_t i, int32_t j) const { s_swap(a, i, j); }
  int compare(int32_t i, int32_t j) const { return byte_compare(a[i], a[j]); }
  int compare_held(int32_t i, const Held& h) const { return byte_compare(a[i], h.text); }
  int held_compare(const Held& h, int32_t i) const { return byte_compare(h.text, a[i]); }
};

// Rows of one contiguous block of fixed width.
struct RowKeys {
  char* base;
  char* row(int32_t i) const { return base + static_cast<int64_t>(i) * kRowBytes; }
  using Held = HeldText;
  void hold(int32_t i, Held& h) const { copy_text(h.text, row(i)); }
  void put(int32_t i, const Held& h) const { copy_text(row(i), h.text); }
  void copy(int32_t from, int32_t to) const { copy_text(row(to), row(from)); }
  void exchange(int32_t i, int32_t j) const { s_swap_rows(base, i, j); }
  int compare(int32_t i, int32_t j) const { return byte_compare(row(i), row(j)); }
  int compare_held(int32_t i, const Held& h) const { return byte_compare(row(i), h.text); }
  int held_compare(const Held& h, int32_t i) const { return byte_compare(h.text, row(i)); }
};

[[noreturn]] inline void stack_overflow() {
  console::line("Stack error: NSTACK too small");
  std::exit(1);
}

// True when a three-way result puts its left side after its right side in
// the sort's order.
template <SortOrder order>
constexpr bool after(int threeWay) {
  if constexpr (order == SortOrder::ascending) {
    return threeWay > 0;
  } else {
    return threeWay < 0;
  }
}

// The companions travel with every key move.
template <size_t N>
struct Companions {
  std::array<int32_t*, N> c;
  using Held = std::array<int32_t, N>;
  void hold(int32_t i, Held& h) const {
    for (size_t k = 0; k < N; ++k) h[k] = c[k][i];
  }
  void put(int32_t i, const Held& h) const {
    for (size_t k = 0; k < N; ++k) c[k][i] = h[k];
  }
  void copy(int32_t from, int32_t to) const {
    for (size_t k = 0; k < N; ++k) c[k][to] = c[k][from];
  }
  void exchange(int32_t i, int32_t j) const {
    for (size_t k = 0; k < N; ++k) {
      const int32_t t = c[k][i];
      c[k][i] = c[k][j];
      c[k][j] = t;
    }
  }
};

template <SortOrder order, int stackBounds = kStackBounds, typename Keys, size_t N>
void companion_sort(int32_t n, const Keys& keys, const Companions<N>& comp) {
  constexpr int32_t kInsertionBelow = 7;  // high - low below this: insertion
  typename Keys::Held pivot;
  typename Companions<N>::Held heldComp;
  int32_t stack[stackBounds + 1];
  int stored = 0;
  int32_t low = 0;
  int32_t high = n - 1;
  auto swap_both = [&](int32_t i, int32_t j) {
    keys.exchange(i, j);
    comp.exchange(i, j);
  };
  for (;;) {
    if (high - low < kInsertionBelow) {
      for (int32_t j = low + 1; j <= high; ++j) {
        keys.hold(j, pivot);
        comp.hold(j, heldComp);
        int32_t i = j - 1;
        for (; i >= low && after<order>(keys.compare_held(i, pivot)); --i) {
          keys.copy(i, i + 1);
          comp.copy(i, i + 1);
        }
        keys.put(i + 1, pivot);
        comp.put(i + 1, heldComp);
      }
      if (stored == 0) return;
      high = stack[--stored];
      low = stack[--stored];
      continue;
    }
    const auto mid = static_cast<int32_t>((int64_t{low} + high) >> 1);
    swap_both(mid, low + 1);
    if (after<order>(keys.compare(low, high))) swap_both(low, high);
    if (after<order>(keys.compare(low + 1, high))) swap_both(low + 1, high);
    if (after<order>(keys.compare(low, low + 1))) swap_both(low, low + 1);
    int32_t i = low + 1;
    int32_t j = high;
    keys.hold(low + 1, pivot);
    comp.hold(low + 1, heldComp);
    // Key low and key high bound both scans, so neither needs a range test.
    for (;;) {
      do ++i; while (after<order>(keys.held_compare(pivot, i)));
      do --j; while (after<order>(keys.compare_held(j, pivot)));
      if (j < i) break;
      swap_both(i, j);
    }
    keys.copy(j, low + 1);
    comp.copy(j, low + 1);
    keys.put(j, pivot);
    comp.put(j, heldComp);
    stored += 2;
    if (stored > stackBounds) stack_overflow();
    // Defer the larger part; the smaller one is taken next.
    if (high - i + 1 >= j - low) {
      stack[stored - 1] = high;
      stack[stored - 2] = i;
      high = j - 1;
    } else {
      stack[stored - 1] = j - 1;
      stack[stored - 2] = low;
      low = i;
    }
  }
}

}  // namespace tables
