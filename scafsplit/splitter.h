// scafsplit's splitter: cuts scaffolds at runs of three or more N into
// contigs, names them, and writes each contig (FASTQ or FASTA, through
// seq::FastxWriter) and the AGP lines that describe its scaffold (through
// seq::AgpWriter). It works on records and two open output files, so it can be
// driven without the command line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/output_file.h"
#include "seq/agp.h"
#include "seq/fastx.h"
#include "seq/sequence_form.h"

namespace scafsplit {

// number: contig_%09d from a counter; scaffold: the scaffold's name and the
// contig's place in it (kScaffoldPlace), unique wherever the scaffold names are.
enum class ContigNames { number, scaffold };

// Joins a scaffold's name and a contig's place in it (1, 2, ...): "scf7_ctg2".
// Neither a colon nor a dash before digits, which region syntax
// (name:beg-end) would read, and no dot before digits, which reads as an
// accession's version.
constexpr const char* kScaffoldPlace = "_ctg";

struct SplitSettings {
  seq::SequenceForm form = seq::SequenceForm::fastq;
  bool uniqueNames = true;  // contig numbers never restart (false: they restart with the name prefix)
  // v2_1: a version header, 9-column gap lines, and each scaffold trimmed to
  // the span from its first written contig to its last. v1_1: 8-column gap
  // lines of type fragment.
  seq::AgpVersion agp = seq::AgpVersion::v1_1;
  int level = io::BgzfOutput::kDefaultLevel;  // deflate level of a .gz output
  ContigNames names = ContigNames::number;
  bool keepCase = false;  // write bases in their input case (soft-masking kept)
};

// A final contig shorter than this is not written.
constexpr int32_t kMinFinalContig = 10;

// Splits scaffolds one at a time, in input order, into the two outputs. The
// console lines (one per change of name prefix, and the warning when contig
// names start to repeat) are printed, or appended to `held` when it is set.
class Splitter {
 public:
  Splitter(const SplitSettings& settings, io::OutputFile& contigs, io::OutputFile& agp, std::string* held);
  ~Splitter();
  Splitter(const Splitter&) = delete;
  Splitter& operator=(const Splitter&) = delete;
  // Upper-cases the bases of `rec` in place as it scans them (its `data`
  // must be writable, unless the bases are upper case already or the
  // settings keep the case).
  void add(const seq::SeqRecord& rec);
  // The bases of the contigs written so far.
  int64_t bases_written() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace scafsplit
