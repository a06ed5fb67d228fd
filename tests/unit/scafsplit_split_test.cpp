// scafsplit splitting stage on records built in memory: AGP lines, contig
// records in both forms, contig numbering, and the command-line helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scafsplit.h"
#include "scratch_dir.h"
#include "split_capture.h"

namespace {

namespace fs = std::filesystem;
using ContigForm = seq::SequenceForm;

// A count of zero or less gives an empty string.
std::string repeat(const std::string& unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

// One row of the split table: the scaffolds that go in, and the exact text expected back from each
// of the three outputs.
struct SplitCase {
  // Printed with a failed comparison, since the parameter's index alone does not say which rule
  // broke.
  const char* title;
  // Each entry is a name, its bases and its qualities. An empty third string stands for a record
  // without qualities, which is still allowed when the contigs are written as FASTQ.
  std::vector<Entry> entries;
  ContigForm form;
  // Tab-separated AGP lines with 1-based inclusive positions. In the first case 15 bases, three N
  // and 10 bases give the spans 1-15, 16-18 and 19-28. The fourth column numbers the parts within
  // a scaffold, and a gap counts as a part like a contig does.
  std::string agp;
  // In FASTA form only the last contig of a scaffold has more than its name in the header:
  // scaffold name, entry index from 0, 0-based end of the last gap, contig length, 0-based start
  // and one more number. For s1 the gap fills indexes 15 to 17, so the header reads 17 10 18.
  // FASTQ headers hold the contig name alone.
  std::string contigs;
  // A line appears each time the first five characters of the name differ from those of the entry
  // before: old prefix, new prefix, 0. The comparison starts from NNNNN, so a first name that
  // begins that way prints nothing. The repeat warning comes only once a number is really used
  // again; x, y and z change prefix twice without it, as only z writes a contig.
  std::string console;
};

// The lengths are chosen around the 60-base line: 4 x 15 = 60 fills one line, 8 x 15 = 120 fills
// two, and 7 x 8 + 5 = 61 leaves a single base for a second line. These strings have to stay above
// the table, because objects at namespace scope are initialised in the order of their definitions
// and the table copies their text.
const std::string kA60 = repeat("ACGT", 15);
const std::string kC120 = repeat("CCGGTTAA", 15);
const std::string kG61 = repeat("GATTACA", 8) + "GATTA";

// The rules the rows pin down: one or two N stay inside a contig and three or more cut it. A
// contig in front of a gap is written at any length from one base up, while the one that ends a
// scaffold needs at least 10 bases and otherwise uses up no number. A gap at position 0 still
// consumes a contig number and a part number, so gap0_a starts at part 2 and its contig is number
// 1. The last gap end is not reset between scaffolds: g2 has no gap, yet shows the 9 left by g1.
const std::vector<SplitCase> kSplitCases = {
    {"single N and a pair stay inside, three N cut",
     {{"s1", "ACGTNACGTNNACGTNNNACGTACGTAC", ""}},
     ContigForm::fasta,
     "s1\t1\t15\t1\tW\tcontig_000000000\t1\t15\t+\n"
     "s1\t16\t18\t2\tN\t3\tfragment\tyes\n"
     "s1\t19\t28\t3\tW\tcontig_000000001\t1\t10\t+\n",
     ">contig_000000000\nACGTNACGTNNACGT\n"
     ">contig_000000001 s1 0 17 10 18 0\nACGTACGTAC\n",
     "NNNNN s1 0\n"},
    {"a leading pair belongs to the first contig",
     {{"p1", "NNACGTACGTAC", ""}},
     ContigForm::fasta,
     "p1\t1\t12\t1\tW\tcontig_000000000\t1\t12\t+\n",
     ">contig_000000000 p1 0 0 12 0 0\nNNACGTACGTAC\n",
     "NNNNN p1 0\n"},
    {"a one-base contig in front of a gap is written",
     {{"o1", "ANNNACGTACGTACGT", ""}},
     ContigForm::fasta,
     "o1\t1\t1\t1\tW\tcontig_000000000\t1\t1\t+\n"
     "o1\t2\t4\t2\tN\t3\tfragment\tyes\n"
     "o1\t5\t16\t3\tW\tcontig_000000001\t1\t12\t+\n",
     ">contig_000000000\nA\n>contig_000000001 o1 0 3 12 4 0\nACGTACGTACGT\n",
     "NNNNN o1 0\n"},
    {"a scaffold ending with a gap has no final contig",
     {{"e1", "ACGTACGTACNNNN", ""}},
     ContigForm::fasta,
     "e1\t1\t10\t1\tW\tcontig_000000000\t1\t10\t+\n"
     "e1\t11\t14\t2\tN\t4\tfragment\tyes\n",
     ">contig_000000000\nACGTACGTAC\n",
     "NNNNN e1 0\n"},
    {"a final contig of 9 bases is dropped without a number, one of 10 is written",
     {{"scaf_9", "ACGTNNNACGTACGTA", ""}, {"scaf_10", "ACGTNNNACGTACGTAC", ""}},
     ContigForm::fasta,
     "scaf_9\t1\t4\t1\tW\tcontig_000000000\t1\t4\t+\n"
     "scaf_9\t5\t7\t2\tN\t3\tfragment\tyes\n"
     "scaf_10\t1\t4\t1\tW\tcontig_000000001\t1\t4\t+\n"
     "scaf_10\t5\t7\t2\tN\t3\tfragment\tyes\n"
     "scaf_10\t8\t17\t3\tW\tcontig_000000002\t1\t10\t+\n",
     ">contig_000000000\nACGT\n>contig_000000001\nACGT\n"
     ">contig_000000002 scaf_10 1 6 10 7 0\nACGTACGTAC\n",
     "NNNNN scaf_ 0\n"},
    {"a closing pair keeps its first N and leaves the last base uncovered",
     {{"tp", "ACGTACGTACGTACGTACNN", ""}},
     ContigForm::fasta,
     "tp\t1\t19\t1\tW\tcontig_000000000\t1\t19\t+\n",
     ">contig_000000000 tp 0 0 19 0 1\nACGTACGTACGTACGTACN\n",
     "NNNNN tp 0\n"},
    {"the last gap end carries over into a scaffold without gaps",
     {{"g1", "ACGTNNNNNNACGTACGTAC", ""}, {"g2", "ACGTACGTACGT", ""}},
     ContigForm::fasta,
     "g1\t1\t4\t1\tW\tcontig_000000000\t1\t4\t+\n"
     "g1\t5\t10\t2\tN\t6\tfragment\tyes\n"
     "g1\t11\t20\t3\tW\tcontig_000000001\t1\t10\t+\n"
     "g2\t1\t12\t1\tW\tcontig_000000000\t1\t12\t+\n",
     ">contig_000000000\nACGT\n>contig_000000001 g1 0 9 10 10 0\nACGTACGTAC\n"
     ">contig_000000000 g2 1 9 12 0 0\nACGTACGTACGT\n",
     "NNNNN g1 0\ng1 g2 0\n" "Warning: contig names repeat from scaffold g2 on (the number restarts when the name prefix changes); use -unique 1 for names unique in the file\n"},
    {"FASTA lines hold 60 bases, with no empty line after a full one",
     {{"w", kA60 + "NNN" + kC120 + "NNN" + kG61, ""}},
     ContigForm::fasta,
     "w\t1\t60\t1\tW\tcontig_000000000\t1\t60\t+\n"
     "w\t61\t63\t2\tN\t3\tfragment\tyes\n"
     "w\t64\t183\t3\tW\tcontig_000000001\t1\t120\t+\n"
     "w\t184\t186\t4\tN\t3\tfragment\tyes\n"
     "w\t187\t247\t5\tW\tcontig_000000002\t1\t61\t+\n",
     ">contig_000000000\n" + kA60 + "\n>contig_000000001\n" + kC120.substr(0, 60) + "\n" + kC120.substr(60) +
         "\n>contig_000000002 w 0 185 61 186 0\n" + kG61.substr(0, 60) + "\n" + kG61.substr(60) + "\n",
     "NNNNN w 0\n"},
    {"an empty entry writes nothing but its prefix still restarts the numbering",
     {{"aaaaa1", "ACGTACGTACGT", ""}, {"bbbbb", "", ""}, {"aaaaa2", "ACGTACGTACGT", ""}},
     ContigForm::fasta,
     "aaaaa1\t1\t12\t1\tW\tcontig_000000000\t1\t12\t+\n"
     "aaaaa2\t1\t12\t1\tW\tcontig_000000000\t1\t12\t+\n",
     ">contig_000000000 aaaaa1 0 0 12 0 0\nACGTACGTACGT\n"
     ">contig_000000000 aaaaa2 2 0 12 0 0\nACGTACGTACGT\n",
     "NNNNN aaaaa 0\naaaaa bbbbb 0\nbbbbb aaaaa 0\n" "Warning: contig names repeat from scaffold aaaaa2 on (the number restarts when the name prefix changes); use -unique 1 for names unique in the file\n"},
    {"numbering runs on while the first five characters agree",
     {{"scaffold1", "ACGTACGTACGT", ""}, {"scaffold22", "ACGTNNNACGTACGTAC", ""}, {"ctg", "ACGTACGTACGT", ""},
      {"ctg", "ACGTACGTACGT", ""}},
     ContigForm::fasta,
     "scaffold1\t1\t12\t1\tW\tcontig_000000000\t1\t12\t+\n"
     "scaffold22\t1\t4\t1\tW\tcontig_000000001\t1\t4\t+\n"
     "scaffold22\t5\t7\t2\tN\t3\tfragment\tyes\n"
     "scaffold22\t8\t17\t3\tW\tcontig_000000002\t1\t10\t+\n"
     "ctg\t1\t12\t1\tW\tcontig_000000000\t1\t12\t+\n"
     "ctg\t1\t12\t1\tW\tcontig_000000001\t1\t12\t+\n",
     ">contig_000000000 scaffold1 0 0 12 0 0\nACGTACGTACGT\n"
     ">contig_000000001\nACGT\n>contig_000000002 scaffold22 1 6 10 7 0\nACGTACGTAC\n"
     ">contig_000000000 ctg 2 6 12 0 0\nACGTACGTACGT\n"
     ">contig_000000001 ctg 3 6 12 0 0\nACGTACGTACGT\n",
     "NNNNN scaff 0\nscaff ctg 0\n" "Warning: contig names repeat from scaffold ctg on (the number restarts when the name prefix changes); use -unique 1 for names unique in the file\n"},
    {"a first name beginning with NNNNN prints no prefix line",
     {{"NNNNNx", "ACGTACGTAC", ""}},
     ContigForm::fasta,
     "NNNNNx\t1\t10\t1\tW\tcontig_000000000\t1\t10\t+\n",
     ">contig_000000000 NNNNNx 0 0 10 0 0\nACGTACGTAC\n",
     ""},
    {"a gap at position 0 writes its gap line only and takes a contig number",
     {{"gap0_a", "NNNNACGTACGTACGT", ""}, {"gap0_b", "NNNNN", ""}, {"gap0_c", "ACGTACGTACGT", ""}},
     ContigForm::fasta,
     "gap0_a\t1\t4\t2\tN\t4\tfragment\tyes\n"
     "gap0_a\t5\t16\t3\tW\tcontig_000000001\t1\t12\t+\n"
     "gap0_b\t1\t5\t2\tN\t5\tfragment\tyes\n"
     "gap0_c\t1\t12\t1\tW\tcontig_000000003\t1\t12\t+\n",
     ">contig_000000001 gap0_a 0 3 12 4 0\nACGTACGTACGT\n"
     ">contig_000000003 gap0_c 2 4 12 0 0\nACGTACGTACGT\n",
     "NNNNN gap0_ 0\n"},
    {"short scaffolds without a gap write nothing",
     {{"x", "NN", ""}, {"y", "ACGTACGTA", ""}, {"z", "ACGTNNNNN", ""}},
     ContigForm::fasta,
     "z\t1\t4\t1\tW\tcontig_000000000\t1\t4\t+\n"
     "z\t5\t9\t2\tN\t5\tfragment\tyes\n",
     ">contig_000000000\nACGT\n",
     "NNNNN x 0\nx y 0\ny z 0\n"},
    {"FASTQ qualities come from every base, the first one included",
     {{"q1", "ACGTNNNACGTACGTAC", "56789:;<=>?@ABCDE"}},
     ContigForm::fastq,
     "q1\t1\t4\t1\tW\tcontig_000000000\t1\t4\t+\n"
     "q1\t5\t7\t2\tN\t3\tfragment\tyes\n"
     "q1\t8\t17\t3\tW\tcontig_000000001\t1\t10\t+\n",
     "@contig_000000000\nACGT\n+\n5678\n@contig_000000001\nACGTACGTAC\n+\n<=>?@ABCDE\n",
     "NNNNN q1 0\n"},
    {"a one-base FASTQ contig keeps its own quality",
     {{"q2", "GNNNACGTACGTAC", "+!!!#$%&'()*+,"}},
     ContigForm::fastq,
     "q2\t1\t1\t1\tW\tcontig_000000000\t1\t1\t+\n"
     "q2\t2\t4\t2\tN\t3\tfragment\tyes\n"
     "q2\t5\t14\t3\tW\tcontig_000000001\t1\t10\t+\n",
     "@contig_000000000\nG\n+\n+\n@contig_000000001\nACGTACGTAC\n+\n#$%&'()*+,\n",
     "NNNNN q2 0\n"},
    {"FASTQ contigs of entries without qualities get I throughout",
     {{"f1", "ACGTNNNACGTACGTAC", ""}, {"f2", "ACGTACGTACNN", "IIIIIIIIII##"}},
     ContigForm::fastq,
     "f1\t1\t4\t1\tW\tcontig_000000000\t1\t4\t+\n"
     "f1\t5\t7\t2\tN\t3\tfragment\tyes\n"
     "f1\t8\t17\t3\tW\tcontig_000000001\t1\t10\t+\n"
     "f2\t1\t11\t1\tW\tcontig_000000000\t1\t11\t+\n",
     "@contig_000000000\nACGT\n+\nIIII\n@contig_000000001\nACGTACGTAC\n+\nIIIIIIIIII\n"
     "@contig_000000000\nACGTACGTACN\n+\nIIIIIIIIII#\n",
     "NNNNN f1 0\nf1 f2 0\n" "Warning: contig names repeat from scaffold f2 on (the number restarts when the name prefix changes); use -unique 1 for names unique in the file\n"},
};

// Carries no state of its own, so every row runs through a fresh split.
class SplitTable : public testing::TestWithParam<SplitCase> {};

// All three outputs are compared with EXPECT, so a single run shows every output that a changed
// rule touches.
TEST_P(SplitTable, WritesExpectedAgpContigsAndConsole) {
  const SplitCase& c = GetParam();
  const SplitOutput out = split(c.entries, c.form);
  EXPECT_EQ(out.agp, c.agp) << c.title;
  EXPECT_EQ(out.contigs, c.contigs) << c.title;
  EXPECT_EQ(out.console, c.console) << c.title;
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitTable, testing::ValuesIn(kSplitCases));

// Even the prefix line stays away, because it takes an entry to set it off.
TEST(Split, NoEntriesWriteNothing) {
  const SplitOutput out = split({}, ContigForm::fastq);
  EXPECT_EQ(out.agp, "");
  EXPECT_EQ(out.contigs, "");
  EXPECT_EQ(out.console, "");
}

// Contigs larger than the writer's staging chunks come out whole.
TEST(Split, LongContigsSpanManyWriteChunks) {
  std::string bases;
  std::string quals;
  // The bases repeat every 4 positions and the qualities every 90, so a piece lost, doubled or
  // moved at a chunk border shows up in the text unless it is a multiple of the period. The
  // qualities run from '!' up to 'z' and stay printable.
  for (int i = 0; i < 150001; ++i) {
    bases += "ACGT"[i % 4];
    quals += static_cast<char>('!' + i % 90);
  }
  const std::string scaffold = bases + "NNNN" + bases;
  // The gap needs four qualities of its own to keep the quality string as long as the scaffold.
  const std::string scaffoldQuals = quals + "!!!!" + quals;

  // FASTQ contigs are expected on one unbroken line, however long they are.
  const SplitOutput fastq = split({{"big", scaffold, scaffoldQuals}}, ContigForm::fastq);
  EXPECT_EQ(fastq.contigs, "@contig_000000000\n" + bases + "\n+\n" + quals + "\n@contig_000000001\n" + bases +
                               "\n+\n" + quals + "\n");

  std::string wrapped;
  // 150001 is 2500 x 60 + 1, so the last line holds one base; substr cuts the final piece short by
  // itself.
  for (size_t at = 0; at < bases.size(); at += 60) wrapped += bases.substr(at, 60) + "\n";
  // The first contig covers indexes 0 to 150000 and the gap 150001 to 150004, hence the 150004 and
  // 150005 in the second header.
  const SplitOutput fasta = split({{"big", scaffold, ""}}, ContigForm::fasta);
  EXPECT_EQ(fasta.contigs,
            ">contig_000000000\n" + wrapped + ">contig_000000001 big 0 150004 150001 150005 0\n" + wrapped);
}

// ---------------------------------------------------------------------------
// Command-line helpers

struct TrailingCase {
  // The words after the program name, which the test puts in front.
  std::vector<std::string> args;
  // Whether the last word is an option still waiting for its value.
  bool trailing;
};

class TrailingOption : public testing::TestWithParam<TrailingCase> {};

TEST_P(TrailingOption, IsFoundOnlyWithoutAValueWord) {
  // Stands for argv[0], so that the scan sees the words at the positions they have in a real run.
  std::vector<std::string> args = {"scafsplit"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must be complete before this loop and stay
  // unchanged until the scan is over.
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null mirrors what main receives; it is not counted in the size passed on.
  argv.push_back(nullptr);
  scafsplit::Settings settings;
  const run::OptionTable table = scafsplit::option_table(settings);
  EXPECT_EQ(run::scan_options(table, static_cast<int>(args.size()), argv.data()).dangling, GetParam().trailing);
}

// Options are known by their exact spelling: -Fastq and -kmer22 match no option and so are not
// reported, although they come last. A complete pair such as -fastq 0 does not hide a lone -kmer
// after it, and the last case shows that no positional words are needed.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrailingOption,
    testing::Values(TrailingCase{{"in", "c", "a"}, false}, TrailingCase{{"in", "c", "a", "-fastq", "0"}, false},
                    TrailingCase{{"in", "c", "a", "-fastq"}, true}, TrailingCase{{"in", "c", "a", "-SCG"}, true},
                    TrailingCase{{"in", "c", "a", "-fastq", "0", "-kmer"}, true},
                    // A value word that spells an option is still a value.
                    TrailingCase{{"in", "c", "a", "-set", "-kmer2"}, false},
                    TrailingCase{{"in", "c", "a", "-Fastq"}, false}, TrailingCase{{"in", "c", "a", "-kmer22"}, false},
                    TrailingCase{{"-fastq"}, true}));

}  // namespace
