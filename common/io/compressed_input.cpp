/*
 * Keeps the unread file bytes in in_ between inStart_ and inEnd_, and every step works on that
 * window. open() must come first: it fills the window until the form can be told, and since those
 * bytes stay there for read(), the descriptor need not be able to seek. Plain content is copied
 * from the window and then read straight into the caller's buffer, while gzip content goes through
 * read_gzip(), which calls next_member() at each member's end to restart the inflater or finish.
 * The first fault recorded by fail() blocks reads and seeks until the next open().
 */
#include "io/compressed_input.h"

#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace io {

namespace {

constexpr size_t kInputChunk = size_t{1} << 19;
// Enough to tell every form apart: bzip2's is the longest.
constexpr size_t kMagicBytes = 10;

// The length is tested first, so memcmp never runs past the bytes of a very short file.
bool starts_with(const unsigned char* p, size_t n, const unsigned char* magic, size_t m) {
  return n >= m && std::memcmp(p, magic, m) == 0;
}

// An empty file, or one cut off inside its magic, matches nothing and counts as plain: a lone 0x1f
// byte is plain, 0x1f 0x8b is gzip.
CompressedForm form_of(const unsigned char* p, size_t n) {
  static const unsigned char kGzip[] = {0x1f, 0x8b};
  static const unsigned char kXz[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
  static const unsigned char kZstd[] = {0x28, 0xb5, 0x2f, 0xfd};
  // "BZh", a block size digit, then the magic of a block or of the stream's
  // end: a text line that merely starts with "BZh" stays plain.
  static const unsigned char kBzipBlock[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  static const unsigned char kBzipEnd[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
  if (starts_with(p, n, kGzip, sizeof kGzip)) return CompressedForm::gzip;
  if (starts_with(p, n, kXz, sizeof kXz)) return CompressedForm::xz;
  if (starts_with(p, n, kZstd, sizeof kZstd)) return CompressedForm::zstd;
  if (n >= kMagicBytes && p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9' &&
      (std::memcmp(p + 4, kBzipBlock, 6) == 0 || std::memcmp(p + 4, kBzipEnd, 6) == 0)) {
    return CompressedForm::bzip2;
  }
  return CompressedForm::plain;
}

// RFC 1952: a member whose header sets a reserved flag bit must be refused
// (ISA-L would read past it).
bool reserved_flags_set(const unsigned char* member, size_t n) { return n >= 4 && (member[3] & 0xe0) != 0; }

// Called with negative statuses only; faults inside the deflate data all share the default text.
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

struct CompressedInput::Inflater {
  inflate_state state;
  // Needed before every member: a state that has finished one member would not begin the next.
  void start_member() {
    isal_inflate_reset(&state);
    // Parses the member's header and checks its CRC and length trailer.
    state.crc_flag = ISAL_GZIP;
  }
};

const char* compressed_form_name(CompressedForm form) {
  switch (form) {
    case CompressedForm::plain:
      return "plain text";
    case CompressedForm::gzip:
      return "gzip";
    case CompressedForm::bzip2:
      return "bzip2";
    case CompressedForm::xz:
      return "xz";
    case CompressedForm::zstd:
      return "zstd";
  }
  return "";
}

// Defaulted here rather than in the header because the unique_ptr member needs the complete
// Inflater to delete it.
CompressedInput::CompressedInput() = default;
CompressedInput::~CompressedInput() = default;

// Resets all per-file state but keeps in_ and inflater_, so an object can be opened again without
// allocating them anew.
bool CompressedInput::open(int fd) {
  fd_ = fd;
  form_ = CompressedForm::plain;
  fault_ = CompressedFault::none;
  reason_.clear();
  errno_ = 0;
  fileBytes_ = 0;
  atEof_ = false;
  done_ = false;
  inStart_ = inEnd_ = 0;
  if (in_.size() < kInputChunk) in_.resize(kInputChunk);
  // A pipe may deliver the first bytes in pieces, say 3 and then 7, so one read is not enough to
  // tell the form.
  while (inEnd_ < kMagicBytes && !atEof_) {
    if (!fill()) break;
  }
  if (fault_ != CompressedFault::none) return false;
  form_ = form_of(in_.data(), inEnd_);
  switch (form_) {
    case CompressedForm::plain:
      return true;
    case CompressedForm::gzip:
      if (reserved_flags_set(in_.data(), inEnd_)) {
        fail(CompressedFault::invalid, "bad gzip header");
        return false;
      }
      if (!inflater_) {
        inflater_ = std::make_unique<Inflater>();
        isal_inflate_init(&inflater_->state);
      }
      inflater_->start_member();
      return true;
    default:
      // form_ keeps the detected form, which problem() needs to name it.
      fail(CompressedFault::unsupported);
      return false;
  }
}

bool CompressedInput::seek_plain(int64_t offset) { return form_ == CompressedForm::plain && reposition(offset); }

bool CompressedInput::seek_member(int64_t offset) {
  if (form_ != CompressedForm::gzip || !reposition(offset)) return false;
  // Lets reading resume after an earlier pass reached the end of the stream.
  done_ = false;
  inflater_->start_member();
  return true;
}

bool CompressedInput::reposition(int64_t offset) {
  if (fault_ != CompressedFault::none) return false;
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    errno_ = errno;
    fail(CompressedFault::readError);
    return false;
  }
  // The buffered bytes belong to the old position and would otherwise be handed out as if they
  // came from the new one.
  inStart_ = inEnd_ = 0;
  atEof_ = false;
  fileBytes_ = 0;
  return true;
}

std::string CompressedInput::problem() const {
  switch (fault_) {
    case CompressedFault::invalid:
      return "is not a valid gzip file (" + reason_ + ")";
    case CompressedFault::unsupported:
      return std::string("is compressed with ") + compressed_form_name(form_) + "; decompress it first";
    default:
      return {};
  }
}

// Only the first fault is kept, as later ones are mostly its consequences. The result is -1 so
// that the read functions can return it directly.
ssize_t CompressedInput::fail(CompressedFault fault, std::string reason) {
  if (fault_ == CompressedFault::none) {
    fault_ = fault;
    reason_ = std::move(reason);
  }
  return -1;
}

// The buffer must have room when this is called: a read of 0 bytes would return 0 and pass for end
// of file. Callers come with fewer than 10 unread bytes, which are moved to the front first, so a
// header split between two reads becomes contiguous.
bool CompressedInput::fill() {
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
    fail(CompressedFault::readError);
    return false;
  }
}

ssize_t CompressedInput::read(char* buf, size_t n) {
  if (fault_ != CompressedFault::none) return -1;
  // Answered early, since a 0-byte read() further down would return 0 and set atEof_ with content
  // still to come.
  if (n == 0) return 0;
  if (form_ == CompressedForm::gzip) return read_gzip(buf, n);
  // Plain: the bytes taken while telling the form come first.
  if (inStart_ < inEnd_) {
    // May give less than n even though more follows; only 0 means the end.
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
    return fail(CompressedFault::readError);
  }
}

bool CompressedInput::next_member() {
  // Four bytes reach the flags byte of a gzip header. At end of file the loop stops with fewer,
  // which the checks below allow for.
  while (inEnd_ - inStart_ < 4 && !atEof_) {
    if (!fill() && fault_ != CompressedFault::none) return false;
  }
  const size_t left = inEnd_ - inStart_;
  if (left == 0) return false;
  const unsigned char* p = in_.data() + inStart_;
  // gzip itself skips what follows the last member; here it most often means
  // a transfer that broke or files joined wrongly, so it is refused.
  if (left < 2 || p[0] != 0x1f || p[1] != 0x8b) {
    fail(CompressedFault::invalid, "trailing garbage after the last member");
    return false;
  }
  // With only 2 or 3 bytes left this passes, and the inflater then runs out of input, which
  // read_gzip() reports as truncated.
  if (reserved_flags_set(p, left)) {
    fail(CompressedFault::invalid, "bad gzip header");
    return false;
  }
  inflater_->start_member();
  return true;
}

ssize_t CompressedInput::read_gzip(char* buf, size_t n) {
  if (done_) return 0;
  inflate_state& s = inflater_->state;
  // avail_out has 32 bits, so one call makes at most 1 GiB: for n of 3 GiB the caller gets the
  // rest by calling again.
  const uint32_t room = n < (size_t{1} << 30) ? static_cast<uint32_t>(n) : uint32_t{1} << 30;
  int stalls = 0;
  for (;;) {
    // At end of file the inflater is still called with no input, as it may hold output it had no
    // room for earlier.
    if (inStart_ == inEnd_ && !atEof_ && !fill() && fault_ != CompressedFault::none) return -1;
    const size_t offered = inEnd_ - inStart_;
    s.next_in = in_.data() + inStart_;
    s.avail_in = static_cast<uint32_t>(offered);
    // Starting at buf again in each round loses nothing, because the loop only goes round when no
    // byte was made.
    s.next_out = reinterpret_cast<uint8_t*>(buf);
    s.avail_out = room;
    const int status = isal_inflate(&s);
    const size_t consumed = offered - s.avail_in;
    // What the inflater left untouched stays in the window; after a finished member that is the
    // start of the next one.
    inStart_ += consumed;
    const size_t made = room - s.avail_out;
    if (status < 0) return fail(CompressedFault::invalid, inflate_reason(status));
    if (s.block_state == ISAL_BLOCK_FINISH) {
      if (!next_member()) {
        // Bytes made in this call are not reported when what follows the member is bad; the fault
        // takes precedence.
        if (fault_ != CompressedFault::none) return -1;
        // made may be above 0 here, so the end is remembered and the next call returns 0.
        done_ = true;
        return static_cast<ssize_t>(made);
      }
      if (made > 0) return static_cast<ssize_t>(made);
      // An empty member, such as the BGZF end-of-file block, makes no bytes; returning 0 for it
      // would look like the end while members may follow.
      continue;
    }
    if (made > 0) return static_cast<ssize_t>(made);
    if (inStart_ == inEnd_ && atEof_) return fail(CompressedFault::invalid, "truncated");
    // The inflater takes all input it is offered; if it takes none and makes
    // nothing twice running, the stream cannot go on.
    stalls = consumed == 0 ? stalls + 1 : 0;
    if (stalls > 1) return fail(CompressedFault::invalid, "corrupt deflate data");
  }
}

}  // namespace io
