#include "contigs.h"

#include <fcntl.h>
#include <htslib/bgzf.h>
#include <htslib/hts_log.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "fai_build.h"
#include "seq/decimal.h"
#include "seq/fastx.h"
#include "seq/fastx_reader.h"
#include "run/shell_words.h"

namespace scafjoin {

namespace {

// Quality threshold handed to the record reader; only its totals line,
// which this tool does not print, uses it.
constexpr int32_t kThreshold = 0;
// A contig file holds no text before its first record; a device or pipe
// that never sends one (/dev/zero) is given up on after this much.
constexpr int64_t kTextBeforeFirstRecord = int64_t{16} << 20;
// The most content a BGZF block holds.
constexpr int64_t kBgzfBlock = 65536;
// Forward jumps up to this far read on through BGZF instead of seeking,
// which inflates the block again.
constexpr int64_t kReadOnRatherThanSeek = int64_t{1} << 20;
// Text between two indexed records (a header line, or records the index
// skips: empty ones and second ones of a name) is scanned in pieces.
constexpr int64_t kScanPiece = int64_t{1} << 20;

// --- the index files -------------------------------------------------------

// One record as the .fai places it, and where it stands in the file.
struct Record {
  int64_t number = 0;  // from 1, among all records of the file
  int64_t twin = 0;    // number of a second record of the same name; 0: none
  int64_t length = 0;
  int64_t offset = 0;     // first base
  int64_t lineBases = 0;  // bases a full line
  int64_t lineWidth = 0;  // bytes a full line, its line end included
  int64_t qualOffset = 0; // first quality (FASTQ)
};

// Bytes of `n` bases (or qualities) laid out as `r` says, from the first to
// the last, line ends between them included.
int64_t span(const Record& r, int64_t n) {
  if (n == 0) return 0;
  return ((n - 1) / r.lineBases) * r.lineWidth + (n - 1) % r.lineBases + 1;
}

enum class FileState { missing, regular, other, unreadable };

// Reads an index file whole. Only a regular file is read: a FIFO would wait
// for a writer for ever and a device might never end.
FileState read_whole(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileState::missing : FileState::unreadable;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileState::other;
  }
  text.clear();
  char buf[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return n == 0 ? FileState::regular : FileState::unreadable;
}

// What is at a path, without following a symbolic link.
FileState kind(const std::string& path, bool& link) {
  struct stat st;
  link = false;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? FileState::missing : FileState::unreadable;
  link = S_ISLNK(st.st_mode);
  if (link && ::stat(path.c_str(), &st) != 0) return FileState::missing;  // a dangling link
  return S_ISREG(st.st_mode) ? FileState::regular : FileState::other;
}

bool modified_before(const struct stat& a, const struct stat& b) {
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec < b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec < b.st_mtim.tv_nsec;
}

bool older_than(const std::string& index, const struct stat& data) {
  struct stat st;
  return ::stat(index.c_str(), &st) != 0 || modified_before(st, data);
}

// The .gzi of a BGZF file: where each block but the first starts in the
// file and in the content. Only values that can be right pass.
struct Gzi {
  std::vector<std::pair<int64_t, int64_t>> blocks;  // (file offset, content offset), (0, 0) first

  bool parse(const std::string& text, int64_t fileSize) {
    auto word = [&text](size_t at) {
      uint64_t v = 0;
      for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(text[at + static_cast<size_t>(i)]);
      return v;
    };
    if (text.size() < 8) return false;
    const uint64_t n = word(0);
    if (n > (text.size() - 8) / 16 || 8 + 16 * n != text.size()) return false;
    blocks.assign(1, {0, 0});
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t c = word(8 + 16 * i);
      const uint64_t u = word(16 + 16 * i);
      const auto [pc, pu] = blocks.back();
      if (c <= static_cast<uint64_t>(pc) || c >= static_cast<uint64_t>(fileSize) || u < static_cast<uint64_t>(pu) ||
          u - static_cast<uint64_t>(pu) > static_cast<uint64_t>(kBgzfBlock)) {
        return false;
      }
      blocks.emplace_back(static_cast<int64_t>(c), static_cast<int64_t>(u));
    }
    return true;
  }

  // No content lies past this.
  int64_t content_bound() const { return blocks.back().second + kBgzfBlock; }
};

// The content of a plain or BGZF contig file, read at any offset.
class Source {
 public:
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() {
    if (bgzf_ != nullptr) bgzf_close(bgzf_);
    if (fd_ >= 0) ::close(fd_);
  }

