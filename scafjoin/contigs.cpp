#include "contigs.h"

#include <fcntl.h>
#include <htslib/bgzf.h>
#include <htslib/faidx.h>
#include <htslib/hts_log.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "compressed_input.h"
#include "fast.h"
#include "fast_reader.h"

namespace scafjoin {

namespace {

// Quality threshold handed to the record reader; only its totals line,
// which this tool does not print, uses it.
constexpr int32_t kThreshold = 0;

// The first marker of the content tells FASTQ from FASTA.
bool first_marker(const char* path, char& marker) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  compressed::Input input;
  marker = 0;
  if (input.open(fd)) {
    char buf[4096];
    bool lineStart = true;
    ssize_t n;
    while (marker == 0 && (n = input.read(buf, sizeof buf)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        if (lineStart && (buf[i] == '>' || buf[i] == '@')) {
          marker = buf[i];
          break;
        }
        lineStart = buf[i] == '\n';
      }
    }
  }
  ::close(fd);
  return true;
}

bool modified_before(const struct stat& a, const struct stat& b) {
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec < b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec < b.st_mtim.tv_nsec;
}

// An index file that exists and is not older than the data.
bool fresh(const std::string& index, const struct stat& data) {
  struct stat st;
  return ::stat(index.c_str(), &st) == 0 && !modified_before(st, data);
}

// One line of a .fai: where a record's bases (and qualities) lie.
struct FaiEntry {
  int64_t length = 0;
  int64_t offset = 0;      // first base
  int64_t lineBases = 0;   // bases a full line
  int64_t lineWidth = 0;   // bytes a full line, its line end included
  int64_t qualOffset = 0;  // first quality (FASTQ)
};

// A plain contig file read at the offsets of its .fai with pread: a piece
// is one read and a copy per line, where htslib's fetch takes its bytes one
// at a time. Line ends must stand where the index says, so an index of
// another file is caught.
class PlainFile {
 public:
  ~PlainFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Reads the index text (the first entry of each name counts, as in
  // htslib) and opens the file.
  bool load(const std::string& faiPath, const std::string& path) {
    std::ifstream in(faiPath);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string name;
      FaiEntry e;
      if (!std::getline(fields, name, '\t')) return false;
      if (!(fields >> e.length >> e.offset >> e.lineBases >> e.lineWidth)) return false;
      fields >> e.qualOffset;
      if (e.length > 0 && (e.lineBases <= 0 || e.lineWidth < e.lineBases)) return false;
      entries_.emplace(std::move(name), e);
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0 && in.eof();
  }

  const FaiEntry* find(const std::string& name) const {
    const auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
  }

  // Bases (or qualities, from `start`) [begin, end) of a record into `out`.
  bool read(const FaiEntry& e, int64_t start, int64_t begin, int64_t end, std::string& out) {
    const int64_t n = end - begin;
    out.resize(static_cast<size_t>(n));
    if (n == 0) return true;
    const int64_t first = start + (begin / e.lineBases) * e.lineWidth + begin % e.lineBases;
    const int64_t last = start + ((end - 1) / e.lineBases) * e.lineWidth + (end - 1) % e.lineBases;
    raw_.resize(static_cast<size_t>(last - first + 1));
    for (size_t got = 0; got < raw_.size();) {
      const ssize_t r = ::pread(fd_, raw_.data() + got, raw_.size() - got, first + static_cast<int64_t>(got));
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    const size_t lineEnd = static_cast<size_t>(e.lineWidth - e.lineBases);
    size_t at = 0;
    int64_t column = begin % e.lineBases;
    for (int64_t done = 0; done < n;) {
      const size_t take = static_cast<size_t>(std::min(e.lineBases - column, n - done));
      std::memcpy(out.data() + done, raw_.data() + at, take);
      at += take;
      done += static_cast<int64_t>(take);
      if (done == n) break;
      for (size_t k = 0; k < lineEnd; ++k) {
        const char c = raw_[at + k];
        if (c != '\n' && c != '\r') return false;
      }
      at += lineEnd;
      column = 0;
    }
    return std::memchr(out.data(), '\n', out.size()) == nullptr;
  }

 private:
  int fd_ = -1;
  std::unordered_map<std::string, FaiEntry> entries_;
  std::string raw_;
};

}  // namespace

struct ContigFile::Impl {
  std::string path;
  ContigForm form = ContigForm::fasta;

