// The faidx index of a contig file, made in one pass over its content as
// fast as the file can be read, with samtools faidx's rules and values: the
// .fai it writes is the one `samtools faidx` writes, byte for byte, and the
// .gzi of a BGZF file is htslib's own (built while inflating). htslib's
// fai_build3 reads a byte at a time, several times slower than the join
// that follows; this reads a line at a time.
#pragma once

#include <htslib/bgzf.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace scafjoin::fai {

// The index of a file: its .fai text as samtools faidx writes it, a line a
// record it holds (the first of each name, none empty), and what the walk
// over an index found out otherwise. Held as text, not as records, so that
// the index takes the memory of its .fai while it is made.
struct Built {
  bool fastq = false;
  std::string text;
  std::vector<int64_t> numbers;  // of the records in `text`, from 1 among all records of the file
  // Records the index leaves out (empty ones, second ones of a name): each
  // name with the number of its first such record.
  std::unordered_map<std::string, int64_t> skipped;
  int64_t contentSize = 0;
};

// Reads the file (plain or BGZF) to its end. False with `why` set when it
// cannot be read or faidx would refuse it; `unreadable` tells the two
// apart. A BGZF file's block index stays with `bgzf` for dump_gzi.
class Builder {
 public:
  Builder() = default;
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  ~Builder();

  bool build(const std::string& path, bool bgzf, Built& out, bool& unreadable);
  // Writes the .gzi of the file just built (BGZF only); false with errno.
  bool dump_gzi(const std::string& gziPath);

 private:
  BGZF* bgzf_ = nullptr;
};

// Writes `text` to a new file at `path` (replacing one there); false with
// errno set.
bool write_text(const std::string& path, const std::string& text);

}  // namespace scafjoin::fai