  // `gzi` is null for a plain file.
  bool open(const std::string& path, const Gzi* gzi, const std::string& gziPath) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    fileSize_ = st.st_size;
    if (gzi == nullptr) return true;
    gzi_ = *gzi;
    bgzf_ = bgzf_open(path.c_str(), "r");
    return bgzf_ != nullptr && bgzf_index_load(bgzf_, gziPath.c_str(), nullptr) == 0;
  }

  // No content lies past this.
  int64_t bound() const { return bgzf_ != nullptr ? gzi_.content_bound() : fileSize_; }

  // Up to `n` bytes of content from `offset` into `out`: the count, short
  // only at the end of the content; -1 when the bytes cannot be had.
  int64_t read_at(int64_t offset, char* out, int64_t n) {
    if (offset < 0 || n < 0) return -1;
    if (bgzf_ == nullptr) {
      int64_t got = 0;
      while (got < n) {
        const ssize_t r = ::pread(fd_, out + got, static_cast<size_t>(n - got), offset + got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += r;
      }
      return got;
    }
    if (!reach(offset)) return -1;
    int64_t got = 0;
    while (got < n) {
      const ssize_t r = bgzf_read(bgzf_, out + got, static_cast<size_t>(n - got));
      if (r < 0) {
        position_ = -1;
        return -1;
      }
      if (r == 0) break;
      got += r;
    }
    position_ = offset + got;
    return got;
  }

 private:
  // Moves the BGZF reader to content `offset`: reading on when it is a little
  // ahead, else seeking once the block the .gzi names there is known to hold
  // it (htslib asserts that it does).
  bool reach(int64_t offset) {
    if (offset == position_) return true;
    if (position_ >= 0 && offset > position_ && offset - position_ <= kReadOnRatherThanSeek) {
      char skip[1 << 14];
      while (position_ < offset) {
        const int64_t take = std::min<int64_t>(offset - position_, sizeof skip);
        const ssize_t r = bgzf_read(bgzf_, skip, static_cast<size_t>(take));
        if (r <= 0) {
          position_ = -1;
          return false;
        }
        position_ += r;
      }
      return true;
    }
    position_ = -1;
    if (offset > gzi_.content_bound()) return false;
    const auto it = std::upper_bound(gzi_.blocks.begin(), gzi_.blocks.end(), std::make_pair(offset, INT64_MAX),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto& [fileAt, contentAt] = *std::prev(it);
    unsigned char head[18];
    if (::pread(fd_, head, sizeof head, fileAt) != static_cast<ssize_t>(sizeof head) || head[0] != 0x1f ||
        head[1] != 0x8b || head[12] != 'B' || head[13] != 'C') {
      return false;
    }
    const int64_t blockSize = (head[16] | head[17] << 8) + 1;
    unsigned char tail[4];
    if (::pread(fd_, tail, sizeof tail, fileAt + blockSize - 4) != static_cast<ssize_t>(sizeof tail)) return false;
    const int64_t content = tail[0] | tail[1] << 8 | tail[2] << 16 | static_cast<int64_t>(tail[3]) << 24;
    if (offset - contentAt > content) return false;
    if (bgzf_useek(bgzf_, offset, SEEK_SET) < 0) return false;
    position_ = offset;
    return true;
  }

  int fd_ = -1;
  int64_t fileSize_ = 0;
  BGZF* bgzf_ = nullptr;
  Gzi gzi_;
  int64_t position_ = -1;
};

// The walk over an index reads a few bytes at a time at rising offsets (a
// record's last byte, its line end, the next header, that record's first
// line end): one read of a small window serves them all, a read a record
// instead of three.
class Window {
 public:
  explicit Window(Source& source) : source_(source) {}

  int64_t read_at(int64_t offset, char* out, int64_t n) {
    if (n > kWindow) return source_.read_at(offset, out, n);
    if (offset < start_ || offset + n > start_ + have_) {
      start_ = offset;
      have_ = source_.read_at(offset, buffer_, kWindow);
      if (have_ < 0) {
        have_ = 0;
        return -1;
      }
    }
    const int64_t got = std::min(n, start_ + have_ - offset);
    std::memcpy(out, buffer_ + (offset - start_), static_cast<size_t>(got));
    return got;
  }

 private:
  static constexpr int64_t kWindow = 1024;
  Source& source_;
  char buffer_[kWindow];
  int64_t start_ = 0;
  int64_t have_ = 0;
};

// The .fai of the contig file, checked against the file: every value must
// be possible, and the text between two records must be the line end of
// the one and the header line of the other (or records the index skips:
// htslib leaves out empty records and second records of a name, whose
// names are noted here). So an index of another file, an index made before
// the file changed and a hand-edited one are caught before a base is read.
class Index {
 public:
  std::unordered_map<std::string, Record> records;

  // False with `why` set when the index does not describe the file.
  bool load(const std::string& faiText, bool fastq, Source& source, std::string& why) {
    fastq_ = fastq;
    marker_ = fastq ? '@' : '>';
    if (!parse(faiText, source.bound(), why)) return false;
    Window window(source);
    return scan(window, why);
  }

  // An index just built from the file's bytes: its values are checked as
  // any index's are, its records need no walk through the file again.
  bool adopt(const fai::Built& built, bool fastq, int64_t bound, std::string& why) {
    fastq_ = fastq;
    marker_ = fastq ? '@' : '>';
    if (!parse(built.text, bound, why)) return false;
    for (size_t i = 0; i < order_.size(); ++i) order_[i]->second.number = built.numbers[i];
    skipped_ = built.skipped;
    return true;
  }

 private:
  struct Entry {
    std::string_view name;
    Record r;
  };

  bool parse(const std::string& text, int64_t bound, std::string& why) {
    const size_t columns = fastq_ ? 6 : 5;
    int64_t lastEnd = 0;
    int64_t number = 0;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      ++number;
      const std::string where = "line " + std::to_string(number);
      if (end == std::string::npos) return fail(why, where + " is cut short");
      const std::string_view row(text.data() + at, end - at);
      at = end + 1;
      std::vector<std::string_view> f;
      for (size_t from = 0;;) {
        const size_t tab = row.find('\t', from);
        f.push_back(row.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
        if (tab == std::string_view::npos) break;
        from = tab + 1;
      }
      if (f.size() != columns || f[0].empty()) {
        return fail(why, where + " is not a " + std::string(fastq_ ? "FASTQ" : "FASTA") + " index line");
      }
      Record r;
      int64_t* values[] = {&r.length, &r.offset, &r.lineBases, &r.lineWidth, &r.qualOffset};
      for (size_t k = 1; k < columns; ++k) {
        if (!seq::parse_decimal(f[k], *values[k - 1])) {
          return fail(why, where + ": '" + std::string(f[k]) + "' is not a number");
        }
      }
      // Line ends are one or two bytes; htslib leaves out empty records.
      if (r.length == 0 || r.lineBases == 0 || (r.lineWidth != r.lineBases + 1 && r.lineWidth != r.lineBases + 2)) {
        return fail(why, where + ": lines of " + std::string(f[3]) + " bases in " + std::string(f[4]) +
                             " bytes cannot be");
      }
      int64_t recordEnd = r.offset + span(r, r.length);
      if (fastq_) {
        if (r.qualOffset < recordEnd + 2) return fail(why, where + ": the qualities begin inside the bases");
        recordEnd = r.qualOffset + span(r, r.length);
      }
      if (r.offset < lastEnd + static_cast<int64_t>(f[0].size()) + 2 || recordEnd > bound) {
        return fail(why, where + ": the record cannot lie at " + std::string(f[2]));
      }
      lastEnd = recordEnd;
      const auto [it, added] = records.try_emplace(std::string(f[0]), r);
      if (!added) return fail(why, where + ": a second line for " + it->first);
      order_.push_back(&*it);
    }
    return true;
  }

  // Walks the file from record to record (in file order, as the index is).
  bool scan(Window& source, std::string& why) {
    int64_t at = 0;
    number_ = 0;
    for (auto* entry : order_) {
      Record& r = entry->second;
      if (!gap(source, at, r.offset, entry->first, at > 0, why)) return false;
      r.number = number_;
      const int64_t basesEnd = r.offset + span(r, r.length);
      if (!lines_end(source, r, r.offset, entry->first, why)) return false;
      at = basesEnd;
      if (fastq_) {
        if (!plus_line(source, basesEnd, r.qualOffset, entry->first, why)) return false;
        if (!lines_end(source, r, r.qualOffset, entry->first, why)) return false;
        at = r.qualOffset + span(r, r.length);
      }
    }
    return gap(source, at, -1, {}, at > 0, why);
  }

  // The text in [from, to) (to the end of the content when `to` is -1):
  // the last record's line end (when `afterRecord`), then lines, of which
  // the last, ending at `to`, is the header of `name`. Headers of records the
  // index left out are counted and their names noted.
  bool gap(Window& source, int64_t from, int64_t to, std::string_view name, bool afterRecord, std::string& why) {
    std::string text;
    int64_t at = from;
    bool lineEnd = afterRecord;  // the record's line end is still to come
    bool lineStart = !afterRecord;
    bool inHeader = false;
    bool nameDone = false;       // the header's name is whole (a blank or the line end follows)
    bool lastIsHeader = false;   // of `name`
    std::string header;
    for (;;) {
      const int64_t want = to < 0 ? kScanPiece : std::min(kScanPiece, to - at);
      if (want == 0) break;
      text.resize(static_cast<size_t>(want));
      const int64_t got = source.read_at(at, text.data(), want);
      if (got < 0 || (to >= 0 && got < want)) return fail(why, "the file ends before the record " + std::string(name));
      for (int64_t i = 0; i < got; ++i) {
        const char c = text[static_cast<size_t>(i)];
        if (lineEnd) {
          if (c != '\n' && c != '\r') return fail(why, "a record does not end where it says");
          lineEnd = c == '\r';
          lineStart = c == '\n';
          continue;
        }
        if (lineStart) {
          inHeader = c == marker_;
          nameDone = false;
          lastIsHeader = false;
          header.clear();
          lineStart = false;
          if (inHeader) continue;
        }
        if (c == '\n') {
          if (inHeader) lastIsHeader = header_line(header, name);
          inHeader = false;
          lineStart = true;
          continue;
        }
        if (inHeader && !nameDone) {
          nameDone = c == ' ' || c == '\t' || c == '\r' || header.size() > kScanPiece;
          if (!nameDone) header += c;
        }
      }
      at += got;
      if (to < 0 && got < want) break;
    }
    if (to < 0) return true;
    if (!lineStart || !lastIsHeader) return fail(why, "no header line of " + std::string(name) + " before it");
    return true;
  }

  // A header line's name: a record of the file. True when it is `name`;
  // any other is noted as a record the index left out.
  bool header_line(const std::string& seen, std::string_view name) {
    ++number_;
    if (seen == name) return true;
    skipped_.try_emplace(seen, number_);
    return false;
  }

  // The line ends of the first line and of the last where the layout puts them.
  bool lines_end(Window& source, const Record& r, int64_t start, std::string_view name, std::string& why) {
    char c[2];
    if (r.length > r.lineBases) {
      const int64_t firstEnd = start + r.lineBases;
      if (source.read_at(firstEnd, c, r.lineWidth - r.lineBases) != r.lineWidth - r.lineBases ||
          c[r.lineWidth - r.lineBases - 1] != '\n' || (r.lineWidth - r.lineBases == 2 && c[0] != '\r')) {
        return fail(why, "the lines of " + std::string(name) + " do not end where it says");
      }
    }
    const int64_t last = start + span(r, r.length) - 1;
    if (source.read_at(last, c, 1) != 1 || c[0] == '\n' || c[0] == '\r') {
      return fail(why, "the record " + std::string(name) + " does not end where it says");
    }
    return true;
  }

  // Between a FASTQ record's bases and its qualities: a line end and the
  // "+" line.
  bool plus_line(Window& source, int64_t basesEnd, int64_t qualOffset, std::string_view name, std::string& why) {
    const int64_t n = qualOffset - basesEnd;
    if (n > kScanPiece) return fail(why, "the qualities of " + std::string(name) + " do not follow its bases");
    std::string text(static_cast<size_t>(n), '\0');
    if (source.read_at(basesEnd, text.data(), n) != n) return fail(why, "the file ends inside " + std::string(name));
    size_t at = text[0] == '\r' ? 1 : 0;
    const bool ok = text.size() >= at + 3 && text[at] == '\n' && text[at + 1] == '+' && text.back() == '\n' &&
                    text.find('\n', at + 1) == text.size() - 1;
    return ok ? true : fail(why, "the qualities of " + std::string(name) + " do not follow its bases");
  }

  static bool fail(std::string& why, std::string text) {
    why = std::move(text);
    return false;
  }

 public:
  // Names of records the index leaves out, with the number of the first of
  // each: a name both here and in `records` stands for two records.
  const std::unordered_map<std::string, int64_t>& skipped() const { return skipped_; }

 private:
  bool fastq_ = false;
  char marker_ = '>';
  int64_t number_ = 0;
  std::vector<std::pair<const std::string, Record>*> order_;
  std::unordered_map<std::string, int64_t> skipped_;
};

// The bgzip command that makes a plain-gzip file BGZF in place: to new names
// first (never over a file that exists), then renamed only once both steps
// have succeeded, so a failure leaves the file as it was.
std::string bgzip_command(const std::string& path) {
  const std::string file = run::shell_quote(path);
  const std::string plain = run::shell_quote(path + ".plain");
  const std::string bgzf = run::shell_quote(path + ".bgzf");
  return "(set -C && zcat -- " + file + " > " + plain + " && bgzip -c -- " + plain + " > " + bgzf + ") && rm -- " +
         plain + " && mv -- " + bgzf + " " + file;
}

}  // namespace

// Room for a piece read through the index (or the qualities of a record
// read in order): grown on the heap, where memory freed earlier in the run
// is used again, its content not kept and never cleared first.
class PieceBuffer {
 public:
  void reserve(size_t bytes) {
    if (bytes <= size_) return;
    data_.reset(new char[bytes]);
    size_ = bytes;
  }
  char* data() { return data_.get(); }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};

struct ContigFile::Impl {
  std::string path;
  std::string agpName;
  std::vector<Component> components;
  seq::SequenceForm form = seq::SequenceForm::fasta;

