// A byte buffer for a reader that must hold a whole line of any length: it
// grows in place or by moving its pages (mremap), never by copying into a
// second buffer, so a line of n bytes costs n bytes of memory plus what is
// read ahead, not twice or three times that. Pages it was never asked to
// fill are never touched.
#pragma once

#include <utility>

#include <cstddef>

namespace io {

class GrowBuffer {
 public:
  GrowBuffer() = default;
  GrowBuffer(const GrowBuffer&) = delete;
  GrowBuffer& operator=(const GrowBuffer&) = delete;
  ~GrowBuffer();

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  // Makes room for at least `bytes`, keeping the content. Out of memory ends
  // the run as any failed allocation does (the new-handler), or throws
  // std::bad_alloc where none is set.
  void reserve(size_t bytes);
  void swap(GrowBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace io
