// The FASTA/FASTQ record writer: lines wrapped at any width whether the
// bases come whole or in pieces, FASTQ qualities from Phred values, from
// characters held until the bases are out, or filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "scratch_dir.h"
#include "seq/fastx_writer.h"

namespace {

using Form = seq::SequenceForm;

// What the writer wrote to a file through `write`.
template <typename Write>
std::string written(Form form, size_t width, Write write) {
  ScratchDir dir;
  io::OutputFile out;
  EXPECT_TRUE(out.open(dir.file("out").c_str()));
  seq::FastxWriter writer(out, form, width);
  write(writer);
  EXPECT_TRUE(out.close());
  return slurp(dir.file("out"));
}

std::string some_bases(size_t n) {
  std::string bases;
  for (size_t i = 0; i < n; ++i) bases += "ACGTNacgt"[(i * 7 + i / 5) % 9];
  return bases;
}

// The FASTA record as it should read: lines of `width` (one line for 0).
std::string fasta_record(const std::string& header, const std::string& bases, size_t width) {
  std::string text = ">" + header + "\n";
  if (width == 0) return text + bases + "\n";
  for (size_t at = 0; at < bases.size(); at += width) text += bases.substr(at, width) + "\n";
  return text;
}

TEST(FastxWriter, FastaLinesAreTheSameWholeOrInPieces) {
  const size_t widths[] = {0, 1, 7, 60, 61};
  const size_t lengths[] = {0, 1, 59, 60, 61, 125, 300001};  // the last spans several output pieces
  const size_t pieces[] = {1, 13, 60, 100000};
  for (const size_t width : widths) {
    for (const size_t n : lengths) {
      const std::string bases = some_bases(n);
      const std::string expected = fasta_record("s1 from here", bases, width);
      SCOPED_TRACE("width " + std::to_string(width) + ", " + std::to_string(n) + " bases");
      EXPECT_EQ(written(Form::fasta, width,
                        [&](seq::FastxWriter& w) { w.record("s1", "from here", bases.data(), n, nullptr); }),
                expected);
      for (const size_t piece : pieces) {
        if (n > 1000 && piece < 60) continue;  // enough small pieces on the short ones
        EXPECT_EQ(written(Form::fasta, width,
                          [&](seq::FastxWriter& w) {
                            w.begin("s1", "from here");
                            for (size_t at = 0; at < n; at += piece) {
                              w.bases(bases.data() + at, std::min(piece, n - at));
                              w.quals(nullptr, std::min(piece, n - at));  // no qualities in FASTA
                            }
                            w.end();
                          }),
                  expected)
            << "pieces of " << piece;
      }
    }
  }
}

TEST(FastxWriter, FastqQualitiesFromValuesCharactersOrFill) {
  const std::string bases = "ACGTACGTAC";
  const std::vector<int8_t> values = {0, 1, 2, 3, 40, 41, 10, 20, 30, 93};
  std::string phred;
  for (const int8_t v : values) phred += static_cast<char>(v + 33);
  const std::string whole = written(Form::fastq, 60, [&](seq::FastxWriter& w) {
    w.record("c1", "", bases.data(), bases.size(), values.data());
    w.record("c2", "", bases.data(), 3, nullptr);
  });
  EXPECT_EQ(whole, "@c1\n" + bases + "\n+\n" + phred + "\n@c2\nACG\n+\nIII\n");
  // In pieces: the qualities come after all the bases, a fill's among them.
  const std::string pieces = written(Form::fastq, 60, [&](seq::FastxWriter& w) {
    w.begin("s");
    w.bases(bases.data(), 4);
    w.quals(phred.data(), 4);
    w.fill('N', '!', 3);
    w.bases(bases.data() + 4, 6);
    w.quals(nullptr, 6);
    w.end();
    w.begin("t");
    w.end();
  });
  EXPECT_EQ(pieces, "@s\nACGTNNNACGTAC\n+\n" + phred.substr(0, 4) + "!!!IIIIII\n@t\n\n+\n\n");
}

TEST(FastxWriter, FillRunsOnInTheFastaLine) {
  EXPECT_EQ(written(Form::fasta, 4,
                    [](seq::FastxWriter& w) {
                      w.begin("g");
                      w.bases("AC", 2);
                      w.fill('N', '!', 5);
                      w.fill('n', '!', 1);
                      w.end();
                    }),
            ">g\nACNN\nNNNn\n");
}

}  // namespace
