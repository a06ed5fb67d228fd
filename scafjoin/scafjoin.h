// scafjoin: rebuilds scaffolds from contigs and an AGP file, checks that an
// AGP and its contigs agree, and writes the AGP again with new coordinates
// when the contigs changed length (polished).
#pragma once

#include <cstdint>
#include <string>

#include "contigs.h"
#include "io/output_file.h"
#include "seq/agp.h"
#include "seq/fastx_writer.h"

namespace scafjoin {

struct Settings {
  const char* agpPath = nullptr;
  const char* contigPath = nullptr;
  const char* scaffoldPath = nullptr;  // null with -check
  const char* agpOutPath = nullptr;    // -agp-out
  int32_t width = 60;                  // bases a FASTA line; 0: one line
  int32_t level = io::BgzfOutput::kDefaultLevel;  // BGZF level of .gz outputs
  bool check = false;
  bool quiet = false;                  // -q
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
bool join(const seq::AgpFile& file, const char* agpName, const char* contigName, ContigFile& contigs,
          seq::FastxWriter* writer, bool allowChanged, std::vector<int64_t>& newComponentEnd, JoinCounts& counts,
          std::string& fault);

// The whole run: console lines, outputs, status (0 or 1).
int run(const Settings& settings);

}  // namespace scafjoin
