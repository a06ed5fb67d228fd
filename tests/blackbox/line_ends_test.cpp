// Black-box tests of line ends in scafsplit's input: a file written with
// CR LF line ends (or a mix) splits exactly as the same file with LF line
// ends, plain or compressed; a CR anywhere else is a byte like any other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/gzip_fixtures.h"
#include "harness.h"

using blackbox::read_file;
using blackbox::run_tool;
using blackbox::TempDir;

namespace {

const std::string kFasta =
    ">s1 first scaffold\nacgtACGTACGTAC\nACGTNNNNNACGTACGTAC\n"
    ">s2\nACGTACGTACGTACGTACGT\nGG\n";
const std::string kFastq =
    "@r1 x\nACGTACGTACNNNNACGTACGTAC\n+\n!\"#$%&'()*+,-./0123456789\n"
    "@r2\nACGTACGTACGTAC\n+r2\nIIIIIII\nJJJJJJJ\n"
    "@r3\nACGTACGTACGT\n+\n30 31 32 33 34 35\n36 37 38 39 40 41\n";
// Numeric qualities whose first blank is the last byte of the 20 that tell
// the encoding (when the lines end in LF alone).
const std::string kNumericLate = "@s\nACGTACGT\n+\n40\n40\n40\n40\n40\n40\n4 0\n";

// Every line feed preceded by a CR.
std::string crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Every other line ending in CR LF.
std::string mixed(const std::string& text) {
  std::string out;
  bool odd = false;
  for (const char c : text) {
    if (c == '\n' && (odd = !odd)) out += '\r';
    out += c;
  }
  return out;
}

struct Split {
  blackbox::RunResult result;
  std::string contigs;
  std::string agp;
};

// One run in its own folder, input named "in" so that the console lines of
// two runs compare byte for byte.
Split split(const std::string& input, const std::vector<std::string>& options) {
  TempDir dir;
  dir.write("in", input);
  std::vector<std::string> args = {"in", "contigs", "out.agp"};
  args.insert(args.end(), options.begin(), options.end());
  Split s;
  s.result = run_tool("scafsplit", args, {dir.path(), ""});
  s.contigs = read_file(dir.file("contigs"));
  s.agp = read_file(dir.file("out.agp"));
  return s;
}

struct LineEndCase {
  const char* what;
  std::string lf;
  std::string variant;
  bool gz;
};

TEST(LineEnds, CrLfSplitsAsLf) {
  const std::vector<LineEndCase> cases = {
      {"FASTA, CR LF", kFasta, crlf(kFasta), false},
      {"FASTA, mixed", kFasta, mixed(kFasta), false},
      {"FASTA, CR LF, gzip", kFasta, crlf(kFasta), true},
      {"FASTQ, CR LF", kFastq, crlf(kFastq), false},
      {"FASTQ, mixed", kFastq, mixed(kFastq), false},
      {"FASTQ, CR LF, gzip", kFastq, crlf(kFastq), true},
      {"FASTQ, mixed, gzip", kFastq, mixed(kFastq), true},
      {"FASTQ, numeric qualities, CR LF", kNumericLate, crlf(kNumericLate), false},
      {"FASTQ, numeric qualities, CR LF, gzip", kNumericLate, crlf(kNumericLate), true},
      {"both kinds, CR LF, no final line end", kFasta + kFastq.substr(0, kFastq.size() - 1),
       crlf(kFasta + kFastq.substr(0, kFastq.size() - 1)), false},
  };
  for (const LineEndCase& c : cases) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-fastq", "0", "-agp", "2"}}) {
      const std::string what = std::string(c.what) + " " + testing::PrintToString(options);
      const Split lf = split(c.lf, options);
      const Split variant = split(c.gz ? gzfix::gzip_member(c.variant) : c.variant, options);
      ASSERT_EQ(lf.result.status, 0) << what;
      EXPECT_EQ(lf.contigs.find('\r'), std::string::npos) << what;
      EXPECT_EQ(variant.result.status, 0) << what;
      EXPECT_EQ(variant.result.out, lf.result.out) << what;
      EXPECT_EQ(variant.contigs, lf.contigs) << what;
      EXPECT_EQ(variant.agp, lf.agp) << what;
    }
  }
}

// A CR that does not stand right before a line feed stays where it is.
TEST(LineEnds, CrInsideALineStays) {
  struct Case {
    const char* what;
    std::string input;
    std::string contigs;
    std::string agp;
  };
  const std::vector<Case> cases = {
      {"in the bases", ">s1\nACGTACGTAC\rACGT\n", "@contig_000000000\nACGTACGTAC\rACGT\n+\nIIIIIIIIIIIIIII\n",
       "s1\t1\t15\t1\tW\tcontig_000000000\t1\t15\t+\n"},
      {"doubled before the line feed", ">s1\nACGTACGTACGT\r\r\n",
       "@contig_000000000\nACGTACGTACGT\r\n+\nIIIIIIIIIIIII\n", "s1\t1\t13\t1\tW\tcontig_000000000\t1\t13\t+\n"},
      {"in the name", ">s\r1\r\nACGTACGTACGT\r\n", "@contig_000000000\nACGTACGTACGT\n+\nIIIIIIIIIIII\n",
       "s\r1\t1\t12\t1\tW\tcontig_000000000\t1\t12\t+\n"},
      {"at the very end", ">s1\nACGTACGTACGT\r", "@contig_000000000\nACGTACGTACGT\r\n+\nIIIIIIIIIIIII\n",
       "s1\t1\t13\t1\tW\tcontig_000000000\t1\t13\t+\n"},
  };
  for (const Case& c : cases) {
    for (const bool gz : {false, true}) {
      const Split s = split(gz ? gzfix::gzip_member(c.input) : c.input, {});
      EXPECT_EQ(s.result.status, 0) << c.what;
      EXPECT_EQ(s.contigs, c.contigs) << c.what << (gz ? " gzip" : "");
      EXPECT_EQ(s.agp, c.agp) << c.what << (gz ? " gzip" : "");
    }
  }
}

}  // namespace
