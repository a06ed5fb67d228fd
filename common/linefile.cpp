#include "linefile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "progress.h"

namespace linefile {

namespace {

constexpr size_t kReadChunk = size_t{1} << 20;

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<int64_t>(st.st_size);
  s.mtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
  s.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return s;
}

}  // namespace

bool names_same_file(const char* path, const FileStamp& stamp) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  return static_cast<uint64_t>(st.st_dev) == stamp.device &&
         static_cast<uint64_t>(st.st_ino) == stamp.inode;
}

LineFile::~LineFile() { close(); }

void LineFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

OpenStatus LineFile::open(const char* path, const FileStamp* expected) {
  close();
  readFailed_ = false;
  end_ = 0;
  // O_NONBLOCK keeps a FIFO with no writer from hanging the open; it is
  // refused as not regular right after.
  fd_ = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return OpenStatus::cannotOpen;
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    close();
    return OpenStatus::cannotOpen;
  }
  if (!S_ISREG(st.st_mode)) {
    close();
    return expected == nullptr ? OpenStatus::notRegular : OpenStatus::changed;
  }
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  const FileStamp now = stamp_of(st);
  if (expected != nullptr && !(now == *expected)) {
    close();
    return OpenStatus::changed;
  }
  stamp_ = now;
  progress::start_pass(now.size);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  buf_.reserve(kReadChunk);
  // A compressed form it cannot read, or a failed first read, shows as the
  // pass's fault.
  source_.open(fd_);
  return OpenStatus::ok;
}

bool LineFile::refill(size_t keepFrom) {
  if (fd_ < 0 || readFailed_) return false;
  const size_t tail = end_ - keepFrom;
  if (tail > 0 && keepFrom > 0) std::memmove(buf_.data(), buf_.data() + keepFrom, tail);
  end_ = tail;
  // A line longer than the buffer grows it; lines are never split. Reads
  // stay within one chunk, so the buffer is never filled far past the line.
  if (buf_.size() - end_ < kReadChunk / 2) buf_.reserve(end_ + kReadChunk);
  const size_t room = buf_.size() - end_;
  const ssize_t got = source_.read(buf_.data() + end_, room < kReadChunk ? room : kReadChunk);
  if (got > 0) {
    end_ += static_cast<size_t>(got);
    progress::reach(source_.file_bytes());
    return true;
  }
  readFailed_ = got < 0;
  return false;
}

bool LineFile::changed() const {
  struct stat st;
  return fd_ >= 0 && (::fstat(fd_, &st) != 0 || !(stamp_of(st) == stamp_));
}

PassStatus LineFile::finish_pass() const {
  if (readFailed_) {
    return source_.fault() == compressed::Fault::readError ? PassStatus::readError : PassStatus::badInput;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) return PassStatus::readError;
  // A file that grew, shrank or was rewritten during the pass no longer
  // matches the rows built from it.
  if (source_.file_bytes() != stamp_.size || !(stamp_of(st) == stamp_)) return PassStatus::changed;
  return PassStatus::ok;
}

bool LineFile::read_at(char* buf, size_t n, int64_t offset) {
  while (n > 0) {
    const ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

bool LineFile::unchanged() const {
  struct stat st;
  return ::fstat(fd_, &st) == 0 && stamp_of(st) == stamp_;
}

PassStatus LineFile::count_lines(int64_t& lines) {
  lines = 0;
  end_ = 0;
  char last = '\n';
  while (refill(end_)) {
    const char* p = buf_.data();
    const char* stop = p + end_;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)))) != nullptr) {
      ++lines;
      ++p;
    }
    last = buf_.data()[end_ - 1];
    end_ = 0;
  }
  if (last != '\n') ++lines;  // a final line without its line feed
  return finish_pass();
}

}  // namespace linefile
