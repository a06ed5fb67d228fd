// A byte source over an open file that undoes gzip compression on the way.
//
// The form is told by the file's first bytes, never by its name: gzip (one
// member or several concatenated, BGZF included) is inflated with ISA-L;
// a plain file is read as it is. Files in a compressed form this source does
// not read (bzip2, xz, zstd) are refused before any byte is handed out, so they
// never pass as data. A gzip stream must end cleanly at the end of a member:
// a truncated stream, a bad checksum or length, a corrupt block and bytes
// behind the last member are faults, with a reason to show the user.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace io {

enum class CompressedForm { plain, gzip, bzip2, xz, zstd };

enum class CompressedFault {
  none,
  readError,    // the file could not be read; errno was saved
  invalid,      // a gzip stream that is not valid; reason() says why
  unsupported,  // a compressed form this source does not read
};

class CompressedInput {
 public:
  CompressedInput();
  CompressedInput(const CompressedInput&) = delete;
  CompressedInput& operator=(const CompressedInput&) = delete;
  ~CompressedInput();

  // Starts reading `fd` (not owned, positioned at the start) and tells its
  // form from the first bytes. False on a fault, which fault() names.
  bool open(int fd);

  // Copies up to `n` bytes of content into `buf`: the count, 0 at a clean
  // end, or -1 on a fault (sticky: every later call returns -1 too).
  ssize_t read(char* buf, size_t n);

  // Plain form only: goes on from file offset `offset` (bytes taken while
  // telling the form are dropped); file_bytes() counts from there.
  bool seek_plain(int64_t offset);
  // Gzip form only: goes on from the member that starts at file offset
  // `offset` (a BGZF block); file_bytes() counts from there.
  bool seek_member(int64_t offset);

  CompressedForm form() const { return form_; }
  CompressedFault fault() const { return fault_; }
  // For `invalid`: what is wrong with the stream, e.g. "truncated".
  const std::string& reason() const { return reason_; }
  // The fault in the words of a message after the file name:
  // "is not a valid gzip file (<reason>)" or
  // "is compressed with <form>; decompress it first". Empty for a read error.
  std::string problem() const;
  int saved_errno() const { return errno_; }

  // Bytes taken from the file so far (compressed bytes for gzip).
  int64_t file_bytes() const { return fileBytes_; }

 private:
  struct Inflater;

  // Fills the input buffer behind what is left in it; false at end of file
  // or on a read error.
  bool fill();
  // Moves the read position to `offset` of the file, the buffer emptied;
  // false after a fault or when the file cannot seek.
  bool reposition(int64_t offset);
  ssize_t read_gzip(char* buf, size_t n);
  // At the end of a member: true when another member follows, false at a
  // clean end or a fault.
  bool next_member();
  ssize_t fail(CompressedFault fault, std::string reason = {});

  int fd_ = -1;
  CompressedForm form_ = CompressedForm::plain;
  CompressedFault fault_ = CompressedFault::none;
  std::string reason_;
  int errno_ = 0;
  int64_t fileBytes_ = 0;
  bool atEof_ = false;
  bool done_ = false;
  // Left unzeroed when sized: read() fills it, and zeroing half a megabyte
  // per opened file costs page faults for nothing (it dominated short files).
  struct UnzeroedAllocator : std::allocator<unsigned char> {
    template <typename U>
    struct rebind {
      using other = UnzeroedAllocator;
    };
    void construct(unsigned char* p) noexcept { ::new (static_cast<void*>(p)) unsigned char; }
  };
  std::vector<unsigned char, UnzeroedAllocator> in_;
  size_t inStart_ = 0;  // unread bytes of in_ are [inStart_, inEnd_)
  size_t inEnd_ = 0;
  std::unique_ptr<Inflater> inflater_;
};

// Names a form as the user knows it ("gzip", "xz", ...).
const char* compressed_form_name(CompressedForm form);

}  // namespace io
