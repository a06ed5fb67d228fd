#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tables/matrix.h"

namespace {

// The tools keep their tables to the end; tests hand them back.
template <typename T>
void release(T** m, int64_t firstRow, int64_t firstCol) {
  std::free(&m[firstRow][firstCol]);
  std::free(&m[firstRow]);
}

TEST(Cmatrix, NameTableSlotsStartEmptyAndHoldSixtyCharacters) {
  char** names = tables::cmatrix(0, 9, 0, 60);
  ASSERT_NE(names, nullptr);
  for (int r = 0; r <= 9; ++r) EXPECT_STREQ(names[r], "");
  std::memset(names[3], 'x', 60);
  EXPECT_EQ(std::strlen(names[3]), 60u);
  EXPECT_STREQ(names[4], "");
  // Rows lie back to back in one block.
  EXPECT_EQ(names[5] - names[4], 61);
  release(names, 0, 0);
}

TEST(Cmatrix, SingleRow) {
  char** one = tables::cmatrix(0, 0, 0, 6);
  ASSERT_NE(one, nullptr);
  EXPECT_STREQ(one[0], "");
  release(one, 0, 0);
}

TEST(Imatrix, AddressesFromTheFirstRowAndColumn) {
  int32_t** m = tables::imatrix(3, 6, 5, 9);
  ASSERT_NE(m, nullptr);
  for (int r = 3; r <= 6; ++r) {
    for (int c = 5; c <= 9; ++c) {
      EXPECT_EQ(m[r][c], 0);
      m[r][c] = r * 10 + c;
    }
  }
  // [r][5] is the first element of row r; rows are contiguous.
  EXPECT_EQ(&m[4][5], &m[3][9] + 1);
  EXPECT_EQ(m[6][9], 69);
  release(m, 3, 5);
}

TEST(ImatrixChunked, ChunkHeightsAndRows) {
  struct Case {
    int64_t rows;
    int64_t height;
  };
  for (const Case c : {Case{250, 3}, Case{100, 2}, Case{99, 1}, Case{1, 1}}) {
    EXPECT_EQ(tables::chunk_height(c.rows), c.height) << c.rows;
    int32_t** m = tables::imatrix_chunked(0, c.rows - 1, 0, 3);
    ASSERT_NE(m, nullptr);
    const int64_t total = 100 * c.height;
    for (int64_t r = 0; r < total; ++r) {
      for (int col = 0; col <= 3; ++col) EXPECT_EQ(m[r][col], 0);
      m[r][3] = static_cast<int32_t>(r);
    }
    // Rows inside one chunk are contiguous.
    if (c.height > 1) {
      EXPECT_EQ(m[1], m[0] + 4);
    }
    EXPECT_EQ(m[total - 1][3], total - 1);
    for (int64_t k = 0; k < 100; ++k) std::free(m[k * c.height]);
    std::free(m);
  }
}

}  // namespace
