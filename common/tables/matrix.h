// Two-dimensional tables addressed as table[row][column] over inclusive,
// caller-chosen index ranges. Each is one row-pointer array plus zero-filled
// element storage; nothing is ever released by the tools.
#pragma once

#include <cstdint>

namespace tables {

// Contiguous build: one element block, rows back to back.
char** cmatrix(int64_t firstRow, int64_t lastRow, int64_t firstCol, int64_t lastCol);
int32_t** imatrix(int64_t firstRow, int64_t lastRow, int64_t firstCol, int64_t lastCol);

// The scaffold splitter's build: rows spread over 100 separately allocated
// chunks, addressed from 0 whatever the bounds (only the counts are used).
int32_t** imatrix_chunked(int64_t firstRow, int64_t lastRow, int64_t firstCol, int64_t lastCol);

// Rows per chunk of imatrix_chunked for a request of `rows` rows.
constexpr int64_t kMatrixChunks = 100;
constexpr int64_t chunk_height(int64_t rows) { return rows / kMatrixChunks + 1; }

}  // namespace tables
