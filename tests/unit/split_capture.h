// Runs the splitter over records held in memory and returns what it wrote:
// the AGP file, the contig file and the console, for tests to compare; and
// the scaffolds the tests build those records from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "io/output_file.h"
#include "scratch_dir.h"
#include "seq/fastx.h"
#include "splitter.h"

struct SplitOutput {
  std::string agp;
  std::string contigs;
  std::string console;
};

inline scafsplit::SplitSettings split_settings_of(const scafsplit::SplitSettings& settings) { return settings; }

// A contig form alone: contig numbers that restart with the name prefix
// (-unique 0), as the cases given so were written for.
inline scafsplit::SplitSettings split_settings_of(seq::SequenceForm form) {
  scafsplit::SplitSettings settings;
  settings.form = form;
  settings.uniqueNames = false;
  return settings;
}

// Writes the contigs and AGP lines of records[0..n) (upper-casing their
// bases in place, as Splitter::add does) and prints the console lines.
// `how` is a contig form or the whole SplitSettings.
template <typename How>
void split_records(const seq::SeqRecord* records, int32_t n, const How& how, io::OutputFile& contigs, io::OutputFile& agp) {
  scafsplit::Splitter splitter(split_settings_of(how), contigs, agp, nullptr);
  for (int32_t i = 0; i < n; ++i) splitter.add(records[i]);
}

template <typename How>
SplitOutput capture_split(const seq::SeqRecord* records, int32_t n, const How& how) {
  ScratchDir dir;
  io::OutputFile contigs;
  io::OutputFile agp;
  EXPECT_TRUE(contigs.open(dir.file("contigs").c_str()));
  EXPECT_TRUE(agp.open(dir.file("agp").c_str()));
  testing::internal::CaptureStdout();
  split_records(records, n, how, contigs, agp);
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

// One scaffold as the loader would hand it over. Empty `quals` stands for
// an entry loaded from FASTA.
struct Entry {
  Entry(std::string name, std::string bases, std::string quals = "")
      : name(std::move(name)), bases(std::move(bases)), quals(std::move(quals)) {}
  std::string name;
  std::string bases;
  std::string quals;  // Phred + 33 characters
};

// Owns the texts that the records point into.
class Records {
 public:
  explicit Records(const std::vector<Entry>& entries) : entries_(entries) {
    quals_.resize(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
      Entry& e = entries_[i];
      seq::SeqRecord r{};
      r.name = e.name.data();
      r.length = static_cast<int32_t>(e.bases.size());
      r.data = e.bases.data();
      r.fastaFlag = e.quals.empty() ? 1 : 0;
      if (!e.quals.empty()) {
        for (const char c : e.quals) quals_[i].push_back(static_cast<int8_t>(c - 33));
        r.qual = quals_[i].data();
      }
      records_.push_back(r);
    }
  }
  const seq::SeqRecord* data() const { return records_.data(); }
  int32_t size() const { return static_cast<int32_t>(records_.size()); }

 private:
  std::vector<Entry> entries_;
  std::vector<std::vector<int8_t>> quals_;
  std::vector<seq::SeqRecord> records_;
};

inline SplitOutput split(const std::vector<Entry>& entries, const scafsplit::SplitSettings& settings) {
  const Records records(entries);
  return capture_split(records.data(), records.size(), settings);
}

inline SplitOutput split(const std::vector<Entry>& entries, seq::SequenceForm form) {
  return split(entries, split_settings_of(form));
}

inline int pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Scaffolds of runs of bases and of N (gaps, pairs and single N at either
// end), with names from a few prefixes that interleave.
inline std::vector<Entry> random_scaffolds(std::mt19937& rng) {
  static const char* const kPrefixes[] = {"NC_00", "NW_00", "scaffold", "ctg", "NNNNN"};
  static const int kRunLengths[] = {1, 1, 2, 2, 3, 4, 7, 25};
  std::vector<Entry> entries;
  const int count = pick(rng, 1, 30);
  for (int i = 0; i < count; ++i) {
    Entry e{kPrefixes[pick(rng, 0, 4)] + std::to_string(i), "", ""};
    const int pieces = pick(rng, 0, 9);
    bool ofN = pick(rng, 0, 2) == 0;
    for (int p = 0; p < pieces; ++p, ofN = !ofN) {
      const int length = ofN ? kRunLengths[pick(rng, 0, 7)] : pick(rng, 1, 30);
      for (int b = 0; b < length; ++b) e.bases += ofN ? 'N' : "ACGT"[pick(rng, 0, 3)];
    }
    entries.push_back(e);
  }
  return entries;
}
