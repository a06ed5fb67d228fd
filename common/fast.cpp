// FASTA/FASTQ loader: one text block per file, rewritten in place.
//
// The block is read in large requests; its entry lines are counted chunk by
// chunk while the chunk is still in cache. One parse pass then packs every
// accepted entry (name NUL, name2 NUL, bases, qualities) from the front of
// the block. The write position never passes the read position, so nothing
// unread is ever overwritten, and nothing is read at or behind the end of the
// file text.

#include "fast.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compressed_input.h"
#include "progress.h"

namespace {

// Most recently read text block.
char* data = nullptr;

constexpr int64_t kReadRequest = int64_t{1} << 20;  // well below 1,024,000,000
constexpr int kEncodingLookahead = 20;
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

// The rewriting of one block: `read` is always at the start of a line when a
// step begins, `write` never passes `read`.
struct Cursor {
  const char* read;
  char* write;
  const char* end;
};

inline const char* lineEnd(const Cursor& c) {
  const void* lf = std::memchr(c.read, '\n', static_cast<size_t>(c.end - c.read));
  return lf != nullptr ? static_cast<const char*>(lf) : c.end;
}

inline const char* nextLine(const char* lineEndAt, const char* end) {
  return lineEndAt < end ? lineEndAt + 1 : end;
}

// Moves `read` to the next line starting with "@" or ">"; false at the end.
bool findEntry(Cursor& c) {
  for (;;) {
    if (c.read >= c.end) return false;
    if (isMarker(static_cast<unsigned char>(*c.read))) return true;
    c.read = nextLine(lineEnd(c), c.end);
  }
}

// Packs the header behind the marker at `read` as name NUL [name2 NUL].
void packHeader(Cursor& c, SeqRecord& rec) {
  ++c.read;  // the marker
  const char* stop = lineEnd(c);
  const size_t headerLen = static_cast<size_t>(stop - c.read);
  const void* blankAt = std::memchr(c.read, ' ', headerLen);
  const char* blank = static_cast<const char*>(blankAt);
  const size_t nameLen = blank != nullptr ? static_cast<size_t>(blank - c.read) : headerLen;
  rec.name = c.write;
  std::memmove(c.write, c.read, nameLen);
  c.write[nameLen] = '\0';
  c.write += nameLen + 1;
  rec.name2 = nullptr;
  if (blank != nullptr) {
    const size_t restLen = headerLen - nameLen - 1;
    rec.name2 = c.write;
    std::memmove(c.write, blank + 1, restLen);
    c.write[restLen] = '\0';
    c.write += restLen + 1;
  }
  c.read = nextLine(stop, c.end);
}

// Packs the sequence lines up to a "+" or ">" line or the end; returns the
// number of bases.
int64_t packSequence(Cursor& c) {
  char* const start = c.write;
  while (c.read < c.end && *c.read != '+' && *c.read != '>') {
    const char* stop = lineEnd(c);
    const size_t len = static_cast<size_t>(stop - c.read);
    std::memmove(c.write, c.read, len);
    c.write += len;
    c.read = nextLine(stop, c.end);
  }
  return c.write - start;
}

// A quality text is numeric when one of its first bytes is a blank. The look
// stops at the end of the text and at any later line starting with "@", so a
// short quality text never judges by the next entry's header.
bool isNumericQuality(const Cursor& c) {
  const char* p = c.read;
  for (int i = 0; i < kEncodingLookahead && p < c.end; ++i, ++p) {
    if (i > 0 && p[-1] == '\n' && *p == '@') break;
    if (*p == ' ') return true;
  }
  return false;
}

// Phred+33 characters. A line starting with "@" still holds qualities while
// the values so far fall short of `length` and the line would not pass it;
// otherwise it is the next entry's header.
int64_t packCharQuality(Cursor& c, int64_t length) {
  int64_t count = 0;
  while (c.read < c.end) {
    const char* stop = lineEnd(c);
    const int64_t len = stop - c.read;
    if (*c.read == '@' && !(count < length && count + len <= length)) break;
    const char* src = c.read;
    char* dst = c.write;
    for (int64_t i = 0; i < len; ++i) dst[i] = static_cast<char>(src[i] - 33);
    c.write += len;
    count += len;
    c.read = nextLine(stop, c.end);
  }
  return count;
}

// Blank-separated decimal values of at most two significant digits, up to
// the next line starting with "@". A number still open at the end counts.
int64_t packNumericQuality(Cursor& c) {
  int64_t count = 0;
  int value = 0;
  bool open = false;
  bool lineStart = true;
  const char* p = c.read;
  for (; p < c.end; ++p) {
    const char b = *p;
    if (lineStart && b == '@') break;
    lineStart = (b == '\n');
    if (b >= '0' && b <= '9') {
      if (value <= 9) {
        value = value * 10 + (b - '0');
        open = true;
      }
    } else if (open) {
      c.write[count++] = static_cast<char>(value);
      value = 0;
      open = false;
    }
  }
  if (open) c.write[count++] = static_cast<char>(value);
  c.write += count;
  c.read = p;
  return count;
}

// Parses the block into `records` (at least `slots` of them); returns the
// number accepted, or -1 when an entry or the number accepted exceeds
// `sizeLimit`.
int64_t parseBlock(char* text, int64_t size, SeqRecord* records, int64_t slots, int64_t sizeLimit,
                   int32_t qualityThreshold, int64_t* used, int64_t* totalBases, int64_t* qBases) {
  Cursor c{text, text, text + size};
  int64_t accepted = 0;
  *totalBases = 0;
  *qBases = 0;
  const char* reported = text;
  while (accepted < slots && findEntry(c)) {
    progress::advance(c.read - reported);
    reported = c.read;
    SeqRecord& rec = records[accepted];
    const bool fasta = *c.read == '>';
    packHeader(c, rec);
    rec.data = c.write;
    const int64_t length = packSequence(c);
    if (length > sizeLimit) return -1;
    rec.length = static_cast<int32_t>(length);
    rec.fastaFlag = fasta ? 1 : 0;
    rec.qual = nullptr;
    if (!fasta) {
      int64_t quals = 0;
      rec.qual = reinterpret_cast<int8_t*>(c.write);
      if (c.read < c.end && *c.read == '+') {
        c.read = nextLine(lineEnd(c), c.end);
        quals = isNumericQuality(c) ? packNumericQuality(c) : packCharQuality(c, length);
        if (quals > sizeLimit) return -1;
      }
      if (quals != length) {
        std::printf("Warning: %-20.20s (%d) has %d bases and %d quals, skipping entry\n", rec.name,
                    static_cast<int>(std::strlen(rec.name)), static_cast<int>(length),
                    static_cast<int>(quals));
        c.write = rec.name;
        rec = SeqRecord{};
        continue;
      }
    }
    *totalBases += length;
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
char* readCompressed(compressed::Input& source, const char* path, int64_t fileBytes, int64_t* size,
                     int64_t* entryLines) {
  GrowingBlock block;
  // Most gzip text shrinks to a quarter or less of its size.
  if (!block.reserve(static_cast<size_t>(fileBytes) * 4 + 1)) {
    std::puts("error decodeFastq: malloc error");
    return nullptr;
  }
  int64_t done = 0;
  int64_t lines = 0;
  unsigned char before = '\n';
  for (;;) {
    if (!block.reserve(static_cast<size_t>(done + kReadRequest + 1))) {
      std::puts("error decodeFastq: malloc error");
      return nullptr;
    }
    const ssize_t got = source.read(block.data() + done, static_cast<size_t>(kReadRequest));
    if (got == 0) break;
    if (got < 0) {
      if (source.fault() == compressed::Fault::readError) {
        std::printf("error decodeFastq: %s is too small\n", path);
      } else {
        std::printf("error decodeFastq: %s %s\n", path, source.problem().c_str());
      }
      return nullptr;
    }
    const auto* chunk = reinterpret_cast<const unsigned char*>(block.data() + done);
    lines += countEntryLines(chunk, got, before);
    before = chunk[got - 1];
    progress::reach(source.file_bytes());
    done += got;
  }
  if (done == 0) {
    std::printf("error decodeFastq: no data in %s\n", path);
    return nullptr;
  }
  block.data()[done] = '\0';
  char* text = block.release(done + 1);
  if (text == nullptr) {
    std::puts("error decodeFastq: malloc error");
    return nullptr;
  }
  data = text;
  *size = done;
  *entryLines = lines;
  return text;
}

// Reads a plain file of `bytes` bytes, as its size promised.
char* readPlain(compressed::Input& source, const char* path, int64_t bytes, int64_t* size, int64_t* entryLines) {
  char* text = bytes < INT64_MAX ? allocBlock(bytes + 1, false) : nullptr;
  if (text == nullptr) {
    std::puts("error decodeFastq: malloc error");
    return nullptr;
  }
  data = text;
  int64_t lines = 0;
  unsigned char before = '\n';
  for (int64_t done = 0; done < bytes;) {
    const int64_t want = bytes - done < kReadRequest ? bytes - done : kReadRequest;
    const ssize_t got = source.read(text + done, static_cast<size_t>(want));
    if (got <= 0) {
      std::printf("error decodeFastq: %s is too small\n", path);
      fastReleaseText(text, bytes);
      return nullptr;
    }
    const auto* chunk = reinterpret_cast<const unsigned char*>(text + done);
    lines += countEntryLines(chunk, got, before);
    before = chunk[got - 1];
    progress::reach(source.file_bytes());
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
    std::printf("error decodeFastq: %s not found\n", path);
    return nullptr;
  }
  const int64_t bytes = lseek(fd, 0, SEEK_END);
  if (bytes == 0) {
    std::printf("error decodeFastq: no data in %s\n", path);
    ::close(fd);
    return nullptr;
  }
  if (bytes < 0 || lseek(fd, 0, SEEK_SET) != 0) {
    std::puts("error decodeFastq: no segments found");
    ::close(fd);
    return nullptr;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  progress::start_pass(bytes);
  compressed::Input source;
  char* text = nullptr;
  if (!source.open(fd)) {
    if (source.fault() == compressed::Fault::readError) {
      std::printf("error decodeFastq: %s is too small\n", path);
    } else {
      std::printf("error decodeFastq: %s %s\n", path, source.problem().c_str());
    }
  } else if (source.form() == compressed::Form::plain) {
    text = readPlain(source, path, bytes, size, entryLines);
  } else {
    text = readCompressed(source, path, bytes, size, entryLines);
  }
  ::close(fd);
  if (text != nullptr && *entryLines == 0) {
    std::puts("error decodeFastq: no segments found");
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
    std::puts("error decodeFastq: calloc error");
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
  progress::stage("parsing");
  progress::start_pass(size);
  const int64_t accepted = parseBlock(text, size, records, entryLines, sizeLimit,
                                      qualityThreshold, &used, &bases, &qBases);
  if (accepted < 0) {
    std::printf("error decodeFastq: %s is too large\n", path);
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
