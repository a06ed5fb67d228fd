// One bit per record of a line file: the marks that the record pass leaves
// for the output pass (a line to drop, or a line where a report is due).
// Rows are numbered from `first`; the bits cost an eighth of a byte a row and
// pages that hold no mark are never touched, also when the table grows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tables {

class MarkBits {
 public:
  MarkBits() = default;
  MarkBits(const MarkBits&) = delete;
  MarkBits& operator=(const MarkBits&) = delete;
  ~MarkBits();

  // Room for rows first to end - 1, all unmarked; false when the memory
  // cannot be had.
  bool make(int64_t first, int64_t end);

  // Makes room for `row` when the rows were not known in advance (the table
  // at least doubles, keeping its marks); false when the memory cannot be had.
  bool hold(int64_t row) { return row < end_ || grow(row); }

  void set(int64_t row) {
    const uint64_t i = static_cast<uint64_t>(row - first_);
    words_[i >> 6] |= uint64_t{1} << (i & 63);
  }
  bool operator[](int64_t row) const {
    const uint64_t i = static_cast<uint64_t>(row - first_);
    return (words_[i >> 6] >> (i & 63)) & 1;
  }

 private:
  bool grow(int64_t row);

  uint64_t* words_ = nullptr;
  size_t bytes_ = 0;  // mapped
  int64_t first_ = 0;
  int64_t end_ = 0;   // rows first_ to end_ - 1 have room
};

}  // namespace tables
