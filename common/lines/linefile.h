// Line-file reader for tools that read one input file by name in several
// passes (count, records, output). Each pass opens the file again; the first
// opening records the file's identity and later ones must find it unchanged,
// so the rows built in one pass still line up with the lines of the next.
//
// A line is every byte up to and including a line feed, and also a final run
// of bytes without one. Lines have no length limit: the reader holds the
// longest line once, plus 1 MiB read ahead.
//
// A gzip-compressed file (BGZF too) is read as its content; the identity
// checks apply to the compressed file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "io/compressed_input.h"
#include "lines/file_part.h"
#include "io/grow_buffer.h"

namespace lines {

// Identity of an input file as seen by the first pass.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  bool operator==(const FileStamp&) const = default;
};

// `pipe`: a pipe, FIFO or socket, which can be read only once. `noParts`:
// a part was asked of input that cannot be entered in the middle (a stream,
// gzip that is not BGZF); part_problem() says why.
enum class OpenStatus { ok, cannotOpen, notRegular, pipe, changed, noParts };
// `badInput`: compressed content that cannot be read; problem() says why.
enum class PassStatus { ok, readError, changed, stopped, badInput };

// False when `path` ("-": standard input) names something that can be read
// only once: a pipe, a FIFO, a device. A path that cannot be looked at is
// left to the opening to report.
bool can_read_again(const char* path);

// Line feeds in p[0, n).
int64_t count_line_feeds(const char* p, size_t n);

// True when `path` names the file with this stamp's device and inode.
bool names_same_file(const char* path, const FileStamp& stamp);

class LineFile {
 public:
  LineFile() = default;
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  ~LineFile();

  // Every later opening reads only this part of the file (see file_part.h):
  // each pass then sees the part's lines as if they were the whole file.
  void set_part(const Part& part) { part_ = part; }
  const Part& part() const { return part_; }
  // After an opening that returned noParts: why, after the file name.
  const std::string& part_problem() const { return partProblem_; }
  // The record line just before the part (empty for the first part), for a
  // rule that looks back one record.
  const std::string& part_previous() const { return partPrevious_; }
  // Lines of the file before the part: added to a line number in a message,
  // it gives the line of the whole file. Counted when first asked.
  int64_t lines_before_part();

  // Opens `path` for one pass. Without `expected` (the first pass) the file
  // must be a regular file and its stamp is recorded; with it, the file must
  // still carry that stamp. "-" names standard input.
  OpenStatus open(const char* path, const FileStamp* expected = nullptr);
  // Opens `path` for the only pass: a regular file as open() does, and also
  // what can be read only once (a pipe, a FIFO, standard input, a device),
  // read as it comes. Not a directory.
  OpenStatus open_once(const char* path);
  // True when the open file can be read only once.
  bool is_stream() const { return stream_; }
  // True when the open file's content is compressed.
  bool is_compressed() const { return source_.form() != io::CompressedForm::plain; }
  // errno of an open that failed (cannotOpen).
  int open_error() const { return openErrno_; }
  const FileStamp& stamp() const { return stamp_; }
  void close();
  // After a `badInput` pass: the fault in the words of a message after the
  // file name, e.g. "is not a valid gzip file (truncated)".
  std::string problem() const { return source_.problem(); }
  // True when the open file no longer carries the stamp it was opened with:
  // a line that looks malformed may only have been cut short by a rewrite.
  bool changed() const;

  // Counts the lines of the whole file.
  PassStatus count_lines(int64_t& lines);

  // Calls onLine(std::string_view text, bool terminated) for every line in
  // order; `text` excludes the line feed and is valid only during the call.
  // A callback that returns bool stops the pass by returning false.
  template <typename OnLine>
  PassStatus for_each_line(OnLine&& onLine);

  // Calls onBlock(std::string_view text, bool terminated) with the file in
  // runs of whole lines, in order: `text` ends with a line feed when
  // terminated, else it is the final line without one. Valid only during the
  // call; a bool callback stops the pass by returning false. A final line
  // cut short by a fault of the file (a truncated gzip stream) is not handed
  // over: the pass's status names the fault. For record files: in a line
  // longer than kLongLine, every run of non-blank bytes that holds a NUL byte
  // is cut to that one byte. A record refuses such a field whatever else it
  // holds, for the same reason, so the line is refused as before while a
  // line of NUL bytes (a zeroed disk block, a gzip of zeros) takes no memory.
  static constexpr size_t kLongLine = size_t{8} << 20;
  template <typename OnBlock>
  PassStatus for_each_block(OnBlock&& onBlock);
  // As for_each_block, but a run for which run_kept() is true during its
  // call stays valid until the next call has returned, so that a caller can
  // still work on it while the next run is read (at the cost of a second
  // buffer). A run read into a buffer grown past kLongLine for a long line
  // is not kept: two buffers of that size would double what a long line
  // costs.
  template <typename OnBlock>
  PassStatus for_each_block_kept(OnBlock&& onBlock) {
    keepHanded_ = true;
    const PassStatus status = for_each_block(onBlock);
    keepHanded_ = false;
    return status;
  }
  bool run_kept() const { return keepHanded_ && buf_.size() <= kLongLine; }

