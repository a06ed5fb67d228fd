// Rebuild property of scafsplit: on random scaffold files (FASTA and FASTQ,
// mixed case, N runs of every length, gaps at either end), loading, splitting
// and then replaying the AGP lines (component lines take the contig records in
// file order, gap lines give N runs) gives back every scaffold upper-cased, up
// to the tail that the splitter leaves uncovered by design.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "seq/fastx.h"
#include "scafsplit.h"
#include "scratch_dir.h"
#include "split_capture.h"

namespace {

namespace fs = std::filesystem;
using ContigForm = seq::SequenceForm;

// Writes random scaffolds to a file, loads and splits them, and replays the AGP lines against the
// upper-cased source. Each round passes from random_scaffold through fasta_text or fastq_text to
// decodeFastq, fastaUC and split_records, and the two output files then go to check_rebuild. That
// function keeps its own model of the contig numbering and walks the AGP lines and contig records
// in step, so names, headers, bases and qualities are all checked in file order. The model relies
// on unique scaffold names and on outputs that follow the input order.
std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// ---------------------------------------------------------------------------
// Random scaffolds

struct Scaffold {
  std::string name;
  std::string bases;  // as written to the file, mixed case
  std::string quals;  // Phred + 33; empty for FASTA
};

// Makes one run of N or of bases. Half of the N lengths are 1 or 2 and must stay inside a contig;
// the others are gaps.
std::string random_run(std::mt19937& rng, bool ofN) {
  static const int kRunLengths[] = {1, 1, 1, 2, 2, 2, 3, 3, 4, 5, 9, 40};
  // About one base run in 61 has 60000 to 70000 bases; the rest have 1 to 40, which also gives
  // final contigs on both sides of the minimum length.
  const int length = ofN ? kRunLengths[pick(rng, 0, 11)] : (pick(rng, 0, 60) == 0 ? pick(rng, 60000, 70000) : pick(rng, 1, 40));
  std::string run;
  // The comparison serves as an index: one N in four is written in lower case.
  for (int i = 0; i < length; ++i) run += ofN ? "Nn"[pick(rng, 0, 3) == 0] : "ACGTacgt"[pick(rng, 0, 7)];
  return run;
}

Scaffold random_scaffold(std::mt19937& rng, int index, bool withQuals) {
  // Shared first five characters keep the contig numbering running on; the
  // index keeps every object name unique.
  static const char* const kNames[] = {"scaffold", "scaffold", "ctg", "ab", "NNNNN", "Contig_x"};
  Scaffold s;
  s.name = kNames[pick(rng, 0, 5)] + std::to_string(index);
  // May be 0, which leaves a scaffold with a name and no bases.
  const int pieces = pick(rng, 0, 14);
  bool ofN = pick(rng, 0, 2) == 0;
  for (int i = 0; i < pieces; ++i, ofN = !ofN) s.bases += random_run(rng, ofN);
  if (withQuals) {
    for (size_t i = 0; i < s.bases.size(); ++i) {
      // Covers the printable characters from "!" to "~", so "@" and "+" can turn up within a
      // quality line.
      char q = static_cast<char>(pick(rng, '!', '~'));
      if (i == 0 && q == '@') q = 'A';  // a quality line may not begin with "@"
      s.quals += q;
    }
  }
  return s;
}

// Wraps each scaffold at a width of its own. At width 7 many N runs are broken across lines and
// have to be joined by the loader. An empty scaffold gets a header and no sequence line.
std::string fasta_text(const std::vector<Scaffold>& scaffolds, std::mt19937& rng) {
  static const int kWidths[] = {7, 60, 80, 1000};
  std::string text;
  for (const Scaffold& s : scaffolds) {
    text += ">" + s.name + "\n";
    const size_t width = static_cast<size_t>(kWidths[pick(rng, 0, 3)]);
    for (size_t at = 0; at < s.bases.size(); at += width) text += s.bases.substr(at, width) + "\n";
  }
  return text;
}

// Four lines per record. An empty scaffold still gets its empty sequence and quality lines, which
// keeps the count of four.
std::string fastq_text(const std::vector<Scaffold>& scaffolds) {
  std::string text;
  for (const Scaffold& s : scaffolds) text += "@" + s.name + "\n" + s.bases + "\n+\n" + s.quals + "\n";
  return text;
}

// ---------------------------------------------------------------------------
// Reading the outputs back

struct Contig {
  std::string header;  // without the marker
  std::string bases;
  // Stays empty when the contigs are read from FASTA.
  std::string quals;
};

std::vector<Contig> read_fastq_contigs(const std::string& text) {
  std::vector<Contig> contigs;
  std::vector<std::string> lines = split_on(text, '\n');
  EXPECT_EQ(lines.back(), "");
  lines.pop_back();
  EXPECT_EQ(lines.size() % 4, 0u);
  // Stops in front of an incomplete last record, which the check on the line count has already
  // reported.
  for (size_t i = 0; i + 3 < lines.size(); i += 4) {
    EXPECT_EQ(lines[i][0], '@');
    EXPECT_EQ(lines[i + 2], "+");
    contigs.push_back({lines[i].substr(1), lines[i + 1], lines[i + 3]});
  }
  return contigs;
}

std::vector<Contig> read_fasta_contigs(const std::string& text) {
  std::vector<Contig> contigs;
  std::vector<std::string> lines = split_on(text, '\n');
  EXPECT_EQ(lines.back(), "");
  lines.pop_back();
  // Set by a line under 60 bases and cleared by the next header, so any further sequence line in
  // the same record is an error.
  bool lastWasShort = false;
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == '>') {
      contigs.push_back({line.substr(1), "", ""});
      lastWasShort = false;
      continue;
    }
    EXPECT_FALSE(contigs.empty());
    if (contigs.empty()) break;
    // Lines of 60 bases; only a record's last line may be shorter.
    EXPECT_FALSE(lastWasShort) << "a short line inside " << contigs.back().header;
    EXPECT_GE(line.size(), 1u);
    EXPECT_LE(line.size(), 60u);
    lastWasShort = line.size() < 60;
    contigs.back().bases += line;
  }
  return contigs;
}

