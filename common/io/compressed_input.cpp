#include "io/compressed_input.h"

#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace compressed {

namespace {

constexpr size_t kInputChunk = size_t{1} << 19;
// Enough to tell every form apart: bzip2's is the longest.
constexpr size_t kMagicBytes = 10;

bool starts_with(const unsigned char* p, size_t n, const unsigned char* magic, size_t m) {
  return n >= m && std::memcmp(p, magic, m) == 0;
}

Form form_of(const unsigned char* p, size_t n) {
  static const unsigned char kGzip[] = {0x1f, 0x8b};
  static const unsigned char kXz[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
  static const unsigned char kZstd[] = {0x28, 0xb5, 0x2f, 0xfd};
  // "BZh", a block size digit, then the magic of a block or of the stream's
  // end: a text line that merely starts with "BZh" stays plain.
  static const unsigned char kBzipBlock[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  static const unsigned char kBzipEnd[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
  if (starts_with(p, n, kGzip, sizeof kGzip)) return Form::gzip;
  if (starts_with(p, n, kXz, sizeof kXz)) return Form::xz;
  if (starts_with(p, n, kZstd, sizeof kZstd)) return Form::zstd;
  if (n >= kMagicBytes && p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9' &&
      (std::memcmp(p + 4, kBzipBlock, 6) == 0 || std::memcmp(p + 4, kBzipEnd, 6) == 0)) {
    return Form::bzip2;
  }
  return Form::plain;
}

// RFC 1952: a member whose header sets a reserved flag bit must be refused
// (ISA-L would read past it).
bool reserved_flags_set(const unsigned char* member, size_t n) { return n >= 4 && (member[3] & 0xe0) != 0; }

const char* inflate_reason(int status) {
  switch (status) {
    case ISAL_INVALID_WRAPPER:
      return "bad gzip header";
    case ISAL_UNSUPPORTED_METHOD:
      return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM:
      return "CRC or length mismatch";
    default:
      return "corrupt deflate data";
  }
}

}  // namespace

struct Input::Inflater {
  inflate_state state;
  void start_member() {
    isal_inflate_reset(&state);
    // Parses the member's header and checks its CRC and length trailer.
    state.crc_flag = ISAL_GZIP;
  }
};

const char* form_name(Form form) {
  switch (form) {
    case Form::plain:
      return "plain text";
    case Form::gzip:
      return "gzip";
    case Form::bzip2:
      return "bzip2";
    case Form::xz:
      return "xz";
    case Form::zstd:
      return "zstd";
  }
  return "";
}

Input::Input() = default;
Input::~Input() = default;

bool Input::open(int fd) {
  fd_ = fd;
  form_ = Form::plain;
  fault_ = Fault::none;
  reason_.clear();
  errno_ = 0;
  fileBytes_ = 0;
  atEof_ = false;
  done_ = false;
  inStart_ = inEnd_ = 0;
  if (in_.size() < kInputChunk) in_.resize(kInputChunk);
  while (inEnd_ < kMagicBytes && !atEof_) {
    if (!fill()) break;
  }
  if (fault_ != Fault::none) return false;
  form_ = form_of(in_.data(), inEnd_);
  switch (form_) {
    case Form::plain:
      return true;
    case Form::gzip:
      if (reserved_flags_set(in_.data(), inEnd_)) {
        fail(Fault::invalid, "bad gzip header");
        return false;
      }
      if (!inflater_) {
        inflater_ = std::make_unique<Inflater>();
        isal_inflate_init(&inflater_->state);
      }
      inflater_->start_member();
      return true;
    default:
      fail(Fault::unsupported);
      return false;
  }
}

bool Input::seek_plain(int64_t offset) { return form_ == Form::plain && reposition(offset); }

bool Input::seek_member(int64_t offset) {
  if (form_ != Form::gzip || !reposition(offset)) return false;
  done_ = false;
  inflater_->start_member();
  return true;
}

bool Input::reposition(int64_t offset) {
  if (fault_ != Fault::none) return false;
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    errno_ = errno;
    fail(Fault::readError);
    return false;
  }
  inStart_ = inEnd_ = 0;
  atEof_ = false;
  fileBytes_ = 0;
  return true;
}

std::string Input::problem() const {
  switch (fault_) {
    case Fault::invalid:
      return "is not a valid gzip file (" + reason_ + ")";
    case Fault::unsupported:
      return std::string("is compressed with ") + form_name(form_) + "; decompress it first";
    default:
      return {};
  }
}

ssize_t Input::fail(Fault fault, std::string reason) {
  if (fault_ == Fault::none) {
    fault_ = fault;
    reason_ = std::move(reason);
  }
  return -1;
}

bool Input::fill() {
  if (inStart_ > 0) {
    std::memmove(in_.data(), in_.data() + inStart_, inEnd_ - inStart_);
    inEnd_ -= inStart_;
    inStart_ = 0;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, in_.data() + inEnd_, in_.size() - inEnd_);
    if (got > 0) {
      inEnd_ += static_cast<size_t>(got);
      fileBytes_ += got;
      return true;
    }
    if (got == 0) {
      atEof_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    errno_ = errno;
    fail(Fault::readError);
    return false;
  }
}

ssize_t Input::read(char* buf, size_t n) {
  if (fault_ != Fault::none) return -1;
  if (n == 0) return 0;
  if (form_ == Form::gzip) return read_gzip(buf, n);
  // Plain: the bytes taken while telling the form come first.
  if (inStart_ < inEnd_) {
    const size_t k = inEnd_ - inStart_ < n ? inEnd_ - inStart_ : n;
    std::memcpy(buf, in_.data() + inStart_, k);
    inStart_ += k;
    return static_cast<ssize_t>(k);
  }
  if (atEof_) return 0;
  for (;;) {
    const ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) {
      fileBytes_ += got;
      atEof_ = got == 0;
      return got;
    }
    if (errno == EINTR) continue;
    errno_ = errno;
    return fail(Fault::readError);
  }
}

bool Input::next_member() {
  while (inEnd_ - inStart_ < 4 && !atEof_) {
    if (!fill() && fault_ != Fault::none) return false;
  }
  const size_t left = inEnd_ - inStart_;
  if (left == 0) return false;
  const unsigned char* p = in_.data() + inStart_;
  // gzip itself skips what follows the last member; here it most often means
  // a transfer that broke or files joined wrongly, so it is refused.
  if (left < 2 || p[0] != 0x1f || p[1] != 0x8b) {
    fail(Fault::invalid, "trailing garbage after the last member");
    return false;
  }
  if (reserved_flags_set(p, left)) {
    fail(Fault::invalid, "bad gzip header");
    return false;
  }
  inflater_->start_member();
  return true;
}

ssize_t Input::read_gzip(char* buf, size_t n) {
  if (done_) return 0;
  inflate_state& s = inflater_->state;
  const uint32_t room = n < (size_t{1} << 30) ? static_cast<uint32_t>(n) : uint32_t{1} << 30;
  int stalls = 0;
  for (;;) {
    if (inStart_ == inEnd_ && !atEof_ && !fill() && fault_ != Fault::none) return -1;
    const size_t offered = inEnd_ - inStart_;
    s.next_in = in_.data() + inStart_;
    s.avail_in = static_cast<uint32_t>(offered);
    s.next_out = reinterpret_cast<uint8_t*>(buf);
    s.avail_out = room;
    const int status = isal_inflate(&s);
    const size_t consumed = offered - s.avail_in;
    inStart_ += consumed;
    const size_t made = room - s.avail_out;
    if (status < 0) return fail(Fault::invalid, inflate_reason(status));
    if (s.block_state == ISAL_BLOCK_FINISH) {
      if (!next_member()) {
        if (fault_ != Fault::none) return -1;
        done_ = true;
        return static_cast<ssize_t>(made);
      }
      if (made > 0) return static_cast<ssize_t>(made);
      continue;
    }
    if (made > 0) return static_cast<ssize_t>(made);
    if (inStart_ == inEnd_ && atEof_) return fail(Fault::invalid, "truncated");
    // The inflater takes all input it is offered; if it takes none and makes
    // nothing twice running, the stream cannot go on.
    stalls = consumed == 0 ? stalls + 1 : 0;
    if (stalls > 1) return fail(Fault::invalid, "corrupt deflate data");
  }
}

}  // namespace compressed