  // In AGP order: the reader and its record (`pending`: read, not yet
  // matched to a component).
  std::unique_ptr<seq::FastRecordReader> reader;
  seq::SeqRecord rec{};
  bool pending = false;
  bool streaming = true;

  // Through the index.
  std::unique_ptr<Source> source;
  Index index;
  const Record* current = nullptr;
  std::string currentName;
  std::string indexPath;
  std::string note;
  PieceBuffer bases;
  PieceBuffer quals;

  bool fastq() const { return form == seq::SequenceForm::fastq; }
  std::string at_line(const Component& c) const { return agpName + " line " + std::to_string(c.line) + ": "; }
  bool next_record(std::string& fault);
  bool switch_to_index(size_t k, std::string& fault);
  bool missing_in_stream(size_t k, std::string& fault);
  std::string missing_fault(const std::vector<size_t>& missing) const;
  bool check_names(size_t k, std::string& fault);
  bool open_index(std::string& fault);
  bool load(const std::string& faiPath, const std::string& gziPath, bool bgzf, std::string& why);
  bool open_source(const std::string& gziPath, bool bgzf, std::string& why);
  void note_twins();
  bool adopt(const fai::Built& built, const std::string& gziPath, bool bgzf, std::string& why);
  bool build_index(const std::string& faiPath, const std::string& gziPath, bool bgzf, const char* replacing,
                   std::string& fault);
  bool read_laid_out(int64_t start, int64_t begin, int64_t end, PieceBuffer& out);
};

// The reader's failures print their own line; out of memory is told apart.
bool ContigFile::Impl::next_record(std::string& fault) {
  errno = 0;
  if (reader->next(rec)) {
    pending = true;
    return true;
  }
  pending = false;
  if (!reader->failed()) return true;
  fault = errno == ENOMEM ? "out of memory reading the contig file " + path + " (one record must fit)"
                          : "cannot read the contig file " + path;
  return false;
}

std::string ContigFile::Impl::missing_fault(const std::vector<size_t>& missing) const {
  const Component& first = components[missing.front()];
  std::string text = at_line(first) + "component " + std::string(first.name) + " is not in " + path;
  if (missing.size() == 1) return text;
  text += "; " + std::to_string(missing.size()) + " components are not in it: ";
  const size_t shown = std::min<size_t>(missing.size(), 10);
  for (size_t i = 0; i < shown; ++i) {
    const Component& c = components[missing[i]];
    text += (i > 0 ? ", " : "") + std::string(c.name) + " (line " + std::to_string(c.line) + ")";
  }
  if (missing.size() > shown) text += ", and " + std::to_string(missing.size() - shown) + " more";
  return text;
}

// A file that cannot be read out of order: reads the rest of it to tell a
// contig that is missing (the fault then) from one that comes out of order.
bool ContigFile::Impl::missing_in_stream(size_t k, std::string& fault) {
  std::unordered_set<std::string_view> present;
  for (size_t i = 0; i < k; ++i) present.insert(components[i].name);
  std::unordered_set<std::string_view> wanted;
  for (size_t i = k; i < components.size(); ++i) {
    if (!present.contains(components[i].name)) wanted.insert(components[i].name);
  }
  while (pending && !wanted.empty()) {
    wanted.erase(std::string_view(rec.name));
    if (!next_record(fault)) return false;
  }
  std::vector<size_t> missing;
  std::unordered_set<std::string_view> named;
  for (size_t i = k; i < components.size(); ++i) {
    if (wanted.contains(components[i].name) && named.insert(components[i].name).second) missing.push_back(i);
  }
  if (missing.empty()) return true;
  fault = missing_fault(missing);
  return false;
}

bool ContigFile::Impl::switch_to_index(size_t k, std::string& fault) {
  streaming = false;
  const Component& c = components[k];
  struct stat st;
  const bool regular = path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (!regular) {
    if (!missing_in_stream(k, fault)) return false;
    fault = at_line(c) + "component " + std::string(c.name) + " is not the next record of " + path +
            ", which is read once as it comes (a pipe cannot be indexed to look contigs up); give the contigs as "
            "a file, or in the order of the AGP";
    return false;
  }
  hts_set_log_level(HTS_LOG_OFF);
  BGZF* probe = bgzf_open(path.c_str(), "r");
  if (probe == nullptr) {
    fault = path + ": " + std::strerror(errno);
    return false;
  }
  const int compression = bgzf_compression(probe);
  bgzf_close(probe);
  if (compression == 1) {
    if (!missing_in_stream(k, fault)) return false;
    fault = path + " is gzip-compressed but not BGZF, so its contigs cannot be read out of order; recompress it "
                   "with bgzip: " + bgzip_command(path);
    return false;
  }
  reader.reset();
  rec = seq::SeqRecord{};
  pending = false;
  if (!open_index(fault)) return false;
  return check_names(k, fault);
}

// Every contig still to come must be in the index, under a name no other
// record has; found before any is read.
bool ContigFile::Impl::check_names(size_t k, std::string& fault) {
  std::vector<size_t> missing;
  std::unordered_set<std::string_view> named;
  size_t repeated = components.size();
  for (size_t i = k; i < components.size(); ++i) {
    if (!named.insert(components[i].name).second) continue;
    const auto it = index.records.find(std::string(components[i].name));
    if (it == index.records.end()) {
      missing.push_back(i);
    } else if (it->second.twin != 0 && repeated == components.size()) {
      repeated = i;
    }
  }
  if (!missing.empty()) {
    fault = missing_fault(missing);
    return false;
  }
  if (repeated == components.size()) return true;
  const Component& c = components[repeated];
  const Record& r = index.records.at(std::string(c.name));
  fault = at_line(c) + "contig " + std::string(c.name) + " is the name of records " + std::to_string(r.number) +
          " and " + std::to_string(r.twin) + " of " + path +
          ", so looking it up cannot tell which one is meant; keep the contig file in the order of the AGP (as "
          "scafsplit writes it), or split with names unique in the file (scafsplit -unique 1)";
  return false;
}

bool ContigFile::Impl::load(const std::string& faiPath, const std::string& gziPath, bool bgzf, std::string& why) {
  std::string faiText;
  if (read_whole(faiPath, faiText) != FileState::regular) {
    why = "it cannot be read";
    return false;
  }
  if (!open_source(gziPath, bgzf, why)) return false;
  if (!index.load(faiText, fastq(), *source, why)) return false;
  note_twins();
  return true;
}

// The contig file's content, read through the .gzi at `gziPath` for BGZF.
bool ContigFile::Impl::open_source(const std::string& gziPath, bool bgzf, std::string& why) {
  Gzi gzi;
  if (bgzf) {
    std::string gziText;
    struct stat st;
    if (read_whole(gziPath, gziText) != FileState::regular || ::stat(path.c_str(), &st) != 0 ||
        !gzi.parse(gziText, st.st_size)) {
      why = gziPath + " does not describe it";
      return false;
    }
  }
  source = std::make_unique<Source>();
  index = Index{};
  if (!source->open(path, bgzf ? &gzi : nullptr, gziPath)) {
    why = bgzf ? gziPath + " does not describe it" : std::string("it cannot be read");
    return false;
  }
  return true;
}

// A second record of an indexed name (faidx indexes the first).
void ContigFile::Impl::note_twins() {
  for (const auto& [name, number] : index.skipped()) {
    const auto it = index.records.find(name);
    if (it != index.records.end()) it->second.twin = number;
  }
}

bool ContigFile::Impl::adopt(const fai::Built& built, const std::string& gziPath, bool bgzf, std::string& why) {
  if (!open_source(gziPath, bgzf, why)) return false;
  if (!index.adopt(built, fastq(), source->bound(), why)) return false;
  note_twins();
  return true;
}

// Builds the index in one pass over the file and writes it beside the file
// (.fai, and .gzi for BGZF), as samtools faidx would.
bool ContigFile::Impl::build_index(const std::string& faiPath, const std::string& gziPath, bool bgzf,
                                   const char* replacing, std::string& fault) {
  fai::Builder builder;
  fai::Built built;
  bool unreadable = false;
  errno = 0;
  if (!builder.build(path, bgzf, built, unreadable)) {
    fault = unreadable ? "cannot read the contig file " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : "")
                       : path + " cannot be indexed (faidx needs the lines of each record, but its last, to be of one length)";
    return false;
  }
  auto write = [&](const std::string& fai, const std::string& gzi) {
    return fai::write_text(fai, built.text) && (!bgzf || builder.dump_gzi(gzi));
  };
  bool faiLink = false;
  bool gziLink = false;
  kind(faiPath, faiLink);
  kind(gziPath, gziLink);
  std::string why;
  // Never written through a symbolic link: the index goes to a temporary
  // folder then.
  if (!faiLink && !(bgzf && gziLink) && write(faiPath, gziPath)) {
    if (!adopt(built, gziPath, bgzf, why)) {
      fault = "the index " + faiPath + " just built does not describe " + path + " (" + why +
              "; did the file change while being read?)";
      return false;
    }
    indexPath = faiPath;
    note = "Index built: " + faiPath + (bgzf ? " and " + gziPath : std::string()) +
           (replacing != nullptr ? std::string(" (") + replacing + ")" : std::string());
    return true;
  }
  // Not writable beside the file: a temporary folder holds the index until
  // it is loaded, and is removed at once.
  const char* tmp = std::getenv("TMPDIR");
  const std::string tmpRoot = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string folder = tmpRoot + "/scafjoin.XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    fault = "cannot make a temporary folder for the index of " + path + " in " + tmpRoot + ": " + std::strerror(errno);
    return false;
  }
  const std::string tmpFai = folder + "/contigs.fai";
  const std::string tmpGzi = folder + "/contigs.gzi";
  errno = 0;
  const bool written = write(tmpFai, tmpGzi);
  const int err = errno;
  const bool loaded = written && adopt(built, tmpGzi, bgzf, why);
  ::unlink(tmpFai.c_str());
  ::unlink(tmpGzi.c_str());
  ::rmdir(folder.c_str());
  if (!written) {
    fault = "cannot write the index of " + path + " in " + tmpRoot + " (" + faiPath + " cannot be written): " +
            std::strerror(err);
    return false;
  }
  if (!loaded) {
    fault = "the index just built does not describe " + path + " (" + why + "; did the file change while being read?)";
    return false;
  }
  indexPath = path + ".fai";
  note = "Index built in a temporary folder and removed (" + faiPath +
         (faiLink || gziLink ? " is a symbolic link" : " cannot be written") + ")";
  return true;
}