// One AGP line cut at its tabs, with the fields counted from 0.
struct AgpLine {
  std::vector<std::string> field;
  bool component() const { return field.size() > 4 && field[4] == "W"; }
  // Throws when the field is not a number, which fails the test.
  int number(size_t i) const { return std::stoi(field[i]); }
};

std::vector<AgpLine> read_agp(const std::string& text) {
  std::vector<AgpLine> lines;
  std::vector<std::string> raw = split_on(text, '\n');
  EXPECT_EQ(raw.back(), "");
  raw.pop_back();
  for (const std::string& line : raw) lines.push_back({split_on(line, '\t')});
  return lines;
}

// Pads to nine digits, so counter 7 gives contig_000000007.
std::string contig_name(int counter) {
  char name[32];
  std::snprintf(name, sizeof name, "contig_%09d", counter);
  return name;
}

// True for exactly two closing N: ACNN and NN qualify, while ACN has one and ACNNN ends in a gap.
// The splitter leaves the second N of such a pair uncovered.
bool ends_in_exact_pair(const std::string& s) {
  const size_t n = s.size();
  return n >= 2 && s[n - 1] == 'N' && s[n - 2] == 'N' && (n < 3 || s[n - 3] != 'N');
}

// Replays the AGP lines over the contig records and checks each scaffold.
void check_rebuild(const std::vector<Scaffold>& scaffolds, ContigForm form, const std::string& agpText,
                   const std::string& contigText) {
  const std::vector<AgpLine> agp = read_agp(agpText);
  const std::vector<Contig> contigs =
      form == ContigForm::fastq ? read_fastq_contigs(contigText) : read_fasta_contigs(contigText);
  // Both positions run on across the scaffolds and are compared with the totals at the end, so an
  // extra line or record cannot go unnoticed.
  size_t li = 0;
  size_t ci = 0;
  int counter = 0;
  // The prefix in force before the first scaffold, so a first name that begins with NNNNN is no
  // change.
  std::string prefix = "NNNNN";
  // Not reset per scaffold: the header of a final contig in a scaffold without gaps shows the end
  // of the last gap in an earlier one.
  int lastGapEnd = 0;

  for (size_t si = 0; si < scaffolds.size(); ++si) {
    const Scaffold& s = scaffolds[si];
    SCOPED_TRACE("scaffold " + s.name + " " + s.bases);
    const std::string u = upper(s.bases);
    const int length = static_cast<int>(u.size());
    if (s.name.substr(0, 5) != prefix) {
      prefix = s.name.substr(0, 5);
      counter = 0;
    }
    std::string rebuilt;
    int lastPart = 0;
    bool lastWasComponent = false;
    // Takes the lines that carry this scaffold's name. A scaffold without lines leaves li where it
    // is and goes straight to the check of its tail.
    for (; li < agp.size() && agp[li].field[0] == s.name; ++li) {
      const AgpLine& line = agp[li];
      const int begin = line.number(1);
      const int end = line.number(2);
      const int part = line.number(3);
      // Each line has to start right behind the previous one, which rules out holes and overlaps.
      ASSERT_EQ(begin, static_cast<int>(rebuilt.size()) + 1);
      ASSERT_GE(end, begin);
      ASSERT_LE(end, length);
      const std::string piece = u.substr(static_cast<size_t>(begin - 1), static_cast<size_t>(end - begin + 1));
      if (line.component()) {
        ASSERT_EQ(line.field.size(), 9u);
        EXPECT_EQ(part, lastPart + 1);
        // Contigs and gaps alternate, and a leading gap is part 2, so contigs always have odd part
        // numbers.
        EXPECT_EQ(part % 2, 1);
        EXPECT_EQ(line.field[5], contig_name(counter++));
        EXPECT_EQ(line.field[6], "1");
        EXPECT_EQ(line.number(7), end - begin + 1);
        EXPECT_EQ(line.field[8], "+");
        EXPECT_EQ(piece.find("NNN"), std::string::npos);
        ASSERT_LT(ci, contigs.size());
        const Contig& contig = contigs[ci++];
        // Final means the last line of the scaffold. A contig with a closing gap behind it is not
        // final and gets the short header.
        const bool final = li + 1 == agp.size() || agp[li + 1].field[0] != s.name;
        const bool endsInPair = final && ends_in_exact_pair(u);
        if (form == ContigForm::fastq) {
          // FASTQ headers hold the name alone, even for the final contig.
          EXPECT_EQ(contig.header, line.field[5]);
          // Input without qualities gets kNoQuality for each base; otherwise the slice at the
          // contig's own position must come through unchanged.
          EXPECT_EQ(contig.quals, s.quals.empty() ? std::string(piece.size(), seq::kNoQuality)
                                                  : s.quals.substr(static_cast<size_t>(begin - 1), piece.size()));
        } else if (final) {
          // Fields behind the name: scaffold name, its index in the file, 0-based end of the last
          // gap, contig length, 0-based start, and 1 when the scaffold closes with exactly two N.
          EXPECT_EQ(contig.header, line.field[5] + " " + s.name + " " + std::to_string(si) + " " +
                                       std::to_string(lastGapEnd) + " " + std::to_string(piece.size()) + " " +
                                       std::to_string(begin - 1) + " " + (endsInPair ? "1" : "0"));
        } else {
          EXPECT_EQ(contig.header, line.field[5]);
        }
        EXPECT_EQ(contig.bases, piece);
        lastWasComponent = true;
      } else {
        ASSERT_EQ(line.field.size(), 8u);
        EXPECT_EQ(line.field[4], "N");
        // A gap at position 0 still counts its empty contig as part number 1.
        EXPECT_EQ(part, begin == 1 ? 2 : lastPart + 1);
        // The empty contig in front of a leading gap uses up a number, so the first written contig
        // of a new prefix is then 1.
        if (begin == 1) ++counter;
        EXPECT_EQ(line.number(5), end - begin + 1);
        EXPECT_GE(end - begin + 1, 3);
        EXPECT_EQ(line.field[6], "fragment");
        EXPECT_EQ(line.field[7], "yes");
        EXPECT_EQ(piece, std::string(piece.size(), 'N'));
        // Each gap is a whole run of N.
        EXPECT_TRUE(begin == 1 || u[static_cast<size_t>(begin - 2)] != 'N');
        // end counts from 1, so as an index it is the base right behind the gap.
        EXPECT_TRUE(end == length || u[static_cast<size_t>(end)] != 'N');
        // Turns the 1-based end into the 0-based index of the last N, the form used in the final
        // contig's header.
        lastGapEnd = end - 1;
        lastWasComponent = false;
      }
      rebuilt += piece;
      lastPart = part;
    }
    ASSERT_EQ(rebuilt, u.substr(0, rebuilt.size()));

    // What no line covers: the second N of a closing pair, or a final
    // contig shorter than 10 bases.
    const std::string tail = u.substr(rebuilt.size());
    EXPECT_EQ(tail.find("NNN"), std::string::npos) << "uncovered gap";
    if (lastWasComponent) {
      // For ACGTACGTACNN the contig covers 11 positions and the tail is the second N.
      EXPECT_EQ(tail, ends_in_exact_pair(u) ? "N" : "");
    } else {
      // The second N of a pair does not count towards the length. ACGTACGTNN leaves a tail of 10,
      // counted as 9, which is below the minimum and rightly not written.
      const size_t contigLength = tail.size() - (ends_in_exact_pair(tail) ? 1 : 0);
      EXPECT_LT(contigLength, static_cast<size_t>(scafsplit::kMinFinalContig)) << "final contig not written";
    }
  }
  EXPECT_EQ(li, agp.size()) << "AGP lines left over";
  EXPECT_EQ(ci, contigs.size()) << "contig records left over";
}

