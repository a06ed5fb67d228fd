// Runs the splitter over records held in memory and returns what it wrote:
// the AGP file, the contig file and the console, for tests to compare.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "scafsplit.h"
#include "scratch_dir.h"

struct SplitOutput {
  std::string agp;
  std::string contigs;
  std::string console;
};

// `how` is a ContigForm or a SplitSettings, as split_entries takes either.
template <typename How>
SplitOutput capture_split(const SeqRecord* records, int32_t n, const How& how) {
  ScratchDir dir;
  OutputFile contigs;
  OutputFile agp;
  EXPECT_TRUE(contigs.open(dir.file("contigs").c_str()));
  EXPECT_TRUE(agp.open(dir.file("agp").c_str()));
  testing::internal::CaptureStdout();
  scafsplit::split_entries(records, n, how, contigs, agp);
  std::fflush(stdout);
  SplitOutput out;
  out.console = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contigs.close());
  EXPECT_TRUE(agp.close());
  out.agp = slurp(dir.file("agp"));
  out.contigs = slurp(dir.file("contigs"));
  return out;
}

inline std::vector<std::string> split_on(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + 1) parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}
