/*
 * Collects output in buf_ and passes it on when full, either through drain(), which compresses if
 * asked to, or by swapping it with spare_ for a second thread to write. Errors gather in error_,
 * where the first one stays and stops further writing. close() must be called to get the last
 * bytes out and learn the result.
 */
#include "io/output_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/progress.h"
#include "io/replace_output.h"

namespace io {

namespace {
constexpr size_t kBufferSize = size_t{1} << 20;
}

// Does not flush: a file never closed is given up. The thread is waited for first because it still
// uses the descriptor and spare_.
OutputFile::~OutputFile() {
  settle();
  writer_.reset();
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
  if (when_ == Replace::onClose) abandon_replacement(slot_);
}

bool OutputFile::open(const char* path, Replace when, int level) {
  const OpenedReplacement opened = open_replacement(path);
  fd_ = opened.fd;
  slot_ = opened.slot;
  when_ = when;
  if (fd_ < 0) return false;
  ownsFd_ = true;
  buf_.resize(kBufferSize);
  if (BgzfOutput::wanted_for(path)) compressor_ = std::make_unique<BgzfOutput>(level);
  return true;
}

void OutputFile::attach(int fd) {
  fd_ = fd;
  ownsFd_ = false;
  buf_.resize(kBufferSize);
}

void OutputFile::write_behind() { behind_ = true; }

// Must run before spare_ or writerError_ is touched, as the second thread may be using both.
void OutputFile::settle() {
  if (!writer_) return;
  writer_->wait();
  if (error_ == 0) error_ = writerError_;
}

void OutputFile::drain(const char* bytes, size_t n) {
  if (!compressor_) {
    write_out(bytes, n, error_);
    return;
  }
  // A buffer's worth at a time: a long line passed in whole is not held a
  // second time in compressed form. The blocks are the same either way.
  do {
    const size_t piece = n < kBufferSize ? n : kBufferSize;
    blocks_.clear();
    if (!compressor_->add(bytes, piece, blocks_) && error_ == 0) error_ = ENOMEM;
    write_out(blocks_.data(), blocks_.size(), error_);
    bytes += piece;
    n -= piece;
  } while (n > 0 && error_ == 0);
}

// `error` is error_, or on the second thread writerError_.
void OutputFile::write_out(const char* bytes, size_t n, int& error) {
  // A descriptor the run did not open may share the terminal.
  if (!ownsFd_) console::progress_erase();
  while (n > 0 && error == 0) {
    const ssize_t put = ::write(fd_, bytes, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return;
    }
    bytes += put;
    n -= static_cast<size_t>(put);
  }
}

void OutputFile::write(const char* bytes, size_t n) {
  if (error_ != 0) return;
  if (behind()) {
    // Everything goes through the buffers, in order.
    while (used_ + n > buf_.size()) {
      // With 1,000,000 bytes used and 100,000 to add, 48,576 fill this buffer and 51,424 go into
      // the next.
      const size_t room = buf_.size() - used_;
      std::memcpy(buf_.data() + used_, bytes, room);
      used_ += room;
      bytes += room;
      n -= room;
      flush();
      if (error_ != 0) return;
    }
  } else if (used_ + n > buf_.size()) {
    // Earlier bytes must leave first, or a large piece written directly would overtake them.
    flush();
    if (n >= buf_.size()) {
      tally(bytes, n);
      drain(bytes, n);
      return;
    }
  }
  std::memcpy(buf_.data() + used_, bytes, n);
  used_ += n;
}

// The pointer holds only until the next write or flush, which may swap the buffers.
char* OutputFile::reserve(size_t n) {
  if (used_ + n > buf_.size()) flush();
  return buf_.data() + used_;
}

void OutputFile::write_line(std::string_view text) {
  write(text.data(), text.size());
  write("\n", 1);
}

void OutputFile::tally(const char* bytes, size_t n) {
  if (countLines_) lines_ += std::count(bytes, bytes + n, '\n');
}

// With write-behind this returns before the bytes are written, so their error shows up only at a
// later settle().
void OutputFile::flush() {
  if (used_ == 0) return;
  tally(buf_.data(), used_);
  if (!behind()) {
    drain(buf_.data(), used_);
    used_ = 0;
    return;
  }
  if (writer_) {
    // The previous buffer must be fully written before the swap makes it the one being filled.
    settle();
  } else {
    writer_ = std::make_unique<SideWorker>();
    spare_.resize(buf_.size());
  }
  // The full buffer goes to the second thread; the other one fills meanwhile.
  std::swap(buf_, spare_);
  const char* bytes = spare_.data();
  const size_t n = used_;
  used_ = 0;
  if (error_ != 0) return;
  // The thread reports into its own variable, so it never races with the caller's use of error_.
  writer_->start([this, bytes, n] { write_out(bytes, n, writerError_); });
}

bool OutputFile::close() {
  // A repeated close() returns the first result without doing the work again.
  if (fd_ < 0) return error_ == 0;
  flush();
  settle();
  writer_.reset();
  if (compressor_) {
    blocks_.clear();
    if (!compressor_->finish(blocks_) && error_ == 0) error_ = ENOMEM;
    write_out(blocks_.data(), blocks_.size(), error_);
    compressor_.reset();
  }
  if (ownsFd_) {
    // Some file systems report a failed write only at close, so this comes before the file takes
    // its final name.
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    ownsFd_ = false;
  }
  fd_ = -1;
  if (when_ == Replace::onClose) {
    if (error_ != 0) abandon_replacement(slot_);
    if (error_ == 0 && !commit_replacement(slot_)) error_ = errno;
    slot_ = -1;
  }
  return error_ == 0;
}

std::string OutputFile::error_text() const { return std::strerror(error_); }

}  // namespace io
