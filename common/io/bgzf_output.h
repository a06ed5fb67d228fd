// BGZF compression for an output stream: the blocked gzip form that `bgzip`
// writes, so `samtools faidx` can index the result and any gzip reader
// restores it. htslib compresses each block; the caller writes the blocks,
// so its own error handling sees every failed write.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace io {

class BgzfOutput {
 public:
  // The deflate level of a .gz output unless the user picks one (-level).
  // On real genomes (bench/bench_gz_output.sh) level 1 costs about twice the
  // plain run for 17% more bytes than level 6, which costs about 50 times.
  static constexpr int kDefaultLevel = 1;
  static constexpr int kMinLevel = 0;
  static constexpr int kMaxLevel = 9;

  explicit BgzfOutput(int level = kDefaultLevel) : level_(level) {}

  // True for file names that ask for compressed output ("....gz").
  static bool wanted_for(const char* path);

  // Takes `n` more bytes and appends the blocks completed by them to
  // `blocks`. False when a block could not be compressed.
  bool add(const char* bytes, size_t n, std::vector<char>& blocks);
  // Appends the last block and the end-of-file block.
  bool finish(std::vector<char>& blocks);

 private:
  // Compresses the whole blocks of [bytes, bytes + n) and appends them.
  bool compress(const char* bytes, size_t n, std::vector<char>& blocks);

  int level_;
  std::string pending_;  // less than one block, waiting for more
};

}  // namespace io