bool ContigFile::Impl::open_index(std::string& fault) {
  const bool bgzf = [&] {
    BGZF* probe = bgzf_open(path.c_str(), "r");
    const bool is = probe != nullptr && bgzf_compression(probe) == 2;
    if (probe != nullptr) bgzf_close(probe);
    return is;
  }();
  struct stat data;
  if (::stat(path.c_str(), &data) != 0) {
    fault = path + ": " + std::strerror(errno);
    return false;
  }
  const std::string faiPath = path + ".fai";
  const std::string gziPath = path + ".gzi";
  bool link = false;
  bool present = true;
  for (const std::string* p : {&faiPath, bgzf ? &gziPath : nullptr}) {
    if (p == nullptr) continue;
    const FileState state = kind(*p, link);
    if (state == FileState::other) {
      fault = "the index " + *p + " of " + path + " is not a regular file; move it away so that the index can be built";
      return false;
    }
    present = present && state == FileState::regular;
  }
  const char* replacing = nullptr;
  if (present) {
    if (older_than(faiPath, data) || (bgzf && older_than(gziPath, data))) {
      replacing = "the one there was older than the file";
    } else {
      std::string why;
      if (load(faiPath, gziPath, bgzf, why)) {
        indexPath = faiPath;
        return true;
      }
      replacing = "the one there did not describe the file";
    }
  }
  return build_index(faiPath, gziPath, bgzf, replacing, fault);
}

