// scafjoin: rebuilds scaffolds from contigs and an AGP file, checks that an
// AGP and its contigs agree, and writes the AGP again with new coordinates
// when the contigs changed length (polished).
#pragma once

#include <cstdint>
#include <string>

#include "agp.h"
#include "contigs.h"
#include "io/output_file.h"

namespace scafjoin {

struct Settings {
  const char* agpPath = nullptr;
  const char* contigPath = nullptr;
  const char* scaffoldPath = nullptr;  // null with -check
  const char* agpOutPath = nullptr;    // -agp-out
  int32_t width = 60;                  // bases a FASTA line; 0: one line
  int32_t level = BgzfOutput::kDefaultLevel;  // BGZF level of .gz outputs
  bool check = false;
  bool quiet = false;                  // -q
};

// Writes one scaffold after another: FASTA wrapped at a width, or FASTQ
// (bases on one line, qualities held until the bases are out).
class ScaffoldWriter {
 public:
  ScaffoldWriter(OutputFile& out, ContigForm form, int32_t width);
  ContigForm form() const { return form_; }
  void begin(const std::string& name);
  void bases(const char* bases, size_t n);
  // The qualities of the last n bases (FASTQ only); null for contigs without
  // qualities (each base then gets Phred 40, as scafsplit gives them).
  void quals(const char* quals, size_t n);
  // n N's (qualities "!").
  void gap(int64_t n);
  void end();

 private:
  void wrapped(const char* bases, size_t n);

  OutputFile& out_;
  ContigForm form_;
  size_t width_;
  size_t column_ = 0;
  std::string quals_;
};

// What a join found, for the console.
struct JoinCounts {
  int64_t objects = 0;
  int64_t bases = 0;
  int64_t changed = 0;  // components whose length changed
};

// Joins (or with `writer` null, only checks) the objects of `file` from
// `contigs`. `newComponentEnd` gets, per line, the new component_end of a
// component whose length changed (0 otherwise); `allowChanged` is set when
// such a component may take its new length (-agp-out). False with `fault`
// set ("<agp> line <n>: ...") on the first fault.
bool join(const agp::File& file, const char* agpName, const char* contigName, ContigFile& contigs,
          ScaffoldWriter* writer, bool allowChanged, std::vector<int64_t>& newComponentEnd, JoinCounts& counts,
          std::string& fault);

// The whole run: console lines, outputs, status (0 or 1).
int run(const Settings& settings);

}  // namespace scafjoin
