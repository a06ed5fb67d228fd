// BGZF compression in front of an open file descriptor, through htslib: the
// blocked gzip form that `bgzip` writes, so `samtools faidx` can index the
// result and any gzip reader restores it.
#pragma once

#include <cstddef>

struct BGZF;

class BgzfOutput {
 public:
  BgzfOutput() = default;
  BgzfOutput(const BgzfOutput&) = delete;
  BgzfOutput& operator=(const BgzfOutput&) = delete;
  ~BgzfOutput();

  // True for file names that ask for compressed output ("....gz").
  static bool wanted_for(const char* path);

  // Starts compressing onto `fd`, which stays the caller's to close.
  // False (errno set) when it cannot.
  bool open(int fd);
  bool is_open() const { return file_ != nullptr; }
  // False, with errno set, when the bytes could not be compressed or written.
  bool write(const char* bytes, size_t n);
  // Writes the last blocks and the end-of-file block and lets go of the
  // descriptor; false (errno set) when any of it failed.
  bool finish();

 private:
  BGZF* file_ = nullptr;
};
