#include "seq/fastx_writer.h"

#include <algorithm>
#include <cstring>

namespace seq {

namespace {


// Whole lines of `width` bases, each followed by a line end. With a width
// known at compile time (60, the usual one) each line is a fixed-size copy,
// which the compiler turns into a few vector moves.
template <size_t kWidth>
char* whole_lines(char* w, const char* bases, size_t lines, size_t width) {
  const size_t wide = kWidth != 0 ? kWidth : width;
  for (size_t line = 0; line < lines; ++line) {
    std::memcpy(w, bases, wide);
    w[wide] = '\n';
    w += wide + 1;
    bases += wide;
  }
  return w;
}

}  // namespace

FastxWriter::FastxWriter(io::OutputFile& out, SequenceForm form, size_t width) : out_(out), form_(form), width_(width) {}

void FastxWriter::record(std::string_view name, std::string_view comment, const char* bases, size_t n,
                    const int8_t* quals) {
  begin(name, comment);
  this->bases(bases, n);
  if (form_ == SequenceForm::fasta) {
    end();
    return;
  }
  out_.write("\n+\n", 3);
  write_phred(quals, n);
  out_.write("\n", 1);
}

void FastxWriter::begin(std::string_view name, std::string_view comment) {
  head_.assign(1, form_ == SequenceForm::fastq ? '@' : '>');
  head_ += name;
  if (!comment.empty()) {
    head_ += ' ';
    head_ += comment;
  }
  head_ += '\n';
  out_.write(head_);
  column_ = 0;
  quals_.clear();
}

void FastxWriter::bases(const char* bases, size_t n) {
  if (form_ == SequenceForm::fasta && width_ > 0) {
    wrap(bases, n);
    return;
  }
  out_.write(bases, n);
}

// Bases formatted straight into the output buffer, a piece per reserve.
void FastxWriter::wrap(const char* bases, size_t n) {
  constexpr size_t kChunk = size_t{1} << 18;  // with its line ends, within reserve's 1 MiB
  while (n > 0) {
    const size_t take = std::min(n, kChunk);
    char* const start = out_.reserve(take + take / width_ + 2);
    char* w = start;
    const char* b = bases;
    size_t left = take;
    if (column_ > 0) {
      // The rest of the line the last piece began.
      const size_t part = std::min(width_ - column_, left);
      std::memcpy(w, b, part);
      w += part;
      b += part;
      left -= part;
      column_ += part;
      if (column_ == width_) {
        *w++ = '\n';
        column_ = 0;
      }
    }
    const size_t lines = left / width_;
    w = width_ == 60 ? whole_lines<60>(w, b, lines, width_) : whole_lines<0>(w, b, lines, width_);
    b += lines * width_;
    left -= lines * width_;
    if (left > 0) {
      // A short last piece begins a line; end() or the next piece ends it.
      std::memcpy(w, b, left);
      w += left;
      column_ = left;
    }
    out_.commit(static_cast<size_t>(w - start));
    bases += take;
    n -= take;
  }
}

void FastxWriter::quals(const char* quals, size_t n) {
  if (form_ != SequenceForm::fastq) return;
  if (quals == nullptr) {
    quals_.append(n, kNoQuality);
  } else {
    quals_.append(quals, n);
  }
}

void FastxWriter::fill(char base, char quality, size_t n) {
  constexpr size_t kBlock = size_t{1} << 16;
  if (block_.empty() || block_[0] != base) block_.assign(kBlock, base);
  for (size_t done = 0; done < n;) {
    const size_t take = std::min(n - done, kBlock);
    bases(block_.data(), take);
    done += take;
  }
  if (form_ == SequenceForm::fastq) quals_.append(n, quality);
}

void FastxWriter::end() {
  if (form_ == SequenceForm::fastq) {
    out_.write("\n+\n", 3);
    out_.write(quals_);
    out_.write("\n", 1);
    // A long scaffold's qualities are not kept for the next record.
    quals_.clear();
    quals_.shrink_to_fit();
    return;
  }
  if (width_ == 0 || column_ > 0) out_.write("\n", 1);
  column_ = 0;
}

// Phred values as characters (value + 33), formatted straight into the
// output buffer.
void FastxWriter::write_phred(const int8_t* quals, size_t n) {
  constexpr size_t kChunk = size_t{1} << 16;
  for (size_t done = 0; done < n;) {
    const size_t take = std::min(kChunk, n - done);
    char* const chunk = out_.reserve(take);
    if (quals == nullptr) {
      std::memset(chunk, kNoQuality, take);
    } else {
      for (size_t i = 0; i < take; ++i) chunk[i] = static_cast<char>(quals[done + i] + 33);
    }
    out_.commit(take);
    done += take;
  }
}

}  // namespace seq
