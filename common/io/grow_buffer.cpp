/*
 * Holds the bytes in an anonymous private mapping that reserve() creates on first use and enlarges
 * later, in whole pages.
 */
#include "io/grow_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace io {

namespace {

size_t page_rounded(size_t bytes) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, 5000 gives 9095 / 4096 = 2 pages, 8192 bytes.
  return (bytes + page - 1) / page * page;
}

[[noreturn]] void out_of_memory() {
  if (const std::new_handler handler = std::get_new_handler()) handler();
  throw std::bad_alloc();
}

}  // namespace

GrowBuffer::~GrowBuffer() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

// The mapping may move, so pointers taken from data() earlier become invalid.
void GrowBuffer::reserve(size_t bytes) {
  if (bytes <= size_) return;
  const size_t grown = page_rounded(bytes);
  void* p = data_ == nullptr ? ::mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                             : ::mremap(data_, size_, grown, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) out_of_memory();
  data_ = static_cast<char*>(p);
  size_ = grown;
}

}  // namespace io
