#include "fai_build.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace scafjoin::fai {

namespace {

constexpr size_t kChunk = size_t{256} << 10;

// Bytes isgraph() takes in the C locale: what faidx counts as bases.
// Counted in bytes, 255 at a time, which the compiler does 16 bytes a step.
size_t graphic(const char* p, size_t n) {
  size_t g = 0;
  while (n > 0) {
    const size_t m = n < 255 ? n : 255;
    uint8_t c = 0;
    for (size_t i = 0; i < m; ++i) c += static_cast<uint8_t>(static_cast<unsigned char>(p[i] - 0x21) < 0x5e);
    g += c;
    p += m;
    n -= m;
  }
  return g;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One line of the content: its first byte ('\n' for an empty line), its
// bytes and graphic bytes as faidx counts them (the line end counted, also
// at the end of a file that lacks it), where the next line starts.
struct Line {
  char first = '\n';
  int64_t bytes = 0;
  int64_t graphic = 0;
  int64_t next = 0;
  bool ended = true;  // by a line end, not by the end of the content
};

// samtools faidx's reading of a FASTA or FASTQ file, a line at a time: the
// same records, the same values, the same refusals.
class Rules {
 public:
  explicit Rules(Built& out) : out_(out) {}

  // The line starting with `first` is a header, whose text is needed.
  bool header(char first) const {
    switch (state_) {
      case State::out:
        return first == '>' || first == '@';
      case State::bases:
        return format_ == Format::fasta && first == '>';
      case State::quals:
        return first == '@' && readDone_;
      case State::plus:
        return false;
    }
    return false;
  }

  // Bytes of a full line of the record being read (0: not yet known).
  int64_t width() const { return state_ == State::bases || state_ == State::quals ? lineLen_ : 0; }

  // `text` is the line without its line end (headers only).
  bool line(const Line& l, std::string_view text) {
    switch (state_) {
      case State::out:
        if (l.first == '>' || l.first == '@') return name(l, text);
        if (l.first == '\r') return l.bytes == 2 && l.ended;
        return l.first == '\n' && l.ended;
      case State::bases:
        if (format_ == Format::fasta) {
          if (l.first == '\n') {
            state_ = State::out;
            return true;
          }
          if (l.first == '>') return name(l, text);
          readDone_ = true;
        } else {
          if (l.first == '+') {
            state_ = State::quals;
            qualOffset_ = l.next;
            return true;
          }
          if (l.first == '\n') return false;
        }
        seqLen_ += l.graphic;
        if (lineLen_ == 0) {
          lineLen_ = l.bytes;
          charLen_ = l.graphic;
        } else if (lineLen_ > l.bytes) {
          state_ = format_ == Format::fasta ? State::out : State::plus;
        } else if (lineLen_ < l.bytes) {
          return false;
        }
        return true;
      case State::plus:
        if (l.first != '+') return false;
        state_ = State::quals;
        qualOffset_ = l.next;
        return true;
      case State::quals:
        if (l.first == '\n') {
          if (!readDone_) return false;
          state_ = State::out;
          return true;
        }
        if (l.first == '@' && readDone_) return name(l, text);
        qualLen_ += l.graphic;
        if (lineLen_ < l.bytes) return false;
        if (qualLen_ == seqLen_) {
          readDone_ = true;
        } else if (qualLen_ > seqLen_ || lineLen_ > l.bytes) {
          return false;
        }
        return true;
    }
    return false;
  }

  bool finish() {
    if (!readDone_) return false;
    insert();
    out_.fastq = format_ == Format::fastq;
    return true;
  }

 private:
  enum class State { out, bases, plus, quals };
  enum class Format { none, fasta, fastq };

  bool name(const Line& l, std::string_view text) {
    const Format f = text[0] == '>' ? Format::fasta : Format::fastq;
    if (format_ != Format::none && format_ != f) return false;
    format_ = f;
    if (number_ > 0) insert();
    readDone_ = false;
    size_t at = 1;
    while (at < text.size() && space(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !space(text[end])) ++end;
    if (!l.ended) return false;  // the last record has no sequence
    name_.assign(text.substr(at, end - at));
    ++number_;
    state_ = State::bases;
    seqLen_ = qualLen_ = charLen_ = lineLen_ = 0;
    seqOffset_ = l.next;
    return true;
  }

  // The record just read: indexed when it is the first of its name and not
  // empty (faidx leaves the others out).
  void insert() {
    if (readDone_ && names_.insert(name_).second) {
      std::string& t = out_.text;
      t += name_;
      for (const int64_t v : {seqLen_, seqOffset_, charLen_, lineLen_}) t += '\t' + std::to_string(v);
      if (format_ == Format::fastq) t += '\t' + std::to_string(qualOffset_);
      t += '\n';
      out_.numbers.push_back(number_);
    } else {
      out_.skipped.try_emplace(name_, number_);
    }
  }

  Built& out_;
  State state_ = State::out;
  Format format_ = Format::none;
  bool readDone_ = false;
  std::string name_;
  int64_t number_ = 0;
  int64_t seqLen_ = 0;
  int64_t qualLen_ = 0;
  int64_t charLen_ = 0;
  int64_t lineLen_ = 0;
  int64_t seqOffset_ = 0;
  int64_t qualOffset_ = 0;
  std::unordered_set<std::string> names_;
};

// Cuts the content, given in pieces of any size, into lines for the rules.
class Lines {
 public:
  explicit Lines(Rules& rules) : rules_(rules) {}

  bool feed(const char* p, size_t n) {
    size_t at = 0;
    while (at < n) {
      if (start_) {
        // A full line of the record's layout, seen whole: no search for
        // its line end.
        const int64_t w = rules_.width();
        const char first = p[at];
        const bool header = rules_.header(first);
        if (w > 1 && !header && static_cast<int64_t>(n - at) >= w && p[at + w - 1] == '\n') {
          const size_t g = graphic(p + at, static_cast<size_t>(w - 1));
          if (static_cast<int64_t>(g) == w - 1 || (static_cast<int64_t>(g) == w - 2 && p[at + w - 2] == '\r')) {
            offset_ += w;
            if (!rules_.line({first, w, static_cast<int64_t>(g), offset_, true}, {})) return false;
            at += static_cast<size_t>(w);
            continue;
          }
        }
        start_ = false;
        line_ = Line{first, 0, 0, 0, true};
        collect_ = header;
        text_.clear();
      }
      const char* lf = static_cast<const char*>(std::memchr(p + at, '\n', n - at));
      const size_t end = lf != nullptr ? static_cast<size_t>(lf - p) : n;
      line_.bytes += static_cast<int64_t>(end - at);
      if (collect_) {
        text_.append(p + at, end - at);
      } else {
        line_.graphic += static_cast<int64_t>(graphic(p + at, end - at));
      }
      offset_ += static_cast<int64_t>(end - at);
      if (lf == nullptr) break;
      ++line_.bytes;
      ++offset_;
      at = end + 1;
      if (!end_line(true)) return false;
    }
    return true;
  }

  bool finish() {
    if (!start_ && !end_line(false)) return false;
    return rules_.finish();
  }

  int64_t size() const { return offset_; }

 private:
  bool end_line(bool ended) {
    start_ = true;
    if (!ended) ++line_.bytes;  // faidx counts a line end there too
    line_.ended = ended;
    line_.next = offset_;
    return rules_.line(line_, text_);
  }

  Rules& rules_;
  bool start_ = true;
  bool collect_ = false;
  Line line_;
  std::string text_;
  int64_t offset_ = 0;
};

}  // namespace

Builder::~Builder() {
  if (bgzf_ != nullptr) bgzf_close(bgzf_);
}

bool Builder::build(const std::string& path, bool bgzf, Built& out, bool& unreadable) {
  unreadable = true;
  out = Built{};
  Rules rules(out);
  Lines lines(rules);
  std::string chunk(kChunk, '\0');
  int fd = -1;
  if (bgzf) {
    bgzf_ = bgzf_open(path.c_str(), "r");
    if (bgzf_ == nullptr || bgzf_index_build_init(bgzf_) != 0) return false;
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  for (;;) {
    const ssize_t got = bgzf ? bgzf_read(bgzf_, chunk.data(), chunk.size()) : ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && !bgzf && errno == EINTR) continue;
    if (got < 0) {
      if (fd >= 0) ::close(fd);
      return false;
    }
    if (got == 0) break;
    if (!lines.feed(chunk.data(), static_cast<size_t>(got))) {
      if (fd >= 0) ::close(fd);
      unreadable = false;
      return false;
    }
  }
  if (fd >= 0) ::close(fd);
  unreadable = false;
  out.contentSize = lines.size();
  return lines.finish();
}

bool Builder::dump_gzi(const std::string& gziPath) {
  errno = 0;
  if (bgzf_index_dump(bgzf_, gziPath.c_str(), nullptr) == 0) return true;
  if (errno == 0) errno = EIO;
  return false;
}

bool write_text(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      errno = err;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0;
}

}  // namespace scafjoin::fai
