#include "io/spill_text.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace io {

namespace {

// Bytes held in memory before they go to the temporary file.
constexpr size_t kHeldBytes = size_t{1} << 20;

int make_unlinked_temporary() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/report.XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd >= 0) ::unlink(path.c_str());
  return fd;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

SpillText::~SpillText() {
  if (fd_ >= 0) ::close(fd_);
}

void SpillText::append(std::string_view text) {
  if (lost_) return;
  if (held_.capacity() < kHeldBytes) held_.reserve(kHeldBytes);
  if (held_.size() + text.size() <= kHeldBytes || inMemory_) {
    held_.append(text);
    return;
  }
  // What is held goes to the file, and so does a piece larger than what is
  // held at most, so that no piece is ever held twice.
  if (spill(held_)) {
    held_.clear();
    if (text.size() <= kHeldBytes) {
      held_.append(text);
      return;
    }
    if (spill(text)) return;
  }
  if (noFile_ == NoFile::holdInMemory) {
    // Held in memory from here on; what was spilled stays readable.
    inMemory_ = true;
    held_.append(text);
    return;
  }
  lost_ = true;
  held_ = {};
}

bool SpillText::spill(std::string_view bytes) {
  if (fd_ < 0) fd_ = make_unlinked_temporary();
  if (fd_ < 0) return false;
  if (!write_all(fd_, bytes.data(), bytes.size())) return false;
  spilled_ += static_cast<int64_t>(bytes.size());
  return true;
}

bool SpillText::write_to(OutputFile& out) {
  return read_back([&out](std::string_view piece) { out.write(piece); });
}

ssize_t SpillText::read_spilled(char* buf, size_t n, int64_t at) const {
  for (;;) {
    const ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    return std::min<ssize_t>(got, static_cast<ssize_t>(spilled_ - at));
  }
}

void SpillText::make_buffer(std::vector<char>& buf) const { buf.resize(spilled_ > 0 ? kHeldBytes : 0); }

void SpillText::clear() {
  held_.clear();
  // A text held in memory for want of a file does not keep its size.
  if (held_.capacity() > kHeldBytes) held_.shrink_to_fit();
  // A failed write may have moved the file's offset too.
  const bool written = spilled_ > 0 || inMemory_ || lost_;
  if (written && fd_ >= 0 && (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)) {
    ::close(fd_);
    fd_ = -1;
  }
  spilled_ = 0;
  lost_ = false;
  inMemory_ = false;
}

}  // namespace io
