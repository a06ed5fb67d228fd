// FASTA/FASTQ loader: one text block per file, rewritten in place.
//
// The block is read in large requests; its entry lines are counted chunk by
// chunk while the chunk is still in cache. One parse pass then packs every
// accepted entry (name NUL, name2 NUL, bases, qualities) from the front of
// the block. The write position never passes the read position, so nothing
// unread is ever overwritten, and nothing is read at or behind the end of the
// file text.

#include "seq/fastx.h"
#include "console/diagnostics.h"

#include <fcntl.h>
#include "seq/fastx_parse.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/compressed_input.h"
#include "console/progress.h"

namespace seq {

namespace {

// Most recently read text block.
char* data = nullptr;

constexpr int64_t kReadRequest = int64_t{1} << 20;  // well below 1,024,000,000
// Blocks this large are mapped directly and backed by huge pages where the
// system offers them: far fewer page faults on multi-gigabyte files.
constexpr int64_t kMappedBlock = int64_t{64} << 20;

// Mapped blocks come zero-filled; `zeroed` asks the same of small ones.
char* allocBlock(int64_t bytes, bool zeroed) {
  if (bytes < kMappedBlock) {
    void* block = zeroed ? std::calloc(static_cast<size_t>(bytes), 1) : std::malloc(static_cast<size_t>(bytes));
    return static_cast<char*>(block);
  }
  void* block = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  madvise(block, static_cast<size_t>(bytes), MADV_HUGEPAGE);
  return static_cast<char*>(block);
}

void freeBlock(char* block, int64_t bytes) {
  if (block == nullptr) return;
  if (bytes < kMappedBlock) {
    std::free(block);
  } else {
    munmap(block, static_cast<size_t>(bytes));
  }
}

inline bool isMarker(unsigned char c) { return c == '@' || c == '>'; }

// Sixteen bytes as one value: comparisons give 0xff or 0 per byte.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

// Entry lines starting inside p[0, n); `before` is the byte ahead of p[0]
// (a line feed at the start of the text). Sixteen positions at a time, with
// one byte counter per lane emptied before it can wrap.
int64_t countEntryLines(const unsigned char* p, int64_t n, unsigned char before) {
  if (n <= 0) return 0;
  int64_t count = (before == '\n' && isMarker(p[0])) ? 1 : 0;
  int64_t i = 1;
  while (n - i >= 16) {
    Bytes16 lanes = {};
    for (int round = 0; round < 255 && n - i >= 16; ++round, i += 16) {
      Bytes16 prev;
      Bytes16 cur;
      std::memcpy(&prev, p + i - 1, sizeof prev);
      std::memcpy(&cur, p + i, sizeof cur);
      lanes -= reinterpret_cast<Bytes16>((prev == '\n') & ((cur == '@') | (cur == '>')));
    }
    for (int lane = 0; lane < 16; ++lane) count += lanes[lane];
  }
  for (; i < n; ++i) count += (p[i - 1] == '\n' && isMarker(p[i])) ? 1 : 0;
  return count;
}

// Parses the block into `records` (at least `slots` of them); returns the
// number accepted, or -1 when an entry or the number accepted exceeds
// `sizeLimit`.
int64_t parseBlock(char* text, int64_t size, SeqRecord* records, int64_t slots, int64_t sizeLimit,
                   int32_t qualityThreshold, int64_t* used, int64_t* totalBases, int64_t* qBases) {
  EntryCursor c{text, text, text + size};
  EntryParse entry;
  int64_t accepted = 0;
  *totalBases = 0;
  *qBases = 0;
  const char* reported = text;
  while (accepted < slots) {
    const EntryStep step = parseEntry(c, entry, true, sizeLimit);
    console::progress_advance(c.read - reported);
    reported = c.read;
    if (step == EntryStep::end) break;
    if (step == EntryStep::tooLarge) return -1;
    if (step == EntryStep::dropped) continue;
    SeqRecord& rec = records[accepted];
    rec = entry.rec;
    *totalBases += rec.length;
    *qBases += countQthresh(&rec, qualityThreshold);
    if (++accepted > sizeLimit) return -1;
  }
  *used = c.write - text;
  return accepted;
}

}  // namespace

namespace {

// The content of a compressed file, read into a mapping that doubles when
// full. Pages are only backed once written, so the reserve beyond the text
// costs address space, not memory.
class GrowingBlock {
 public:
  ~GrowingBlock() {
    if (block_ != nullptr) munmap(block_, capacity_);
  }
  bool reserve(size_t bytes) {
    if (bytes <= capacity_) return true;
    size_t want = capacity_ == 0 ? size_t{kMappedBlock} : capacity_;
    while (want < bytes) want *= 2;
    void* grown = capacity_ == 0
                      ? mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : mremap(block_, capacity_, want, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) return false;
    block_ = static_cast<char*>(grown);
    capacity_ = want;
    madvise(block_, capacity_, MADV_HUGEPAGE);
    return true;
  }
  char* data() const { return block_; }
  size_t capacity() const { return capacity_; }
  // Hands over the first `bytes` as a block that freeBlock releases.
  char* release(int64_t bytes) {
    char* text = nullptr;
    if (bytes < kMappedBlock) {
      text = allocBlock(bytes, false);
      if (text != nullptr) std::memcpy(text, block_, static_cast<size_t>(bytes));
      munmap(block_, capacity_);
    } else {
      void* fitted = mremap(block_, capacity_, static_cast<size_t>(bytes), 0);
      text = fitted == MAP_FAILED ? nullptr : static_cast<char*>(fitted);
      if (text == nullptr) munmap(block_, capacity_);
    }
    block_ = nullptr;
    capacity_ = 0;
    return text;
  }

