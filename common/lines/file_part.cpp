#include "lines/file_part.h"

#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "lines/linefile.h"
#include "lines/record_fields.h"

namespace lines {

namespace {

constexpr size_t kChunk = size_t{1} << 16;

bool parse_count(const char*& p, int64_t& value) {
  if (*p < '0' || *p > '9') return false;
  value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value > (INT64_MAX - 9) / 10) return false;
    value = value * 10 + (*p - '0');
  }
  return true;
}

// Appends the next run of content to `buf`: 1, 0 at the end, -1 on a fault.
using Fill = std::function<int(std::string& buf)>;

// The lines of some content from a given content offset.
class LinesFrom {
 public:
  LinesFrom(int64_t offset, Fill fill) : base_(offset), fill_(std::move(fill)) {}

  // The next line (without its line feed) and its content offset; false at
  // the end or on a fault (failed()).
  bool next(std::string_view& line, int64_t& offset) {
    for (;;) {
      const void* nl = std::memchr(buf_.data() + at_, '\n', buf_.size() - at_);
      if (nl != nullptr) {
        const size_t end = static_cast<size_t>(static_cast<const char*>(nl) - buf_.data());
        return take(end, end + 1, line, offset);
      }
      if (!more()) return !failed_ && at_ < buf_.size() && take(buf_.size(), buf_.size(), line, offset);
    }
  }
  bool failed() const { return failed_; }

 private:
  bool take(size_t end, size_t next, std::string_view& line, int64_t& offset) {
    line = std::string_view(buf_.data() + at_, end - at_);
    offset = base_ + static_cast<int64_t>(at_);
    at_ = next;
    return true;
  }
  bool more() {
    buf_.erase(0, at_);
    base_ += static_cast<int64_t>(at_);
    at_ = 0;
    const int got = fill_(buf_);
    failed_ = got < 0;
    return got > 0;
  }

  int64_t base_;  // content offset of buf_[0]
  Fill fill_;
  std::string buf_;
  size_t at_ = 0;
  bool failed_ = false;
};

// The cut from the line after the first line feed that `lines` gives (or
// from its first line when `fromLineStart`): the first record whose group key
// differs from the record before it, or `end` when none does.
bool scan_cut(LinesFrom& lines, bool fromLineStart, int64_t end, Cut& cut) {
  cut = Cut{};
  cut.offset = end;
  std::string_view line;
  int64_t at = 0;
  if (!fromLineStart && !lines.next(line, at)) return !lines.failed();
  std::string previousKey;
  bool seen = false;
  while (lines.next(line, at)) {
    if (is_blank(line)) continue;
    const std::string_view key = group_key(line);
    if (seen && key != previousKey) {
      cut.offset = at;
      return true;
    }
    previousKey.assign(key);
    cut.previous.assign(line);
    seen = true;
  }
  cut.previous.clear();
  return !lines.failed();
}

// ------------------------------------------------------------------ BGZF

constexpr int64_t kMaxBlockContent = 65536;

struct Block {
  int64_t offset = 0;   // in the file
  int64_t size = 0;     // compressed, header and trailer included
  int64_t isize = 0;    // content bytes
  int64_t content = 0;  // content bytes of the blocks before it
};

// The bytes of a BGZF file as the block walk reads them: headers, extra
// fields, trailers and whole blocks come from a window of the file, so a
// walk over thousands of blocks costs a few reads, not three per block.
class BlockBytes {
 public:
  BlockBytes(int fd, int64_t size) : fd_(fd), size_(size) {}
  int64_t size() const { return size_; }

  bool read(void* out, size_t n, int64_t offset) {
    if (offset < start_ || offset + static_cast<int64_t>(n) > start_ + static_cast<int64_t>(window_.size())) {
      const auto want = std::max(n, static_cast<size_t>(std::clamp<int64_t>(size_ - offset, 0, kWindow)));
      window_.resize(want);
      if (!read_at(fd_, window_.data(), want, offset)) {
        window_.clear();
        return false;
      }
      start_ = offset;
    }
    std::memcpy(out, window_.data() + (offset - start_), n);
    return true;
  }

 private:
  static constexpr int64_t kWindow = int64_t{1} << 20;
  int fd_;
  int64_t size_;
  int64_t start_ = 0;
  std::string window_;
};

