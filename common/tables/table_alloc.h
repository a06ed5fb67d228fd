// Zero-filled allocation for the tools' large per-record tables.
#pragma once

#include <cstddef>

namespace tables {

// calloc(count, size), and for large tables a request for transparent huge
// pages: filling a table of a gigabyte in 4 KiB pages costs a page fault per
// 4 KiB, which dominates a whole pass. Release with free().
void* calloc_table(size_t count, size_t size);

}  // namespace tables