// Bases (or qualities, from `start`) [begin, end) of the current record
// into `out`, read with their line ends and closed up in place; line ends
// must stand where the index says.
bool ContigFile::Impl::read_laid_out(int64_t start, int64_t begin, int64_t end, PieceBuffer& out) {
  const Record& e = *current;
  const int64_t n = end - begin;
  if (n == 0) return true;
  const int64_t first = start + (begin / e.lineBases) * e.lineWidth + begin % e.lineBases;
  const int64_t last = start + ((end - 1) / e.lineBases) * e.lineWidth + (end - 1) % e.lineBases;
  out.reserve(static_cast<size_t>(last - first + 1));
  char* text = out.data();
  if (source->read_at(first, text, last - first + 1) != last - first + 1) return false;
  const size_t lineEnd = static_cast<size_t>(e.lineWidth - e.lineBases);
  size_t at = 0;
  int64_t column = begin % e.lineBases;
  for (int64_t done = 0; done < n;) {
    const size_t take = static_cast<size_t>(std::min(e.lineBases - column, n - done));
    if (static_cast<size_t>(done) != at) std::memmove(text + done, text + at, take);
    at += take;
    done += static_cast<int64_t>(take);
    if (done == n) break;
    // Behind what was moved so far: not overwritten yet.
    if (text[at + lineEnd - 1] != '\n' || (lineEnd == 2 && text[at] != '\r')) return false;
    at += lineEnd;
    column = 0;
  }
  return std::memchr(text, '\n', static_cast<size_t>(n)) == nullptr &&
         std::memchr(text, '\r', static_cast<size_t>(n)) == nullptr;
}

