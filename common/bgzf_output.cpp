#include "bgzf_output.h"

#include <htslib/bgzf.h>
#include <htslib/hts_log.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Compression runs beside the producer on this many threads.
constexpr int kThreads = 2;
constexpr int kBlocksPerJob = 64;

// htslib's own errors do not always leave errno behind.
bool failed() {
  if (errno == 0) errno = EIO;
  return false;
}

}  // namespace

BgzfOutput::~BgzfOutput() {
  if (file_ != nullptr) bgzf_close(file_);
}

bool BgzfOutput::wanted_for(const char* path) {
  const size_t n = std::strlen(path);
  return n >= 3 && std::strcmp(path + n - 3, ".gz") == 0;
}

bool BgzfOutput::open(int fd) {
  // The tools report write errors themselves, in their own words.
  hts_set_log_level(HTS_LOG_OFF);
  // htslib closes the descriptor it was given; it gets a copy of ours.
  const int own = ::dup(fd);
  if (own < 0) return false;
  errno = 0;
  file_ = bgzf_dopen(own, "w");
  if (file_ == nullptr) {
    ::close(own);
    return failed();
  }
  if (bgzf_mt(file_, kThreads, kBlocksPerJob) != 0) {
    // Single-threaded output is slower but just as correct.
    errno = 0;
  }
  return true;
}

bool BgzfOutput::write(const char* bytes, size_t n) {
  errno = 0;
  if (bgzf_write(file_, bytes, n) != static_cast<ssize_t>(n)) return failed();
  return true;
}

bool BgzfOutput::finish() {
  if (file_ == nullptr) return true;
  errno = 0;
  const int status = bgzf_close(file_);
  file_ = nullptr;
  return status == 0 || failed();
}