// Reads the header and content size of the block at b.offset.
BgzfStatus read_block(BlockBytes& file, Block& b, std::string& reason) {
  const int64_t fileSize = file.size();
  unsigned char h[12];
  const int64_t left = fileSize - b.offset;
  const size_t have = static_cast<size_t>(std::min<int64_t>(left, sizeof h));
  if (!file.read(h, have, b.offset)) return BgzfStatus::readError;
  auto damaged = [&](const char* why) {
    reason = why;
    return BgzfStatus::damaged;
  };
  // As the gzip reader says of what follows the last member.
  if (have < 2 || h[0] != 0x1f || h[1] != 0x8b) return damaged("trailing garbage after the last member");
  if (have < sizeof h) return damaged("truncated");
  if (h[2] != 8) return damaged("unknown compression method");
  if ((h[3] & 4) == 0) return BgzfStatus::notBgzf;
  const size_t xlen = h[10] | (size_t{h[11]} << 8);
  if (left < static_cast<int64_t>(sizeof h + xlen)) return damaged("truncated");
  std::string extra(xlen, '\0');
  if (!file.read(extra.data(), xlen, b.offset + static_cast<int64_t>(sizeof h))) return BgzfStatus::readError;
  int64_t bsize = -1;
  for (size_t i = 0; i + 4 <= xlen;) {
    const auto* f = reinterpret_cast<const unsigned char*>(extra.data() + i);
    const size_t slen = f[2] | (size_t{f[3]} << 8);
    if (f[0] == 'B' && f[1] == 'C' && slen == 2 && i + 6 <= xlen) bsize = f[4] | (int64_t{f[5]} << 8);
    i += 4 + slen;
  }
  if (bsize < 0) return BgzfStatus::notBgzf;
  b.size = bsize + 1;
  if (b.size < static_cast<int64_t>(sizeof h + xlen + 8)) return damaged("bad gzip header");
  if (b.size > left) return damaged("truncated");
  unsigned char t[4];
  if (!file.read(t, 4, b.offset + b.size - 4)) return BgzfStatus::readError;
  b.isize = t[0] | (int64_t{t[1]} << 8) | (int64_t{t[2]} << 16) | (int64_t{t[3]} << 24);
  if (b.isize > kMaxBlockContent) return damaged("CRC or length mismatch");
  return BgzfStatus::ok;
}

// Moves `b` on to the next block; b.offset == fileSize at the end.
BgzfStatus next_block(BlockBytes& file, Block& b, std::string& reason) {
  b.content += b.isize;
  b.offset += b.size;
  b.size = b.isize = 0;
  return b.offset >= file.size() ? BgzfStatus::ok : read_block(file, b, reason);
}

// Appends the content of block `b` to `out`, its checksum and length checked.
BgzfStatus inflate_block(BlockBytes& file, const Block& b, std::string& out, std::string& reason) {
  std::string raw(static_cast<size_t>(b.size), '\0');
  if (!file.read(raw.data(), raw.size(), b.offset)) return BgzfStatus::readError;
  inflate_state s;
  isal_inflate_init(&s);
  s.crc_flag = ISAL_GZIP;
  const size_t had = out.size();
  out.resize(had + static_cast<size_t>(b.isize) + 1);
  s.next_in = reinterpret_cast<uint8_t*>(raw.data());
  s.avail_in = static_cast<uint32_t>(raw.size());
  s.next_out = reinterpret_cast<uint8_t*>(out.data() + had);
  s.avail_out = static_cast<uint32_t>(b.isize + 1);
  const int status = isal_inflate(&s);
  const auto made = static_cast<int64_t>(b.isize + 1 - s.avail_out);
  out.resize(had + static_cast<size_t>(made));
  if (status < 0 || s.block_state != ISAL_BLOCK_FINISH || made != b.isize || s.avail_in != 0) {
    reason = status == ISAL_INCORRECT_CHECKSUM || (status >= 0 && made != b.isize) ? "CRC or length mismatch"
                                                                                  : "corrupt deflate data";
    return BgzfStatus::damaged;
  }
  return BgzfStatus::ok;
}

// The content of the blocks from `b` on, block by block.
Fill bgzf_fill(const BlockBytes& bytes, Block b, BgzfStatus& status, std::string& reason) {
  return [file = bytes, b, &status, &reason](std::string& buf) mutable {
    while (b.offset < file.size()) {
      const Block now = b;
      status = inflate_block(file, now, buf, reason);
      if (status == BgzfStatus::ok) status = next_block(file, b, reason);
      if (status != BgzfStatus::ok) return -1;
      if (now.isize > 0) return 1;
    }
    return 0;
  };
}

}  // namespace

bool read_at(int fd, void* buf, size_t n, int64_t offset) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

bool parse_part(const char* text, Part& part) {
  Part read;
  const char* p = text;
  if (!parse_count(p, read.index) || *p++ != '/' || !parse_count(p, read.count) || *p != '\0') return false;
  if (read.count < 1 || read.index >= read.count) return false;
  part = read;
  return true;
}

std::string read_part_option(const char* text, Part& part) {
  part = Part{};
  if (text == nullptr || parse_part(text, part)) return {};
  return std::string("ERROR main:: -part needs K/N, a part K from 0 to N-1 of N, not '") + text + "' ";
}