  // In AGP order: the reader and its current record.
  std::unique_ptr<FastRecordReader> reader;
  SeqRecord rec{};
  bool streaming = true;

  // Through the index.
  faidx_t* fai = nullptr;
  std::unique_ptr<PlainFile> plain;  // a plain file: read here, not through htslib
  const FaiEntry* entry = nullptr;   // the current component's, with `plain`
  std::string indexPath;
  std::string note;
  std::string current;
  int64_t currentLength = 0;
  std::string bases;  // what read() hands out when it is not the record's own
  std::string quals;

  ~Impl() {
    if (fai != nullptr) fai_destroy(fai);
  }

  // The index is read in the form of the file: a FASTQ index has one more
  // column, the qualities' offset.
  fai_format_options format() const { return form == ContigForm::fastq ? FAI_FASTQ : FAI_FASTA; }
  bool open_index(std::string& fault);
  bool load_plain(const std::string& faiPath, bool bgzf, std::string& fault) {
    if (bgzf) return true;
    plain = std::make_unique<PlainFile>();
    if (plain->load(faiPath, path)) return true;
    fault = "cannot read the index " + faiPath + " of " + path;
    return false;
  }
  bool build_index(const std::string& fai, const std::string& gzi, bool bgzf, std::string& fault);
};

bool ContigFile::Impl::build_index(const std::string& faiPath, const std::string& gziPath, bool bgzf,
                                   std::string& fault) {
  const char* gzi = bgzf ? gziPath.c_str() : nullptr;
  if (fai_build3(path.c_str(), faiPath.c_str(), gzi) == 0) {
    fai = fai_load3_format(path.c_str(), faiPath.c_str(), gzi, 0, format());
    indexPath = faiPath;
    note = "Index built: " + faiPath + (bgzf ? " and " + gziPath : std::string());
    if (fai == nullptr) {
      fault = "cannot load the index " + faiPath + " just built for " + path;
      return false;
    }
    return load_plain(faiPath, bgzf, fault);
  }
  // Not writable beside the file: a temporary folder holds the index until
  // it is loaded, and is removed at once.
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/scafjoin.XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    fault = "cannot make a temporary folder for the index of " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string tmpFai = folder + "/contigs.fai";
  const std::string tmpGzi = folder + "/contigs.gzi";
  const bool built = fai_build3(path.c_str(), tmpFai.c_str(), bgzf ? tmpGzi.c_str() : nullptr) == 0;
  if (built) fai = fai_load3_format(path.c_str(), tmpFai.c_str(), bgzf ? tmpGzi.c_str() : nullptr, 0, format());
  const bool plainLoaded = fai == nullptr || load_plain(tmpFai, bgzf, fault);
  ::unlink(tmpFai.c_str());
  ::unlink(tmpGzi.c_str());
  ::rmdir(folder.c_str());
  if (fai == nullptr) {
    fault = path + " cannot be indexed (faidx needs the lines of each record, but its last, to be of one length)";
    return false;
  }
  if (!plainLoaded) return false;
  indexPath = path + ".fai";
  note = "Index built in a temporary folder and removed (" + faiPath + " cannot be written)";
  return true;
}

bool ContigFile::Impl::open_index(std::string& fault) {
  hts_set_log_level(HTS_LOG_OFF);
  BGZF* probe = bgzf_open(path.c_str(), "r");
  if (probe == nullptr) {
    fault = path + ": " + std::strerror(errno);
    return false;
  }
  const int compression = bgzf_compression(probe);
  bgzf_close(probe);
  if (compression == 1) {
    fault = path + " is gzip-compressed but not BGZF, so its contigs cannot be read out of order; "
                   "recompress it with bgzip (zcat " + path + " | bgzip > contigs.fa.gz)";
    return false;
  }
  const bool bgzf = compression == 2;
  struct stat data;
  if (::stat(path.c_str(), &data) != 0) {
    fault = path + ": " + std::strerror(errno);
    return false;
  }
  const std::string faiPath = path + ".fai";
  const std::string gziPath = path + ".gzi";
  if (fresh(faiPath, data) && (!bgzf || fresh(gziPath, data))) {
    fai = fai_load3_format(path.c_str(), faiPath.c_str(), bgzf ? gziPath.c_str() : nullptr, 0, format());
    if (fai != nullptr) {
      indexPath = faiPath;
      return load_plain(faiPath, bgzf, fault);
    }
  }
  return build_index(faiPath, gziPath, bgzf, fault);
}

ContigFile::ContigFile() : impl_(std::make_unique<Impl>()) {}
ContigFile::~ContigFile() = default;

bool ContigFile::open(const char* path, std::string& fault) {
  impl_->path = path;
  impl_->reader = std::make_unique<FastRecordReader>(kThreshold);
  if (!impl_->reader->open(path)) {
    fault = std::string("cannot read the contig file ") + path;
    return false;
  }
  char marker = 0;
  if (!first_marker(path, marker) || marker == 0) {
    fault = std::string(path) + " holds no FASTA or FASTQ record";
    return false;
  }
  impl_->form = marker == '@' ? ContigForm::fastq : ContigForm::fasta;
  return true;
}

ContigForm ContigFile::form() const { return impl_->form; }

ContigFile::Found ContigFile::find(const std::string& name, int64_t& length, bool& inOrder, std::string& fault) {
  Impl& m = *impl_;
  inOrder = false;
  if (m.streaming) {
    if (m.reader->next(m.rec)) {
      if (name == m.rec.name) {
        length = m.rec.length;
        inOrder = true;
        return Found::yes;
      }
    } else if (m.reader->failed()) {
      fault = "cannot read the contig file " + m.path;
      return Found::failed;
    }
  }
  if (m.streaming) {
    // From here on the components are looked up by name.
    m.streaming = false;
    m.reader.reset();
    m.rec = SeqRecord{};
    if (!m.open_index(fault)) return Found::failed;
  }
  int64_t n = -1;
  if (m.plain != nullptr) {
    m.entry = m.plain->find(name);
    if (m.entry != nullptr) n = m.entry->length;
  } else {
    n = faidx_seq_len(m.fai, name.c_str());
  }
  if (n < 0) return Found::missing;
  m.current = name;
  m.currentLength = n;
  length = n;
  return Found::yes;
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
      m.quals.resize(n);
      const int8_t* q = m.rec.qual + begin;
      for (size_t i = 0; i < n; ++i) m.quals[i] = static_cast<char>(q[i] + 33);
      *quals = m.quals;
    }
    return true;
  }
  if (m.plain != nullptr) {
    if (!m.plain->read(*m.entry, m.entry->offset, begin, end, m.bases) ||
        (quals != nullptr && !m.plain->read(*m.entry, m.entry->qualOffset, begin, end, m.quals))) {
      fault = "cannot read contig " + m.current + " of " + m.path + " where " + m.indexPath +
              " says it lies (an index of another file? delete it to rebuild it)";
      return false;
    }
    bases = m.bases;
    if (quals != nullptr) *quals = m.quals;
    return true;
  }
  hts_pos_t got = 0;
  char* s = faidx_fetch_seq64(m.fai, m.current.c_str(), begin, end - 1, &got);
  const bool ok = s != nullptr && got == end - begin;
  if (ok) m.bases.assign(s, n);
  std::free(s);
  if (!ok) {
    fault = "cannot read contig " + m.current + " through " + m.indexPath +
            " (an index of another file? delete it to rebuild it)";
    return false;
  }
  bases = m.bases;
  if (quals != nullptr) {
    char* q = faidx_fetch_qual64(m.fai, m.current.c_str(), begin, end - 1, &got);
    const bool qok = q != nullptr && got == end - begin;
    if (qok) m.quals.assign(q, n);
    std::free(q);
    if (!qok) {
      fault = "cannot read the qualities of contig " + m.current + " through " + m.indexPath;
      return false;
    }
    *quals = m.quals;
  }
  return true;
}

std::string ContigFile::how_read() const {
  return impl_->streaming ? "read in AGP order" : "read through the index " + impl_->indexPath;
}

const std::string& ContigFile::index_note() const { return impl_->note; }

}  // namespace scafjoin
