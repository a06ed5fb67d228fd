/*
 * Spots collect in a fixed-size buffer, and each time it is full the next add moves it to the
 * temporary file as raw structs. Reading back goes through the same buffer, so the list is filled
 * first and read afterwards. read_spots then walks the runs, loads a window of the input around
 * each group of neighbouring lines and hands out views into it. Its last step compares the file's
 * stamp, since offsets mean nothing in a rewritten file.
 */
#include "line_spots.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "input_passes.h"
#include "progress.h"

namespace linefile {

namespace {

// Spots held in memory (16 bytes each) before they go to the temporary file.
constexpr size_t kHeldSpots = size_t{1} << 15;

// The output pass reads lines closer than kJoinGap in one read of at most
// kWindow bytes: a read of the bytes between costs less than another call.
constexpr int64_t kJoinGap = int64_t{8} << 10;
constexpr int64_t kWindow = int64_t{1} << 20;

int make_unlinked_temporary() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/spots.XXXXXX";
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

SpotList::~SpotList() {
  if (fd_ >= 0) ::close(fd_);
}

void SpotList::add(LineSpot spot) {
  if (lost_) return;
  if (held_.capacity() < kHeldSpots) held_.reserve(kHeldSpots);
  // The buffer is emptied only when another spot needs room: spot 32769 causes the first spill.
  if (held_.size() == kHeldSpots && !spill()) {
    lost_ = true;
    held_ = {};
    return;
  }
  held_.push_back(spot);
  ++count_;
}

bool SpotList::spill() {
  if (fd_ < 0) fd_ = make_unlinked_temporary();
  if (fd_ < 0) return false;
  if (!write_all(fd_, reinterpret_cast<const char*>(held_.data()), held_.size() * sizeof(LineSpot))) return false;
  // Counted in spots, not bytes, and only after the whole write succeeded. clear() keeps the
  // capacity, which for_each_run uses as its run length.
  spilled_ += static_cast<int64_t>(held_.size());
  held_.clear();
  return true;
}

// Overwrites held_, so spots still held must be spilled before this is called. A file that ends
// early counts as a failure, like a read error.
bool SpotList::read_spilled(int64_t from, size_t n) {
  held_.resize(n);
  char* p = reinterpret_cast<char*>(held_.data());
  size_t left = n * sizeof(LineSpot);
  off_t at = static_cast<off_t>(from) * static_cast<off_t>(sizeof(LineSpot));
  while (left > 0) {
    const ssize_t got = ::pread(fd_, p, left, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      lost_ = true;
      return false;
    }
    p += got;
    left -= static_cast<size_t>(got);
    at += got;
  }
  return true;
}

std::string read_spots(LineFile& file, const char* path, SpotList& spots,
                       const std::function<bool(std::string_view)>& onLine) {
  std::vector<char> window;
  int64_t windowStart = 0;
  int64_t windowEnd = 0;  // the window holds file bytes [windowStart, windowEnd)
  bool beyondEnd = false;
  const bool whole = spots.for_each_run([&](const LineSpot* spot, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const int64_t at = spot[i].offset;
      if (at < windowStart || at + spot[i].size > windowEnd) {
        int64_t end = at + spot[i].size;
        // With lines at 100 (size 50), 5000 (size 40) and 20000, the second is 4850 bytes past the
        // first and joins, giving one read of [100, 5040); the third is 14960 further on and
        // starts a new window.
        for (size_t j = i + 1; j < n && spot[j].offset - end <= kJoinGap && spot[j].offset + spot[j].size - at <= kWindow;
             ++j) {
          end = std::max(end, spot[j].offset + spot[j].size);
        }
        const auto size = static_cast<size_t>(end - at);
        // A single line longer than kWindow still gets a buffer that holds it whole.
        if (window.size() < size) window.resize(std::max(size, static_cast<size_t>(kWindow)));
        if (!file.read_at(window.data(), size, at)) {
          beyondEnd = true;
          return false;
        }
        windowStart = at;
        windowEnd = end;
        progress::reach(end);
      }
      // The view is valid only during the call, as the next window overwrites it.
      if (!onLine(std::string_view(window.data() + (at - windowStart), static_cast<size_t>(spot[i].size)))) return false;
    }
    return true;
  });
  // Stopping early still leaves `whole` true, so false here points to the temporary file alone.
  if (!whole) return "ERROR main:: temporary file could not be read ";
  if (beyondEnd || !file.unchanged()) return input_problem(path, "changed while being read");
  return {};
}

}  // namespace linefile
