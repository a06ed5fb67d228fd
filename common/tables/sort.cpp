/*
 * Binds each named sort to companion_sort with a key kind, an order and a number of companions.
 * That template calls the two swap functions back to exchange string keys. Equal keys may end in
 * any order, and so may their companions; an n of 0 or 1 changes nothing.
 */
#include "tables/sort.h"

namespace tables {

// The scratch limits a key to 63 characters; i == j, which partitioning can produce, leaves the
// text as it was.
void s_swap(char** keys, int32_t i, int32_t j) {
  char scratch[kStringScratch];
  copy_text(scratch, keys[i]);
  copy_text(keys[i], keys[j]);
  copy_text(keys[j], scratch);
}

void ArraySort_String(int32_t n, char** keys, int32_t* companion) {
  companion_sort<SortOrder::ascending>(n, SlotKeys{keys}, Companions<1>{{companion}});
}

void ArraySort_Int(int32_t n, int32_t* keys) {
  companion_sort<SortOrder::ascending>(n, NumberKeys<int32_t>{keys}, Companions<0>{});
}

void ArraySort_Long(int32_t n, int64_t* keys) {
  companion_sort<SortOrder::ascending>(n, NumberKeys<int64_t>{keys}, Companions<0>{});
}

void ArraySort_Int2(int32_t n, int32_t* keys, int32_t* companion) {
  companion_sort<SortOrder::ascending>(n, NumberKeys<int32_t>{keys}, Companions<1>{{companion}});
}

// Keys 3, 9, 5 with companion 0, 1, 2 become 9, 5, 3 with 1, 2, 0.
void ArraySort2_Int2(int32_t n, int32_t* keys, int32_t* companion) {
  companion_sort<SortOrder::descending>(n, NumberKeys<int32_t>{keys}, Companions<1>{{companion}});
}

void ArraySort_Mix(int32_t n, int64_t* keys, int32_t* companion) {
  companion_sort<SortOrder::ascending>(n, NumberKeys<int64_t>{keys}, Companions<1>{{companion}});
}

void ArraySort_Mix3(int32_t n, int64_t* keys, int32_t* companion1, int32_t* companion2) {
  companion_sort<SortOrder::ascending>(n, NumberKeys<int64_t>{keys}, Companions<2>{{companion1, companion2}});
}

void s_swap_rows(char* rows, int32_t i, int32_t j) {
  char scratch[kStringScratch];
  // The index is widened before multiplying: row 40,000,000 starts at byte 2,400,000,000, past the
  // int32_t range.
  char* a = rows + static_cast<int64_t>(i) * kRowBytes;
  char* b = rows + static_cast<int64_t>(j) * kRowBytes;
  copy_text(scratch, a);
  copy_text(a, b);
  copy_text(b, scratch);
}

void ArraySort_Rows(int32_t n, char* rows, int32_t* companion) {
  companion_sort<SortOrder::ascending>(n, RowKeys{rows}, Companions<1>{{companion}});
}

}  // namespace tables
