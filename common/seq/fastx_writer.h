// Writes FASTA or FASTQ records: FASTA bases wrapped at any width (or on one
// line), FASTQ bases on one line followed by their qualities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/output_file.h"
#include "seq/sequence_form.h"

namespace seq {

class FastxWriter {
 public:
  // `width`: bases a FASTA line; 0 puts each record's bases on one line.
  FastxWriter(io::OutputFile& out, SequenceForm form, size_t width);
  SequenceForm form() const { return form_; }

  // A whole record at once, written straight into the output: the header
  // (the name, then a blank and `comment` unless it is empty), the bases,
  // and in FASTQ their qualities, Phred values each written plus 33 (with
  // `quals` null every base gets kNoQuality).
  void record(std::string_view name, std::string_view comment, const char* bases, size_t n, const int8_t* quals);

  // A record in pieces: begin, then bases with their qualities in any number
  // of pieces (a FASTA line runs on from one piece to the next; FASTQ
  // qualities are held until the bases line is done), then end.
  void begin(std::string_view name, std::string_view comment = {});
  void bases(const char* bases, size_t n);
  // The qualities of the last n bases as Phred+33 characters; null: each
  // gets kNoQuality. FASTA records ignore them.
  void quals(const char* quals, size_t n);
  // n copies of `base`, each of quality character `quality` in FASTQ.
  void fill(char base, char quality, size_t n);
  void end();

 private:
  void wrap(const char* bases, size_t n);
  void write_phred(const int8_t* quals, size_t n);

  io::OutputFile& out_;
  SequenceForm form_;
  size_t width_;
  size_t column_ = 0;  // bases on the current FASTA line
  std::string head_;   // the header line being written
  std::string quals_;  // FASTQ qualities held until end()
  std::string block_;  // copies of one base, for fill()
};

}  // namespace seq
