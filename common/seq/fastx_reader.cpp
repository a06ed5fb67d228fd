// Record-at-a-time FASTA/FASTQ reading.
//
// The buffer holds the packed part of the entry being parsed at its front,
// then the text not yet parsed. The parser is shown whole lines only (up to
// the last line end read so far, or everything once the input is read to
// its end), so an entry whose text is not all in yet stops at a line start
// and goes on after the next refill. Finished records are packed behind one
// another until a refill moves the current entry to the front.

#include "seq/fastx_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/diagnostics.h"
#include "console/progress.h"

namespace seq {

FastRecordReader::FastRecordReader(int32_t qualityThreshold, int64_t sizeLimit, size_t readChunk)
    : threshold_(qualityThreshold), sizeLimit_(sizeLimit), readChunk_(readChunk > 0 ? readChunk : 1) {}

FastRecordReader::~FastRecordReader() {
  std::free(buf_);
  if (fd_ >= 0) ::close(fd_);
}

bool FastRecordReader::fail(const char* format) {
  if (std::strstr(format, "%s") != nullptr) {
    console::print(format, path_);
  } else {
    console::line(format);
  }
  failed_ = true;
  return false;
}

bool FastRecordReader::failWith(const std::string& line) {
  console::line(line);
  failed_ = true;
  return false;
}

// The message of a source that failed: a read error reads as a short file.
static std::string sourceProblem(const io::CompressedInput& source, const char* path) {
  if (source.fault() == io::CompressedFault::readError) return std::string("error decodeFastq: ") + path + " is too small";
  return std::string("error decodeFastq: ") + path + " " + source.problem();
}

bool FastRecordReader::open(const char* path) {
  path_ = path;
  const int fd = ::open(std::strcmp(path, "-") == 0 ? "/dev/stdin" : path, O_RDONLY | O_CLOEXEC);
  struct stat info;
  const bool statted = fd >= 0 && fstat(fd, &info) == 0;
  // A directory opens for reading on Linux but holds no file text.
  if (statted && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return fail("error decodeFastq: %s not found\n");
  }
  if (fd < 0) return fail("error decodeFastq: %s not found\n");
  fd_ = fd;
  // A pipe, FIFO or device is read as it comes, to its end; a regular file
  // up to the size it has now.
  const bool regular = statted && S_ISREG(info.st_mode);
  if (regular) {
    const off_t bytes = ::lseek(fd, 0, SEEK_END);
    if (bytes == 0) return fail("error decodeFastq: no data in %s\n");
    if (bytes < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return fail("error decodeFastq: no segments found");
    size_ = bytes;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  console::progress_start_pass(size_);
  if (!source_.open(fd)) return failWith(sourceProblem(source_, path_));
  plain_ = regular && source_.form() == io::CompressedForm::plain;
  capacity_ = readChunk_;
  buf_ = static_cast<char*>(std::malloc(capacity_));
  if (buf_ == nullptr) return fail("error decodeFastq: malloc error");
  filled_ = buf_;
  cursor_ = {buf_, buf_, buf_};
  return true;
}

// Moves the current entry's packed bytes and the unparsed text to the front,
// then reads until the text holds a further line end or the whole input.
bool FastRecordReader::refill() {
  SeqRecord& rec = entry_.rec;
  const bool inEntry = entry_.phase != EntryPhase::find;
  const size_t keep = static_cast<size_t>((inEntry ? rec.name : cursor_.write) - buf_);
  const size_t packed = static_cast<size_t>(cursor_.write - buf_) - keep;
  const size_t readAt = static_cast<size_t>(cursor_.read - buf_);
  const size_t unread = static_cast<size_t>(filled_ - cursor_.read);
  const size_t parsedUpTo = static_cast<size_t>(cursor_.end - cursor_.read);  // whole lines not yet parsed
  auto offset = [this, keep](const void* p) -> ptrdiff_t {
    return p == nullptr ? -1 : static_cast<const char*>(p) - buf_ - static_cast<ptrdiff_t>(keep);
  };
  const ptrdiff_t nameAt = offset(inEntry ? rec.name : nullptr);
  const ptrdiff_t name2At = offset(inEntry ? rec.name2 : nullptr);
  const ptrdiff_t dataAt = offset(inEntry ? rec.data : nullptr);
  const ptrdiff_t qualAt = offset(inEntry ? rec.qual : nullptr);

  if (keep > 0) std::memmove(buf_, buf_ + keep, packed);
  if (readAt != packed) std::memmove(buf_ + packed, buf_ + readAt, unread);
  size_t have = packed + unread;
  size_t searchFrom = packed + parsedUpTo;  // no line end behind this yet
  for (;;) {
    if (plain_ && readSoFar_ == size_) {
      atEnd_ = true;
      break;
    }
    if (capacity_ - have < readChunk_) {
      const size_t grown = capacity_ * 2 > have + readChunk_ ? capacity_ * 2 : have + readChunk_;
      char* bigger = static_cast<char*>(std::realloc(buf_, grown));
      if (bigger == nullptr) return fail("error decodeFastq: malloc error");
      buf_ = bigger;
      capacity_ = grown;
    }
    const int64_t left = size_ - readSoFar_;
    const size_t want = plain_ && left < static_cast<int64_t>(readChunk_) ? static_cast<size_t>(left) : readChunk_;
    const ssize_t got = source_.read(buf_ + have, want);
    if (got < 0) return failWith(sourceProblem(source_, path_));
    if (got == 0) {
      // A plain file ends at its size; decompressed content at its end.
      if (plain_) return fail("error decodeFastq: %s is too small\n");
      atEnd_ = true;
      break;
    }
    readSoFar_ += got;
    have += static_cast<size_t>(got);
    console::progress_reach(source_.file_bytes());
    if (!inEntry) {
      have = drop_text_between_entries(have);
      searchFrom = 0;
      if (have == 0 && entry_.started == 0 && readSoFar_ > textLimit_) {
        return failWith("error decodeFastq: " + std::string(path_) + " holds no entry in its first " +
                        std::to_string(textLimit_) + " bytes");
      }
    }
    const void* lf = memrchr(buf_ + searchFrom, '\n', have - searchFrom);
    if (lf != nullptr) {
      searchFrom = static_cast<size_t>(static_cast<const char*>(lf) - buf_) + 1;
      if (!plain_ || readSoFar_ < size_) break;
    } else {
      searchFrom = have;
    }
  }

  filled_ = buf_ + have;
  cursor_.write = buf_ + packed;
  cursor_.read = buf_ + packed;
  cursor_.end = atEnd_ ? filled_ : buf_ + searchFrom;
  if (inEntry) {
    auto at = [this](ptrdiff_t off) { return off < 0 ? nullptr : buf_ + off; };
    rec.name = at(nameAt);
    rec.name2 = at(name2At);
    rec.data = at(dataAt);
    rec.qual = reinterpret_cast<int8_t*>(at(qualAt));
  }
  return true;
}

// Between entries the parser looks only at lines that start with "@" or
// ">" and skips every other line: such lines are dropped here as they
// arrive, so that a long run of text before the first entry (or between
// FASTQ entries) is not kept whole while its line end is awaited.
size_t FastRecordReader::drop_text_between_entries(size_t have) {
  size_t from = 0;
  for (;;) {
    if (!inDroppedLine_) {
      if (from == have || buf_[from] == '@' || buf_[from] == '>') break;
      inDroppedLine_ = true;
    }
    const void* lf = std::memchr(buf_ + from, '\n', have - from);
    if (lf == nullptr) {
      from = have;
      break;
    }
    from = static_cast<size_t>(static_cast<const char*>(lf) - buf_) + 1;
    inDroppedLine_ = false;
  }
  if (from > 0) std::memmove(buf_, buf_ + from, have - from);
  return have - from;
}

bool FastRecordReader::next(SeqRecord& rec) {
  if (failed_ || buf_ == nullptr) return false;
  for (;;) {
    switch (parseEntry(cursor_, entry_, atEnd_, sizeLimit_)) {
      case EntryStep::accepted:
        used_ += packedSize(cursor_, entry_);
        bases_ += entry_.rec.length;
        qBases_ += countQthresh(&entry_.rec, threshold_);
        if (++accepted_ > sizeLimit_) return fail("error decodeFastq: %s is too large\n");
        rec = entry_.rec;
        return true;
      case EntryStep::dropped:
        continue;
      case EntryStep::needMore:
        if (!refill()) return false;
        continue;
      case EntryStep::end:
        if (readSoFar_ == 0) return fail("error decodeFastq: no data in %s\n");
        if (entry_.started == 0) return fail("error decodeFastq: no segments found");
        return false;
      case EntryStep::tooLarge:
        return fail("error decodeFastq: %s is too large\n");
    }
  }
}

void FastRecordReader::printTotals() const {
  std::printf("Total memory = %ld, total bases = %ld, Qbases(%d) = %ld, segments = %d\n", static_cast<long>(used_),
              static_cast<long>(bases_), threshold_, static_cast<long>(qBases_), static_cast<int>(accepted_));
}

}  // namespace seq
