// A FASTA/FASTQ file read one record at a time, by decodeFastq's rules and
// with its messages: the same records, the same warnings for dropped
// entries, the same refusals, and the same figures for its totals line. It
// holds one record (and a read buffer) at a time instead of the whole file.
// Plain, gzip and BGZF files are read alike.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "seq/fastx.h"
#include "io/compressed_input.h"
#include "seq/fastx_parse.h"

namespace seq {

class FastRecordReader {
 public:
  static constexpr size_t kReadChunk = size_t{256} << 10;

  // `sizeLimit` as for decodeFastqLimited; `readChunk` is the size of each
  // read request.
  explicit FastRecordReader(int32_t qualityThreshold, int64_t sizeLimit = INT32_MAX,
                            size_t readChunk = kReadChunk);
  ~FastRecordReader();
  FastRecordReader(const FastRecordReader&) = delete;
  FastRecordReader& operator=(const FastRecordReader&) = delete;

  // Opens `path` as decodeFastq does; prints its line and returns false when
  // the file cannot be opened or sized, or is empty. A pipe, a FIFO or
  // standard input ("-") is read once, as it comes.
  bool open(const char* path);

  // Gives up (failed(), with its line) when `bytes` have been read and no
  // entry has begun: a device or pipe that never sends one would otherwise
  // be read for ever. No limit unless set.
  void limit_text_before_first_entry(int64_t bytes) { textLimit_ = bytes; }

  // The next accepted record, valid until the next call. False at the end of
  // the input, and on a failure (failed() then tells; its line is printed):
  // no entry line in the whole file, a short read, an entry too large, no
  // memory.
  bool next(SeqRecord& rec);
  bool failed() const { return failed_; }
  // The last record's header line held a NUL byte; its name in full, NULs
  // included, while the record is valid.
  bool header_holds_nul() const { return entry_.headerNul; }
  std::string_view full_name() const { return {entry_.rec.name, entry_.nameLength}; }

  // decodeFastq's totals line for the records read so far.
  void printTotals() const;
  int32_t records() const { return static_cast<int32_t>(accepted_); }
  int64_t totalBases() const { return bases_; }

 private:
  bool refill();
  // Drops the text at the buffer's front that lies outside any entry.
  size_t drop_text_between_entries(size_t have);
  // Prints the loader's message: `format` with the path for "%s".
  bool fail(const char* format);
  bool failWith(const std::string& line);

  const int32_t threshold_;
  const int64_t sizeLimit_;
  const size_t readChunk_;
  const char* path_ = nullptr;
  int fd_ = -1;
  io::CompressedInput source_;
  bool plain_ = true;      // a plain regular file: read up to its size
  int64_t size_ = 0;       // the file size (0 when read as it comes); no byte of a plain file behind it is read
  int64_t readSoFar_ = 0;

  char* buf_ = nullptr;
  size_t capacity_ = 0;
  char* filled_ = nullptr;  // end of the bytes in the buffer
  bool atEnd_ = false;      // the buffer holds the rest of the input
  bool inDroppedLine_ = false;  // the text read last ended inside a dropped line
  EntryCursor cursor_{};
  EntryParse entry_;

  bool failed_ = false;
  int64_t textLimit_ = INT64_MAX;
  int64_t accepted_ = 0;
  int64_t used_ = 0;  // bytes a whole-file load would pack
  int64_t bases_ = 0;
  int64_t qBases_ = 0;
};

}  // namespace seq