ContigFile::ContigFile() : impl_(std::make_unique<Impl>()) {}
ContigFile::~ContigFile() = default;

bool ContigFile::open(const char* path, const char* agpName, std::vector<Component> components,
                      std::string& fault) {
  Impl& m = *impl_;
  m.path = path;
  m.agpName = agpName;
  m.components = std::move(components);
  m.reader = std::make_unique<seq::FastRecordReader>(kThreshold);
  m.reader->limit_text_before_first_entry(kTextBeforeFirstRecord);
  if (!m.reader->open(path)) {
    fault = std::string("cannot read the contig file ") + path;
    return false;
  }
  // The first record, read here and used by the first component, tells the
  // form: the file is opened once, so a pipe works too.
  if (!m.next_record(fault)) return false;
  if (!m.pending) {
    fault = std::string(path) + " holds no FASTA or FASTQ record";
    return false;
  }
  m.form = m.rec.fastaFlag != 0 ? seq::SequenceForm::fasta : seq::SequenceForm::fastq;
  return true;
}

seq::SequenceForm ContigFile::form() const { return impl_->form; }

bool ContigFile::find(size_t k, int64_t& length, bool& inOrder, std::string& fault) {
  Impl& m = *impl_;
  const Component& c = m.components[k];
  inOrder = false;
  if (m.streaming) {
    if (!m.pending && !m.next_record(fault)) return false;
    if (m.pending && c.name == std::string_view(m.rec.name)) {
      m.pending = false;
      length = m.rec.length;
      inOrder = true;
      return true;
    }
    if (!m.switch_to_index(k, fault)) return false;
  }
  const auto it = m.index.records.find(std::string(c.name));
  m.current = &it->second;  // check_names found every name still to come
  m.currentName = c.name;
  length = m.current->length;
  return true;
}

