/*
 * Collects text in a string and moves it to a temporary file when the next piece would take it
 * past 1 MiB. The file holds the older text and the string the newest, so write_to copies the file
 * first. A failed spill drops the held text and sets lost_, after which append does nothing and
 * write_to returns false.
 */
#include "spill_text.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Bytes held in memory before they go to the temporary file.
constexpr size_t kHeldBytes = size_t{1} << 20;

int make_unlinked_temporary() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/report.XXXXXX";
  const int fd = ::mkstemp(path.data());
  // The open descriptor keeps the nameless file alive until the destructor closes it.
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
  // With 1,000,000 bytes held, a piece of 100,000 spills them first and is then held alone; a
  // piece over 1 MiB that meets an empty string is held whole.
  if (held_.size() + text.size() > kHeldBytes && !held_.empty() && !spill()) {
    lost_ = true;
    held_ = {};
    return;
  }
  held_.append(text);
}

bool SpillText::spill() {
  if (fd_ < 0) fd_ = make_unlinked_temporary();
  if (fd_ < 0) return false;
  if (!write_all(fd_, held_.data(), held_.size())) return false;
  spilled_ += static_cast<int64_t>(held_.size());
  held_.clear();
  return true;
}

bool SpillText::write_to(OutputFile& out) {
  if (lost_) return false;
  std::vector<char> buf(spilled_ > 0 ? kHeldBytes : 0);
  for (int64_t at = 0; at < spilled_;) {
    // Reading by offset leaves the write position at the end, so a later spill still lands in
    // order.
    const ssize_t got = ::pread(fd_, buf.data(), buf.size(), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    const auto n = static_cast<size_t>(std::min<int64_t>(got, spilled_ - at));
    out.write(buf.data(), n);
    at += static_cast<int64_t>(n);
  }
  out.write(held_);
  return true;
}
