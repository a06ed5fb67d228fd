/*
 * Manages the bitmap's storage: make frees the earlier block and takes rows / 64 + 1 words, one
 * even without rows.
 */
#include "mark_bits.h"

#include <cstdlib>

#include "table_alloc.h"

MarkBits::~MarkBits() { std::free(words_); }

bool MarkBits::make(int64_t first, int64_t end) {
  std::free(words_);
  first_ = first;
  const int64_t rows = end > first ? end - first : 0;
  words_ = static_cast<uint64_t*>(calloc_table(static_cast<size_t>(rows / 64 + 1), sizeof(uint64_t)));
  return words_ != nullptr;
}
