#include "lines/linefile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/progress.h"
#include "lines/record_fields.h"

namespace lines {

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

// 16 bytes per compare, summed in byte counters (at most 255 rounds before
// they are added up): about twice the speed of a memchr per line when lines
// are about a hundred bytes long.
int64_t count_line_feeds(const char* p, size_t n) {
  int64_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  __m128i total = zero;
  while (i + 16 <= n) {
    const size_t stop = std::min(n & ~size_t{15}, i + 255 * 16);
    __m128i bytes = zero;
    for (; i < stop; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      bytes = _mm_sub_epi8(bytes, _mm_cmpeq_epi8(v, lf));  // a match is -1
    }
    total = _mm_add_epi64(total, _mm_sad_epu8(bytes, zero));
  }
  count = _mm_cvtsi128_si64(total) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total));
#endif
  for (; i < n; ++i) count += p[i] == '\n';
  return count;
}

bool can_read_again(const char* path) {
  struct stat st;
  if (::stat(std::strcmp(path, "-") == 0 ? "/dev/stdin" : path, &st) != 0) return true;
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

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

OpenStatus LineFile::cannot_open() {
  openErrno_ = errno;
  close();
  return OpenStatus::cannotOpen;
}

OpenStatus LineFile::open(const char* path, const FileStamp* expected) { return open_as(path, expected, false); }

OpenStatus LineFile::open_once(const char* path) { return open_as(path, nullptr, true); }

OpenStatus LineFile::open_as(const char* path, const FileStamp* expected, bool once) {
  close();
  readFailed_ = false;
  stream_ = false;
  openErrno_ = 0;
  end_ = 0;
  const char* name = std::strcmp(path, "-") == 0 ? "/dev/stdin" : path;
  // O_NONBLOCK keeps a FIFO with no writer from hanging the open; it is
  // refused as not regular right after. A FIFO that is to be read waits for
  // its writer instead: opened without one, it would read as empty.
  struct stat named;
  const bool waitForWriter = once && ::stat(name, &named) == 0 && S_ISFIFO(named.st_mode);
  fd_ = ::open(name, O_RDONLY | O_CLOEXEC | (waitForWriter ? 0 : O_NONBLOCK));
  if (fd_ < 0) return cannot_open();
  struct stat st;
  if (::fstat(fd_, &st) != 0) return cannot_open();
  if (!S_ISREG(st.st_mode)) {
    const bool pipeLike = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    if (expected != nullptr || S_ISDIR(st.st_mode) || !once) {
      close();
      if (expected != nullptr) return OpenStatus::changed;
      return pipeLike ? OpenStatus::pipe : OpenStatus::notRegular;
    }
    stream_ = true;
  }
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  const FileStamp now = stamp_of(st);
  if (expected != nullptr && !(now == *expected)) {
    close();
    return OpenStatus::changed;
  }
  stamp_ = now;
  if (!stream_) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  buf_.reserve(kReadChunk);
  // A compressed form it cannot read, or a failed first read, shows as the
  // pass's fault.
  source_.open(fd_);
  partBytes_ = left_ = -1;
  if (!part_.whole()) {
    if (const OpenStatus entered = enter_part(); entered != OpenStatus::ok) return entered;
  }
  // The status line follows file bytes: a BGZF part's are not known.
  console::progress_start_pass(stream_ || (partBytes_ >= 0 && partBgzf_) ? 0 : partBytes_ >= 0 ? partBytes_ : now.size);
  return OpenStatus::ok;
}

OpenStatus LineFile::enter_part() {
  auto refuse = [this](std::string why) {
    partProblem_ = std::move(why);
    close();
    return OpenStatus::noParts;
  };
  if (stream_) return refuse("can be read only once: it cannot be read in parts");
  const io::CompressedForm form = source_.form();
  // Another compressed form is refused by the pass, as without parts.
  if (form != io::CompressedForm::plain && form != io::CompressedForm::gzip) return OpenStatus::ok;
  int64_t begin = 0;
  int64_t bytes = 0;
  if (form == io::CompressedForm::plain) {
    Cut from;
    Cut to;
    if (!find_cut(fd_, stamp_.size, part_.index, part_.count, from) ||
        !find_cut(fd_, stamp_.size, part_.index + 1, part_.count, to) || !source_.seek_plain(from.offset)) {
      return cannot_open();
    }
    begin = from.offset;
    bytes = to.offset - from.offset;
    partPrevious_ = std::move(from.previous);
  } else {
    BgzfPart p;
    std::string reason;
    switch (find_bgzf_part(fd_, stamp_.size, part_, p, reason)) {
      case BgzfStatus::ok:
        break;
      case BgzfStatus::notBgzf:
        return refuse("is gzip, which cannot be entered in the middle: read it whole, or in parts after "
                      "compressing it with bgzip");
      case BgzfStatus::damaged:
        return refuse("is not a valid gzip file (" + reason + ")");
      case BgzfStatus::readError:
        return cannot_open();
    }
    if (p.bytes > 0 && !source_.seek_member(p.block)) return cannot_open();
    // The part's first line begins inside its first block.
    for (int64_t left = p.skip; left > 0;) {
      const ssize_t got = source_.read(buf_.data(), static_cast<size_t>(std::min<int64_t>(left, buf_.size())));
      if (got <= 0) break;  // the pass reports the fault
      left -= got;
    }
    begin = p.contentBegin;
    bytes = p.bytes;
    partPrevious_ = std::move(p.previous);
  }
  if (begin != partBegin_) linesBefore_ = -1;
  partBegin_ = begin;
  partBgzf_ = form == io::CompressedForm::gzip;
  partBytes_ = left_ = bytes;
  return OpenStatus::ok;
}

int64_t LineFile::lines_before_part() {
  if (part_.whole() || partBegin_ == 0) return 0;
  if (linesBefore_ < 0) {
    int64_t lines = 0;
    const bool counted = fd_ >= 0 && (partBgzf_ ? count_bgzf_lines_before(fd_, stamp_.size, partBegin_, lines)
                                                : count_lines_before(fd_, partBegin_, lines));
    if (counted) linesBefore_ = lines;
  }
  return linesBefore_ > 0 ? linesBefore_ : 0;
}

bool LineFile::refill(size_t keepFrom) {
  if (fd_ < 0 || readFailed_) return false;
  const size_t tail = end_ - keepFrom;
  if (keepFrom > 0 && run_kept()) {
    // The bytes handed over stay where they are: the tail goes to the other
    // buffer, which becomes the one read into.
    handedBuf_.reserve(tail + kReadChunk);
    if (tail > 0) std::memcpy(handedBuf_.data(), buf_.data() + keepFrom, tail);
    buf_.swap(handedBuf_);
  } else if (tail > 0 && keepFrom > 0) {
    std::memmove(buf_.data(), buf_.data() + keepFrom, tail);
  }
  end_ = tail;
  // A line longer than the buffer grows it; lines are never split. Reads
  // stay within one chunk, so the buffer is never filled far past the line.
  if (buf_.size() - end_ < kReadChunk / 2) buf_.reserve(end_ + kReadChunk);
  const size_t room = buf_.size() - end_;
  size_t want = room < kReadChunk ? room : kReadChunk;
  if (left_ >= 0) {
    if (left_ == 0) return false;  // the end of the part
    if (static_cast<int64_t>(want) > left_) want = static_cast<size_t>(left_);
  }
  const ssize_t got = source_.read(buf_.data() + end_, want);
  if (got > 0) {
    end_ += static_cast<size_t>(got);
    if (left_ >= 0) left_ -= got;
    console::progress_reach(source_.file_bytes());
    return true;
  }
  readFailed_ = got < 0;
  return false;
}

bool LineFile::changed() const {
  // What is read as it comes (a pipe, a FIFO) has no stamp to compare: its
  // size and time move with every write.
  if (stream_) return false;
  struct stat st;
  return fd_ >= 0 && (::fstat(fd_, &st) != 0 || !(stamp_of(st) == stamp_));
}

void LineFile::shrink_nul_fields() {
  char* b = buf_.data();
  LongLine& s = longLine_;
  size_t w = s.scanned;
  for (size_t r = s.scanned; r < end_; ++r) {
    const char ch = b[r];
    if (ch == '\n') {
      std::memmove(b + w, b + r, end_ - r);
      end_ = w + (end_ - r);
      s = LongLine{};
      return;
    }
    if (is_field_space(ch)) {
      s.runStart = SIZE_MAX;
      s.runNul = false;
      b[w++] = ch;
      continue;
    }
    if (s.runStart == SIZE_MAX) s.runStart = w;
    if (s.runNul) continue;
    if (ch == '\0') {
      w = s.runStart;
      b[w++] = '\0';
      s.runNul = true;
      continue;
    }
    b[w++] = ch;
  }
  end_ = w;
  s.scanned = w;
  s.active = true;
}

PassStatus LineFile::finish_pass() const {
  if (readFailed_) {
    return source_.fault() == io::CompressedFault::readError ? PassStatus::readError : PassStatus::badInput;
  }
  // What is read as it comes has no size to keep.
  if (stream_) return PassStatus::ok;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return PassStatus::readError;
  // A file that grew, shrank or was rewritten during the pass no longer
  // matches the rows built from it.
  // A part of a BGZF file ends inside a block: the bytes read are not known.
  const bool sized = partBytes_ < 0 || !partBgzf_;
  const int64_t expected = partBytes_ >= 0 ? partBytes_ : stamp_.size;
  if ((sized && source_.file_bytes() != expected) || !(stamp_of(st) == stamp_)) return PassStatus::changed;
  return PassStatus::ok;
}

bool LineFile::read_at(char* buf, size_t n, int64_t offset) { return lines::read_at(fd_, buf, n, offset); }

bool LineFile::unchanged() const {
  struct stat st;
  return ::fstat(fd_, &st) == 0 && stamp_of(st) == stamp_;
}

PassStatus LineFile::count_lines(int64_t& lines) {
  lines = 0;
  end_ = 0;
  char last = '\n';
  while (refill(end_)) {
    lines += count_line_feeds(buf_.data(), end_);
    last = buf_.data()[end_ - 1];
    end_ = 0;
  }
  if (last != '\n') ++lines;  // a final line without its line feed
  return finish_pass();
}

}  // namespace lines