  // An open file read as it is (not compressed): its line offsets are file
  // offsets, and read_at can take lines back by offset.
  bool is_plain() const { return fd_ >= 0 && source_.form() == io::CompressedForm::plain; }
  // Reads `n` bytes at `offset` of a plain file: false on a read error or
  // when the file ends first.
  bool read_at(char* buf, size_t n, int64_t offset);
  // The open file still carries the stamp it was opened with.
  bool unchanged() const;

 private:
  // Reads more bytes behind the kept tail [keepFrom, end_); false at the end.
  bool refill(size_t keepFrom);
  PassStatus finish_pass() const;
  // Cuts the NUL-holding fields of the line begun at the buffer's start
  // (see for_each_block), from where the last call stopped to its line feed;
  // the bytes after that are moved down unchanged.
  void shrink_nul_fields();
  struct LongLine {
    bool active = false;          // the line begun is being cut as it comes
    size_t scanned = 0;           // bytes of the line already cut
    size_t runStart = SIZE_MAX;   // start of the open run of non-blanks
    bool runNul = false;          // the open run was cut to its NUL
  };
  LongLine longLine_;
  OpenStatus open_as(const char* path, const FileStamp* expected, bool once);
  OpenStatus cannot_open();

  // Finds the open plain file's part and moves to its start.
  OpenStatus enter_part();

  int fd_ = -1;
  bool stream_ = false;
  Part part_;
  std::string partProblem_;
  bool partBgzf_ = false;
  std::string partPrevious_;
  int64_t partBegin_ = 0;
  int64_t partBytes_ = -1;  // content bytes of the part, -1 when reading the whole file
  int64_t linesBefore_ = -1;
  int64_t left_ = -1;       // bytes of the part not yet read
  int openErrno_ = 0;
  io::CompressedInput source_;
  FileStamp stamp_;
  io::GrowBuffer buf_;
  io::GrowBuffer handedBuf_;     // the run handed over last, while keepHanded_
  bool keepHanded_ = false;
  size_t end_ = 0;
  bool readFailed_ = false;
};

// Hands a line to the callback; false when the callback asks to stop.
template <typename OnLine>
bool deliver(OnLine& onLine, std::string_view text, bool terminated) {
  if constexpr (std::is_same_v<std::invoke_result_t<OnLine&, std::string_view, bool>, bool>) {
    return onLine(text, terminated);
  } else {
    onLine(text, terminated);
    return true;
  }
}

template <typename OnLine>
PassStatus LineFile::for_each_line(OnLine&& onLine) {
  size_t pos = 0;
  end_ = 0;
  size_t searchFrom = 0;
  for (;;) {
    const char* base = buf_.data();
    const void* nl = searchFrom < end_ ? std::memchr(base + searchFrom, '\n', end_ - searchFrom) : nullptr;
    if (nl != nullptr) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(nl) - base);
      if (!deliver(onLine, std::string_view(base + pos, at - pos), true)) return PassStatus::stopped;
      pos = at + 1;
      searchFrom = pos;
      continue;
    }
    const size_t tail = end_ - pos;
    if (!refill(pos)) {
      if (tail > 0 && !readFailed_ && !deliver(onLine, std::string_view(buf_.data(), tail), false)) {
        return PassStatus::stopped;
      }
      return finish_pass();
    }
    pos = 0;
    searchFrom = tail;
  }
}

template <typename OnBlock>
PassStatus LineFile::for_each_block(OnBlock&& onBlock) {
  size_t handed = 0;  // bytes of the buffer already handed over
  end_ = 0;
  longLine_ = LongLine{};
  for (;;) {
    const size_t tail = end_ - handed;  // a line begun but not ended
    if (!refill(handed)) {
      if (tail > 0 && !readFailed_ && !deliver(onBlock, std::string_view(buf_.data(), tail), false)) {
        return PassStatus::stopped;
      }
      return finish_pass();
    }
    handed = 0;
    size_t searchFrom = tail;
    if (longLine_.active || end_ > kLongLine) {
      // The cut may move the new bytes down: search what was not searched.
      searchFrom = longLine_.active ? longLine_.scanned : 0;
      shrink_nul_fields();
    }
    const void* nl = memrchr(buf_.data() + searchFrom, '\n', end_ - searchFrom);
    if (nl == nullptr) continue;
    handed = static_cast<size_t>(static_cast<const char*>(nl) - buf_.data()) + 1;
    if (!deliver(onBlock, std::string_view(buf_.data(), handed), true)) return PassStatus::stopped;
  }
}

}  // namespace lines