bool ContigFile::read(int64_t begin, int64_t end, std::string_view& bases, std::string_view* quals,
                      std::string& fault) {
  Impl& m = *impl_;
  const size_t n = static_cast<size_t>(end - begin);
  if (m.streaming) {
    bases = std::string_view(m.rec.data + begin, n);
    if (quals != nullptr) {
      if (m.rec.qual == nullptr) {
        fault = std::string("contig ") + m.rec.name + " of " + m.path + " has no qualities (a FASTA record)";
        return false;
      }
      m.quals.reserve(n);
      const int8_t* q = m.rec.qual + begin;
      for (size_t i = 0; i < n; ++i) m.quals.data()[i] = static_cast<char>(q[i] + 33);
      *quals = std::string_view(m.quals.data(), n);
    }
    return true;
  }
  if (!m.read_laid_out(m.current->offset, begin, end, m.bases) ||
      (quals != nullptr && !m.read_laid_out(m.current->qualOffset, begin, end, m.quals))) {
    fault = "cannot read contig " + m.currentName + " of " + m.path + " where " + m.indexPath +
            " says it lies (did the file change while being read?)";
    return false;
  }
  bases = std::string_view(m.bases.data(), n);
  if (quals != nullptr) *quals = std::string_view(m.quals.data(), n);
  return true;
}

std::string ContigFile::how_read() const {
  return impl_->streaming ? "read in AGP order" : "read through the index " + impl_->indexPath;
}

const std::string& ContigFile::index_note() const { return impl_->note; }

}  // namespace scafjoin
