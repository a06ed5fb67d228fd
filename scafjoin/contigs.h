// The contig file, read component by component in the order an AGP names
// them.
//
// As long as the file's records come in that order (as scafsplit writes
// them: the i-th record is the i-th component line's component), the file
// is read in one pass, one record at a time, in any form the suite reads
// (plain, gzip, BGZF), and repeated contig names need no index. From the
// first component that is not the next record on, components are looked up
// by name through htslib's faidx index (.fai, and .gzi for BGZF), built
// when missing or older than the file: beside it, or in a temporary folder
// when its folder is not writable. A plain-gzip file cannot be read at
// random and is then refused. Through the index, a name that several
// records share stands for the first of them, as in samtools faidx.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace scafjoin {

enum class ContigForm { fasta, fastq };

class ContigFile {
 public:
  ContigFile();
  ~ContigFile();
  ContigFile(const ContigFile&) = delete;
  ContigFile& operator=(const ContigFile&) = delete;

  // Opens the file and tells its form from its first entry. False, with
  // `fault` set, when it cannot be read (the reader's own line is printed).
  bool open(const char* path, std::string& fault);
  ContigForm form() const;

  enum class Found { yes, missing, failed };
  // Makes `name` the current component and sets `length`. `inOrder` tells
  // that it is the file's next record (read in AGP order), which no other
  // component line can name.
  Found find(const std::string& name, int64_t& length, bool& inOrder, std::string& fault);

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
