#include "tables/matrix.h"
#include "console/diagnostics.h"

#include <cstdio>
#include <cstdlib>

#include "tables/table_alloc.h"

namespace tables {

namespace {

// Row r of a table lives at block + r * cols; callers index from their own
// first row/column, so the returned handles are offset by those bounds.
template <typename T>
T** contiguous(const char* who, int64_t firstRow, int64_t lastRow, int64_t firstCol,
               int64_t lastCol) {
  const int64_t rows = lastRow - firstRow + 1;
  const int64_t cols = lastCol - firstCol + 1;
  auto** rowPtrs = static_cast<T**>(calloc_table(static_cast<size_t>(rows), sizeof(T*)));
  if (rowPtrs == nullptr) {
    console::print("error %s: calloc error No. 1 \n", who);
    return nullptr;
  }
  auto* block = static_cast<T*>(calloc_table(static_cast<size_t>(rows * cols), sizeof(T)));
  if (block == nullptr) {
    console::print("error %s: calloc error No. 2 \n", who);
    return nullptr;
  }
  // Bounds other than 0 shift the handles; integer arithmetic keeps the
  // offsets defined even when they point before the allocation.
  const auto colShift = static_cast<intptr_t>(firstCol) * static_cast<intptr_t>(sizeof(T));
  for (int64_t r = 0; r < rows; ++r) {
    rowPtrs[r] = reinterpret_cast<T*>(reinterpret_cast<intptr_t>(block + r * cols) - colShift);
  }
  const auto rowShift = static_cast<intptr_t>(firstRow) * static_cast<intptr_t>(sizeof(T*));
  return reinterpret_cast<T**>(reinterpret_cast<intptr_t>(rowPtrs) - rowShift);
}

}  // namespace

char** cmatrix(int64_t firstRow, int64_t lastRow, int64_t firstCol, int64_t lastCol) {
  return contiguous<char>("cmatrix", firstRow, lastRow, firstCol, lastCol);
}

int32_t** imatrix(int64_t firstRow, int64_t lastRow, int64_t firstCol, int64_t lastCol) {
  return contiguous<int32_t>("imatrix", firstRow, lastRow, firstCol, lastCol);
}

int32_t** imatrix_chunked(int64_t firstRow, int64_t lastRow, int64_t firstCol, int64_t lastCol) {
  const int64_t height = chunk_height(lastRow - firstRow + 1);
  const int64_t cols = lastCol - firstCol + 1;
  auto** rowPtrs = static_cast<int32_t**>(
      std::calloc(static_cast<size_t>(kMatrixChunks * height), sizeof(int32_t*)));
  if (rowPtrs == nullptr) {
    console::line("error imatrix: calloc error No. 1 ");
    return nullptr;
  }
  for (int64_t k = 0; k < kMatrixChunks; ++k) {
    auto* block = static_cast<int32_t*>(std::calloc(static_cast<size_t>(height * cols), sizeof(int32_t)));
    if (block == nullptr) {
      console::line("error imatrix: calloc error No. 2 ");
      return nullptr;
    }
    for (int64_t r = 0; r < height; ++r) rowPtrs[k * height + r] = block + r * cols;
  }
  return rowPtrs;
}

}  // namespace tables
