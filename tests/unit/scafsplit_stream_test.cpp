// scafsplit's streaming run (split_file: one scaffold at a time) against a
// whole-file load split in one go: the same console, contig file and AGP file
// on the loader's fixtures and on random files with dropped entries, numeric
// qualities and interleaved name prefixes, in every output form.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "seq/fastx.h"
#include "scafsplit.h"
#include "scratch_dir.h"
#include "split_capture.h"

namespace {

using AgpLayout = seq::AgpVersion;
using ContigForm = seq::SequenceForm;
using scafsplit::SplitSettings;

// What one run leaves behind. Both file texts stay empty when the load fails, which lets failed
// runs be compared like the others.
struct Run {
  std::string console;
  std::string contigs;
  std::string agp;
};

// The reference side: decodes every record at once, then hands the array to split_records in a
// single call.
Run whole_load(const std::string& input, const SplitSettings& settings) {
  ScratchDir dir;
  Run run;
  // Capturing starts before the load, so messages printed while reading are compared as well as
  // those of the split.
  testing::internal::CaptureStdout();
  int32_t n = 0;
  int64_t bases = 0;
  seq::SeqRecord* records = seq::decodeFastq(input.c_str(), &n, &bases, 23);
  // A null result means that no output file is opened, and only the console text is left to
  // compare.
  if (records != nullptr) {
    seq::fastaUC(records, n);
    io::OutputFile contigs;
    io::OutputFile agp;
    EXPECT_TRUE(contigs.open(dir.file("contigs").c_str()));
    EXPECT_TRUE(agp.open(dir.file("agp").c_str()));
    split_records(records, n, settings, contigs, agp);
    // Both files are closed before they are read back, so that nothing is still held in a writer's
    // buffer.
    EXPECT_TRUE(contigs.close());
    EXPECT_TRUE(agp.close());
    seq::releaseFastq(records);
    run.contigs = slurp(dir.file("contigs"));
    run.agp = slurp(dir.file("agp"));
  }
  // Pushes out what stdio still holds before the captured text is fetched.
  std::fflush(stdout);
  run.console = testing::internal::GetCapturedStdout();
  return run;
}

// The side under test; chunk sets the size of the read requests.
Run streamed(const std::string& input, const SplitSettings& settings, size_t chunk) {
  ScratchDir dir;
  Run run;
  testing::internal::CaptureStdout();
  const scafsplit::StreamResult result =
      scafsplit::split_file(input.c_str(), dir.file("contigs").c_str(), dir.file("agp").c_str(), settings, chunk);
  std::fflush(stdout);
  run.console = testing::internal::GetCapturedStdout();
  if (result == scafsplit::StreamResult::done) {
    run.contigs = slurp(dir.file("contigs"));
    run.agp = slurp(dir.file("agp"));
  } else {
    // Failing to load is the one other outcome accepted here; any further result value fails the
    // test.
    EXPECT_EQ(result, scafsplit::StreamResult::loadFailed);
    // A failed load leaves no output file.
    EXPECT_FALSE(std::ifstream(dir.file("contigs")).good());
    EXPECT_FALSE(std::ifstream(dir.file("agp")).good());
  }
  return run;
}

// Each sequence form is run twice, with the flag off under v1_1 and with it on under v2_1. The
// flag and the layout are not varied separately.
const std::vector<SplitSettings> kSettings = {
    {ContigForm::fastq, false, AgpLayout::v1_1},
    {ContigForm::fasta, false, AgpLayout::v1_1},
    {ContigForm::fasta, true, AgpLayout::v2_1},
    {ContigForm::fastq, true, AgpLayout::v2_1},
};

// The reference is computed once per setting and compared with two streamed runs. Requests of 3
// bytes make headers, lines and records straddle reads: a line of 11 bases and its newline needs
// at least four of them.
void expect_same(const std::string& input) {
  for (const SplitSettings& settings : kSettings) {
    const Run w = whole_load(input, settings);
    for (const size_t chunk : {size_t{3}, seq::FastRecordReader::kReadChunk}) {
      SCOPED_TRACE("read requests of " + std::to_string(chunk));
      const Run s = streamed(input, settings, chunk);
      EXPECT_EQ(s.console, w.console);
      EXPECT_EQ(s.contigs, w.contigs);
      EXPECT_EQ(s.agp, w.agp);
    }
  }
}

TEST(Streaming, MatchesTheWholeFileLoadOnFixtures) {
  for (const char* fixture : {"/scafsplit/worked.fa", "/scafsplit/worked.fq", "/fast/short_reads.fq"}) {
    SCOPED_TRACE(fixture);
    expect_same(std::string(FIXTURE_DIR) + fixture);
  }
}

// Covers a path that does not exist, a file of no bytes, bases without a header line, and a single
// record whose 20 bases have only 2 qualities.
TEST(Streaming, MatchesTheWholeFileLoadOnFailures) {
  ScratchDir dir;
  // The temporary stream creates the file and closes it at the end of the statement, so it is
  // complete on disk before it is read.
  std::ofstream(dir.file("empty"));
  std::ofstream(dir.file("headless")) << "ACGT\nNNNN\n";
  std::ofstream(dir.file("dropped")) << "@r\nACGTNNNNACGTACGTACGT\n+\nII\n";
  for (const char* name : {"missing", "empty", "headless", "dropped"}) {
    SCOPED_TRACE(name);
    expect_same(dir.file(name));
  }
}

TEST(Streaming, MatchesTheWholeFileLoadOnRandomFiles) {
  // A fixed seed repeats the same files on every run with the same standard library.
  std::mt19937 rng(4242u);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // The numbering depends on the first five characters. NC_00 and NW_00 fill them, so the entry
  // number behind them changes nothing, while scaf1 and scaf2 differ. NNNNNx begins like the
  // starting prefix.
  static const char* const kPrefixes[] = {"NC_00", "NW_00", "scaf", "ctg", "NNNNNx"};
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string text;
    const int entries = pick(1, 15);
    for (int k = 0; k < entries; ++k) {
      std::string bases;
      const int pieces = pick(0, 8);
      for (int p = 0; p < pieces; ++p) {
        // The coin is tossed anew for each piece, so a kind may follow itself; two N pieces of 6
        // can join into a gap of 12.
        const bool ofN = p % 2 == (pick(0, 1) == 0 ? 0 : 1);
        // Short N runs fall on both sides of the three-N cut, and base runs on both sides of the
        // 10-base minimum for a final contig.
        const int n = ofN ? pick(1, 6) : pick(1, 40);
        for (int i = 0; i < n; ++i) bases += ofN ? "Nn"[pick(0, 1)] : "ACGTacgt"[pick(0, 7)];
      }
      const std::string header = kPrefixes[pick(0, 4)] + std::to_string(k) + (pick(0, 1) ? " desc" : "");
      const int n = static_cast<int>(bases.size());
      switch (pick(0, 3)) {
        case 0:
          // An entry without bases becomes a header line alone.
          text += ">" + header + "\n";
          for (int at = 0; at < n; at += 11) text += bases.substr(static_cast<size_t>(at), 11) + "\n";
          break;
        case 1: {
          std::string q;
          for (int i = 0; i < n; ++i) q += static_cast<char>(pick('!', 'J'));
          text += "@" + header + "\n" + bases + "\n+\n" + q + "\n";
          break;
        }
        case 2: {
          std::string q;
          // Numeric qualities: one decimal number per base, each followed by a space.
          for (int i = 0; i < n; ++i) q += std::to_string(pick(0, 60)) + " ";
          text += "@" + header + "\n" + bases + "\n+\n" + q + "\n";
          break;
        }
        default:  // one quality short: dropped with a warning
          // With no bases there is nothing to leave out, so one quality is written instead and the
          // lengths still differ.
          text += "@" + header + "\n" + bases + "\n+\n" + std::string(static_cast<size_t>(n > 0 ? n - 1 : 1), 'I') +
                  "\n";
          break;
      }
    }
    ScratchDir dir;
    std::ofstream(dir.file("in"), std::ios::binary) << text;
    expect_same(dir.file("in"));
    // Stops at the first bad round, whose number is in the trace.
    if (HasFailure()) return;
  }
}

}  // namespace
