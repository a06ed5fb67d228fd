#include "contigs.h"

#include <fcntl.h>
#include <htslib/bgzf.h>
#include <htslib/faidx.h>
#include <htslib/hts_log.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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
  bool build_index(const std::string& fai, const std::string& gzi, bool bgzf, std::string& fault);
};

bool ContigFile::Impl::build_index(const std::string& faiPath, const std::string& gziPath, bool bgzf,
                                   std::string& fault) {
  const char* gzi = bgzf ? gziPath.c_str() : nullptr;
  if (fai_build3(path.c_str(), faiPath.c_str(), gzi) == 0) {
    fai = fai_load3_format(path.c_str(), faiPath.c_str(), gzi, 0, format());
    indexPath = faiPath;
    note = "Index built: " + faiPath + (bgzf ? " and " + gziPath : std::string());
    return fai != nullptr;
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
  ::unlink(tmpFai.c_str());
  ::unlink(tmpGzi.c_str());
  ::rmdir(folder.c_str());
  if (fai == nullptr) {
    fault = path + " cannot be indexed (faidx needs the lines of each record, but its last, to be of one length)";
    return false;
  }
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
      return true;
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
  const int n = faidx_seq_len(m.fai, name.c_str());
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