std::string_view group_key(std::string_view line) {
  std::string_view fields[3];
  if (split_fields(line, fields, 3) < 3) return line;
  return fields[2].substr(0, fields[2].find('\0'));
}

bool find_cut(int fd, int64_t size, int64_t index, int64_t count, Cut& cut) {
  cut = Cut{};
  if (index <= 0) return true;
  cut.offset = size;
  if (index >= count) return true;
  const auto point = static_cast<int64_t>(static_cast<__int128>(size) * index / count);
  // From the first line that begins after a line feed at or after point - 1,
  // that is the first line that begins at or after the point.
  const int64_t from = point > 0 ? point - 1 : 0;
  LinesFrom lines(from, [fd, next = from](std::string& buf) mutable {
    const size_t had = buf.size();
    buf.resize(had + kChunk);
    for (;;) {
      const ssize_t got = ::pread(fd, buf.data() + had, kChunk, static_cast<off_t>(next));
      if (got < 0 && errno == EINTR) continue;
      buf.resize(had + static_cast<size_t>(got > 0 ? got : 0));
      if (got > 0) next += got;
      return got > 0 ? 1 : got == 0 ? 0 : -1;
    }
  });
  return scan_cut(lines, point == 0, size, cut);
}

bool count_lines_before(int fd, int64_t offset, int64_t& lines) {
  lines = 0;
  std::string buf(size_t{1} << 20, '\0');
  for (int64_t at = 0; at < offset;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(offset - at, static_cast<int64_t>(buf.size())));
    const ssize_t got = ::pread(fd, buf.data(), want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    lines += count_line_feeds(buf.data(), static_cast<size_t>(got));
    at += got;
  }
  return true;
}

}  // namespace lines

namespace lines {

BgzfStatus find_bgzf_part(int fd, int64_t size, const Part& part, BgzfPart& out, std::string& reason) {
  out = BgzfPart{};
  BlockBytes file(fd, size);
  Block b;
  BgzfStatus status = read_block(file, b, reason);
  if (status != BgzfStatus::ok) return status;
  // The content offset where part `index` starts; `b` walks on to the first
  // block at or after its point (the points grow with the index).
  auto cut_at = [&](int64_t index, Cut& cut) {
    cut = Cut{};
    if (index == 0) return BgzfStatus::ok;
    const auto point = static_cast<int64_t>(static_cast<__int128>(size) * index / part.count);
    while (b.offset < size && (b.offset < point || index == part.count)) {
      if ((status = next_block(file, b, reason)) != BgzfStatus::ok) return status;
    }
    cut.offset = b.content;
    if (b.offset >= size) return BgzfStatus::ok;
    BgzfStatus scanStatus = BgzfStatus::ok;
    LinesFrom lines(b.content, bgzf_fill(file, b, scanStatus, reason));
    // The end of the content is not known yet: a cut found nowhere is the
    // end, which the walk then reaches.
    if (!scan_cut(lines, false, -1, cut)) return scanStatus == BgzfStatus::ok ? BgzfStatus::readError : scanStatus;
    if (cut.offset >= 0) return BgzfStatus::ok;
    while (b.offset < size) {
      if ((status = next_block(file, b, reason)) != BgzfStatus::ok) return status;
    }
    cut.offset = b.content;
    return BgzfStatus::ok;
  };
  Cut begin;
  Cut end;
  if ((status = cut_at(part.index, begin)) != BgzfStatus::ok) return status;
  if ((status = cut_at(part.index + 1, end)) != BgzfStatus::ok) return status;
  out.contentBegin = begin.offset;
  out.bytes = end.offset - begin.offset;
  out.previous = std::move(begin.previous);
  if (out.bytes == 0) return BgzfStatus::ok;
  // The block that holds the part's first byte.
  Block at;
  if ((status = read_block(file, at, reason)) != BgzfStatus::ok) return status;
  while (at.content + at.isize <= begin.offset) {
    if ((status = next_block(file, at, reason)) != BgzfStatus::ok) return status;
  }
  out.block = at.offset;
  out.skip = begin.offset - at.content;
  return BgzfStatus::ok;
}

bool count_bgzf_lines_before(int fd, int64_t size, int64_t contentOffset, int64_t& lines) {
  lines = 0;
  std::string reason;
  BlockBytes file(fd, size);
  Block b;
  if (read_block(file, b, reason) != BgzfStatus::ok) return false;
  std::string content;
  while (b.offset < size && b.content < contentOffset) {
    content.clear();
    if (inflate_block(file, b, content, reason) != BgzfStatus::ok) return false;
    const auto n = static_cast<size_t>(std::min<int64_t>(contentOffset - b.content, b.isize));
    lines += count_line_feeds(content.data(), n);
    if (next_block(file, b, reason) != BgzfStatus::ok) return false;
  }
  return true;
}

}  // namespace lines
