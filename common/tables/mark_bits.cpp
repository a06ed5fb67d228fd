#include "tables/mark_bits.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace tables {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t page_size() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Bytes of whole pages that hold the bits of `rows` rows.
size_t bytes_for(int64_t rows) {
  const size_t words = static_cast<size_t>(rows / 64 + 1);
  const size_t page = page_size();
  return (words * sizeof(uint64_t) + page - 1) / page * page;
}

// Filling a large table in 4 KiB pages costs a fault per page: ask for huge
// pages (a hint; its failure changes only speed).
void advise_huge(void* table, size_t bytes) {
  if (bytes >= kHugePage) ::madvise(table, bytes, MADV_HUGEPAGE);
}

}  // namespace

MarkBits::~MarkBits() {
  if (words_ != nullptr) ::munmap(words_, bytes_);
}

// Mapped, not allocated: fresh anonymous pages read as zero without being
// touched, and mremap grows the table without copying it.
bool MarkBits::make(int64_t first, int64_t end) {
  if (words_ != nullptr) ::munmap(words_, bytes_);
  words_ = nullptr;
  first_ = first;
  const int64_t rows = end > first ? end - first : 0;
  bytes_ = bytes_for(rows);
  void* table = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (table == MAP_FAILED) return false;
  words_ = static_cast<uint64_t*>(table);
  end_ = first + static_cast<int64_t>(bytes_ / sizeof(uint64_t)) * 64;
  advise_huge(words_, bytes_);
  return true;
}

bool MarkBits::grow(int64_t row) {
  if (words_ == nullptr) return false;
  const int64_t rows = std::max(row - first_ + 1, (end_ - first_) * 2);
  const size_t bytes = bytes_for(rows);
  void* table = ::mremap(words_, bytes_, bytes, MREMAP_MAYMOVE);
  if (table == MAP_FAILED) return false;
  words_ = static_cast<uint64_t*>(table);
  bytes_ = bytes;
  end_ = first_ + static_cast<int64_t>(bytes_ / sizeof(uint64_t)) * 64;
  advise_huge(words_, bytes_);
  return true;
}

}  // namespace tables