// ---------------------------------------------------------------------------

enum class InputKind { fasta, fastq };

// Runs each pairing of input and output format.
class Rebuild : public testing::TestWithParam<std::tuple<InputKind, ContigForm>> {};

TEST_P(Rebuild, AgpAndContigsGiveBackEveryScaffold) {
  const auto [kind, form] = GetParam();
  // Both parameters go into the seed, so the pairings do not simply repeat one sequence.
  std::mt19937 rng(20240611u + static_cast<unsigned>(kind) * 7u + static_cast<unsigned>(form));
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Scaffold> scaffolds;
    const int count = pick(rng, 1, 25);
    for (int i = 0; i < count; ++i) scaffolds.push_back(random_scaffold(rng, i, kind == InputKind::fastq));

    ScratchDir dir;
    const std::string input = dir.file("scaffolds");
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before decodeFastq opens the file.
    std::ofstream(input, std::ios::binary)
        << (kind == InputKind::fastq ? fastq_text(scaffolds) : fasta_text(scaffolds, rng));

    int32_t n = 0;
    int64_t totalBases = 0;
    // Keeps what loading and splitting print out of the test log; the captured text is dropped.
    testing::internal::CaptureStdout();
    seq::SeqRecord* records = seq::decodeFastq(input.c_str(), &n, &totalBases, 23);
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(n, count);
    // The splitter takes upper-case bases, so this has to come before split_records. check_rebuild
    // upper-cases its own copy to match.
    seq::fastaUC(records, n);
    io::OutputFile contigs;
    io::OutputFile agp;
    ASSERT_TRUE(contigs.open(dir.file("contigs").c_str()));
    ASSERT_TRUE(agp.open(dir.file("agp").c_str()));
    split_records(records, n, form, contigs, agp);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    // The files must be closed before slurp reads them, or buffered output could be missing.
    ASSERT_TRUE(contigs.close());
    ASSERT_TRUE(agp.close());
    seq::releaseFastq(records);

    check_rebuild(scaffolds, form, slurp(dir.file("agp")), slurp(dir.file("contigs")));
    // A failed ASSERT returns only from check_rebuild, so further rounds are stopped here.
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, Rebuild,
                         testing::Combine(testing::Values(InputKind::fasta, InputKind::fastq),
                                          testing::Values(ContigForm::fasta, ContigForm::fastq)),
                         [](const auto& info) {
                           // Gives names such as FastaInFastqOut. googletest needs them unique and
                           // made of letters, digits and underscores.
                           return std::string(std::get<0>(info.param) == InputKind::fasta ? "FastaIn" : "FastqIn") +
                                  (std::get<1>(info.param) == ContigForm::fasta ? "FastaOut" : "FastqOut");
                         });

}  // namespace
