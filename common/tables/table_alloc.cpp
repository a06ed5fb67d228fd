#include "tables/table_alloc.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace tables {

namespace {
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
}

void* calloc_table(size_t count, size_t size) {
  void* table = std::calloc(count, size);
  if (table == nullptr || count == 0 || size > SIZE_MAX / count) return table;
  const auto begin = reinterpret_cast<uintptr_t>(table);
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + count * size) & ~(kHugePage - 1);
  // Only whole huge pages inside the table; the advice is a hint and its
  // failure changes nothing but speed.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  return table;
}

}  // namespace tables
