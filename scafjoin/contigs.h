// The contig file, read component by component in the order an AGP names
// them.
//
// As long as the file's records come in that order (as scafsplit writes
// them: the i-th record is the i-th component line's component), the file
// is read in one pass, one record at a time, in any form the suite reads
// (plain, gzip, BGZF, a pipe), and repeated contig names need no index.
// From the first component that is not the next record on, components are
// looked up by name through the faidx index (.fai, and .gzi for BGZF),
// built when missing, older than the file or not describing it, in one pass
// over the file as samtools faidx would build it (fai_build.h): beside it,
// or in a temporary folder when it cannot be written there. The
// index is checked against the file's bytes at each record it is asked for
// (the header line before it, its line ends, its end). A name that several
// records share cannot be looked up (which record would be meant?), nor can
// a plain-gzip file or a pipe be read out of order: all three are refused
// with what works instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "seq/sequence_form.h"

namespace scafjoin {

// A component line of the AGP: the contig it names and its line number.
struct Component {
  std::string_view name;
  int64_t line = 0;
};

class ContigFile {
 public:
  ContigFile();
  ~ContigFile();
  ContigFile(const ContigFile&) = delete;
  ContigFile& operator=(const ContigFile&) = delete;

  // Opens the file and reads its first record, whose form (FASTA or FASTQ)
  // is the file's. `components` are the AGP's component lines in file order
  // (the views must outlive this object); `agpName` names the AGP in
  // faults. False, with `fault` set, when the file cannot be read.
  bool open(const char* path, const char* agpName, std::vector<Component> components, std::string& fault);
  seq::SequenceForm form() const;

  // Makes the contig of component `k` (in AGP order, from 0; each once, in
  // turn) the current one and sets its length, and `inOrder` when it is the
  // file's next record (a record of its own). False with `fault` set
  // ("<agp> line <n>: ..." for a contig that is missing or ambiguous).
  bool find(size_t k, int64_t& length, bool& inOrder, std::string& fault);

  // Bases [begin, end) (from 0) of the current component, and with `quals`
  // its qualities as Phred+33 characters (FASTQ files only). The views stay
  // valid until the next call.
  bool read(int64_t begin, int64_t end, std::string_view& bases, std::string_view* quals, std::string& fault);

  // How the file was read, for the console: "in AGP order", "through the
  // index <path>.fai", ... and any line about building the index.
  std::string how_read() const;
  const std::string& index_note() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace scafjoin