 private:
  char* block_ = nullptr;
  size_t capacity_ = 0;
};

// Reads the content of `source` to its end into a new block with room for a
// NUL behind it, counting entry lines on the way. The message is printed on
// failure.
char* readCompressed(io::CompressedInput& source, const char* path, int64_t fileBytes, int64_t* size,
                     int64_t* entryLines) {
  GrowingBlock block;
  // Most gzip text shrinks to a quarter or less of its size.
  if (!block.reserve(static_cast<size_t>(fileBytes) * 4 + 1)) {
    console::line("error decodeFastq: malloc error");
    return nullptr;
  }
  int64_t done = 0;
  int64_t lines = 0;
  unsigned char before = '\n';
  for (;;) {
    if (!block.reserve(static_cast<size_t>(done + kReadRequest + 1))) {
      console::line("error decodeFastq: malloc error");
      return nullptr;
    }
    const ssize_t got = source.read(block.data() + done, static_cast<size_t>(kReadRequest));
    if (got == 0) break;
    if (got < 0) {
      if (source.fault() == io::CompressedFault::readError) {
        console::print("error decodeFastq: %s is too small\n", path);
      } else {
        console::print("error decodeFastq: %s %s\n", path, source.problem().c_str());
      }
      return nullptr;
    }
    const auto* chunk = reinterpret_cast<const unsigned char*>(block.data() + done);
    lines += countEntryLines(chunk, got, before);
    before = chunk[got - 1];
    console::progress_reach(source.file_bytes());
    done += got;
  }
  if (done == 0) {
    console::print("error decodeFastq: no data in %s\n", path);
    return nullptr;
  }
  block.data()[done] = '\0';
  char* text = block.release(done + 1);
  if (text == nullptr) {
    console::line("error decodeFastq: malloc error");
    return nullptr;
  }
  data = text;
  *size = done;
  *entryLines = lines;
  return text;
}

// Reads a plain file of `bytes` bytes, as its size promised.
char* readPlain(io::CompressedInput& source, const char* path, int64_t bytes, int64_t* size, int64_t* entryLines) {
  char* text = bytes < INT64_MAX ? allocBlock(bytes + 1, false) : nullptr;
  if (text == nullptr) {
    console::line("error decodeFastq: malloc error");
    return nullptr;
  }
  data = text;
  int64_t lines = 0;
  unsigned char before = '\n';
  for (int64_t done = 0; done < bytes;) {
    const int64_t want = bytes - done < kReadRequest ? bytes - done : kReadRequest;
    const ssize_t got = source.read(text + done, static_cast<size_t>(want));
    if (got <= 0) {
      console::print("error decodeFastq: %s is too small\n", path);
      fastReleaseText(text, bytes);
      return nullptr;
    }
    const auto* chunk = reinterpret_cast<const unsigned char*>(text + done);
    lines += countEntryLines(chunk, got, before);
    before = chunk[got - 1];
    console::progress_reach(source.file_bytes());
    done += got;
  }
  text[bytes] = '\0';
  *size = bytes;
  *entryLines = lines;
  return text;
}

}  // namespace

char* fastReadText(const char* path, int64_t* size, int64_t* entryLines) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat info;
  // A directory opens for reading on Linux but holds no file text.
  if (fd < 0 || fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    console::print("error decodeFastq: %s not found\n", path);
    return nullptr;
  }
  const int64_t bytes = lseek(fd, 0, SEEK_END);
  if (bytes == 0) {
    console::print("error decodeFastq: no data in %s\n", path);
    ::close(fd);
    return nullptr;
  }
  if (bytes < 0 || lseek(fd, 0, SEEK_SET) != 0) {
    console::line("error decodeFastq: no segments found");
    ::close(fd);
    return nullptr;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  console::progress_start_pass(bytes);
  io::CompressedInput source;
  char* text = nullptr;
  if (!source.open(fd)) {
    if (source.fault() == io::CompressedFault::readError) {
      console::print("error decodeFastq: %s is too small\n", path);
    } else {
      console::print("error decodeFastq: %s %s\n", path, source.problem().c_str());
    }
  } else if (source.form() == io::CompressedForm::plain) {
    text = readPlain(source, path, bytes, size, entryLines);
  } else {
    text = readCompressed(source, path, bytes, size, entryLines);
  }
  ::close(fd);
  if (text != nullptr && *entryLines == 0) {
    console::line("error decodeFastq: no segments found");
    fastReleaseText(text, *size);
    return nullptr;
  }
  return text;
}

void fastReleaseText(char* text, int64_t size) {
  if (text == data) data = nullptr;
  freeBlock(text, size + 1);
}

SeqRecord* decodeFastqLimited(const char* path, int32_t* nRecords, int64_t* totalBases,
                              int32_t qualityThreshold, int64_t sizeLimit) {
  int64_t size = 0;
  int64_t entryLines = 0;
  char* text = fastReadText(path, &size, &entryLines);
  if (text == nullptr) return nullptr;
  // Slot 0 keeps the block and the array's end for releaseFastq; the caller
  // sees the rest. Large arrays are mapped like the block: a page fault per
  // 4 KiB of records costs more than the parse.
  const int64_t arrayBytes = (entryLines + 1) * static_cast<int64_t>(sizeof(SeqRecord));
  auto* slots = reinterpret_cast<SeqRecord*>(allocBlock(arrayBytes, true));
  if (slots == nullptr) {
    console::line("error decodeFastq: calloc error");
    fastReleaseText(text, size);
    return nullptr;
  }
  slots[0].name = text;
  slots[0].aux = size;
  slots[0].data = reinterpret_cast<char*>(slots + entryLines + 1);
  SeqRecord* records = slots + 1;
  int64_t used = 0;
  int64_t bases = 0;
  int64_t qBases = 0;
  console::progress_stage("parsing");
  console::progress_start_pass(size);
  const int64_t accepted = parseBlock(text, size, records, entryLines, sizeLimit,
                                      qualityThreshold, &used, &bases, &qBases);
  if (accepted < 0) {
    console::print("error decodeFastq: %s is too large\n", path);
    releaseFastq(records);
    return nullptr;
  }
  std::printf("Total memory = %ld, total bases = %ld, Qbases(%d) = %ld, segments = %d\n",
              static_cast<long>(used), static_cast<long>(bases), qualityThreshold,
              static_cast<long>(qBases), static_cast<int>(accepted));
  *nRecords = static_cast<int32_t>(accepted);
  *totalBases = bases;
  return records;
}

SeqRecord* decodeFastq(const char* path, int32_t* nRecords, int64_t* totalBases,
                       int32_t qualityThreshold) {
  return decodeFastqLimited(path, nRecords, totalBases, qualityThreshold, INT32_MAX);
}

void fastaUC(SeqRecord* records, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    char* bases = records[k].data;
    const int64_t length = records[k].length;
    int64_t i = 0;
    // Sixteen bases at a time; a run without lower case is not written back,
    // which spares the memory traffic on upper-case assemblies.
    for (; i + 16 <= length; i += 16) {
      Bytes16 v;
      std::memcpy(&v, bases + i, sizeof v);
      const Bytes16 lower = reinterpret_cast<Bytes16>((v >= 'a') & (v <= 'z'));
      uint64_t halves[2];
      std::memcpy(halves, &lower, sizeof halves);
      if ((halves[0] | halves[1]) == 0) continue;
      v -= lower & static_cast<unsigned char>('a' - 'A');
      std::memcpy(bases + i, &v, sizeof v);
    }
    for (; i < length; ++i) {
      const char b = bases[i];
      bases[i] = (b >= 'a' && b <= 'z') ? static_cast<char>(b - ('a' - 'A')) : b;
    }
  }
}

void releaseFastq(SeqRecord* records) {
  if (records == nullptr) return;
  SeqRecord* slots = records - 1;
  char* arrayEnd = slots[0].data;
  fastReleaseText(slots[0].name, slots[0].aux);
  freeBlock(reinterpret_cast<char*>(slots), arrayEnd - reinterpret_cast<char*>(slots));
}

}  // namespace seq
