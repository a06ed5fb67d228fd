// One bit per record of a line file: the marks that the record pass leaves
// for the output pass (a line to drop, or a line where a report is due).
// Rows are numbered from `first`; the bits cost an eighth of a byte a row and
// pages that hold no mark are never touched.
#pragma once

#include <cstdint>

class MarkBits {
 public:
  MarkBits() = default;
  MarkBits(const MarkBits&) = delete;
  MarkBits& operator=(const MarkBits&) = delete;
  ~MarkBits();

  // Room for rows first to end - 1, all unmarked; false when the memory
  // cannot be had.
  bool make(int64_t first, int64_t end);

  void set(int64_t row) {
    const uint64_t i = static_cast<uint64_t>(row - first_);
    words_[i >> 6] |= uint64_t{1} << (i & 63);
  }
  bool operator[](int64_t row) const {
    const uint64_t i = static_cast<uint64_t>(row - first_);
    return (words_[i >> 6] >> (i & 63)) & 1;
  }

 private:
  uint64_t* words_ = nullptr;
  int64_t first_ = 0;
};
