// Black-box tests of the contig names and forms that programs downstream of
// scafsplit and scafjoin rely on: names unique by default, names after the
// scaffolds that stay unique across runs (checked with samtools and seqkit),
// the file form taken from the file name, and soft-masked case.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../support/gzip_fixtures.h"
#include "harness.h"

using blackbox::read_file;
using blackbox::run_tool;
using blackbox::TempDir;

namespace {

using blackbox::lines_of;

// Record names of a FASTA or FASTQ text (first word of each header).
std::vector<std::string> record_names(const std::string& text) {
  // Works for either form, so one helper serves the tests of both kinds of output. Names come back
  // in file order with repeats kept, which lets a caller compare order as well as uniqueness.
  std::vector<std::string> names;
  const std::vector<std::string> lines = lines_of(text);
  // The first character settles the stride below. A FASTQ quality line may itself begin with '@',
  // so stepping four lines at a time keeps it from being read as a header; FASTA is walked line by
  // line and its sequence lines are skipped.
  const bool fastq = !text.empty() && text[0] == '@';
  for (size_t i = 0; i < lines.size(); i += fastq ? 4 : 1) {
    const std::string& line = lines[i];
    if (line.empty() || (line[0] != '>' && line[0] != '@')) continue;
    // The count is one less than the space's index because the copy starts after the marker: in
    // ">c1 x" the space is at 3, giving two characters. Without a space, npos - 1 is still larger
    // than any line, and substr stops at the end.
    names.push_back(line.substr(1, line.find(' ') - 1));
  }
  return names;
}

// Column 6 of the component lines of an AGP text.
std::vector<std::string> component_names(const std::string& agp) {
  std::vector<std::string> names;
  for (const std::string& line : lines_of(agp)) {
    std::vector<std::string> columns;
    // There is no loop condition because the exit comes after the push: the last column has no tab
    // behind it and would be lost if npos ended the loop earlier. Two tabs in a row yield an empty
    // column, so later columns keep their index.
    for (size_t at = 0;;) {
      const size_t tab = line.find('\t', at);
      columns.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    // The size test must come first, since it guards both subscripts. Gap lines also have a sixth
    // column, but it holds a length (the 3 of "N\t3"), hence the check for W.
    if (columns.size() >= 6 && columns[4] == "W") names.push_back(columns[5]);
  }
  return names;
}

size_t distinct(const std::vector<std::string>& names) { return std::set<std::string>(names.begin(), names.end()).size(); }

// scf0 .. scf182, each cut once: the first five characters of the names
// change at scf10, scf100, ... and between them (scf1 -> scf10 -> scf11 ...).
std::string prefix_changing_scaffolds() {
  std::string fa;
  // One run of five N gives two contigs per scaffold, so 183 scaffolds make the 366 names that the
  // tests count on.
  for (int i = 0; i <= 182; ++i) fa += ">scf" + std::to_string(i) + "\nACGTACGTACGTNNNNNGGCCAATTGGCCAA\n";
  return fa;
}

TEST(ContigNames, DefaultNamesAreUniqueWhenPrefixesChange) {
  TempDir dir;
  const std::string in = dir.write("scaffolds.fa", prefix_changing_scaffolds());
  const auto r = run_tool("scafsplit", {in, dir.file("contigs.fa"), dir.file("out.agp")});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> names = record_names(read_file(dir.file("contigs.fa")));
  // Fatal on purpose: front() and back() below need a non-empty vector.
  ASSERT_EQ(names.size(), 366u);
  EXPECT_EQ(distinct(names), names.size());
  EXPECT_EQ(names.front(), "contig_000000000");
  // The count runs on across scaffolds: scf0 takes 0 and 1, and scf182, the last, takes 364 and
  // 365.
  EXPECT_EQ(names.back(), "contig_000000365");
  // Whole vectors are compared, so the AGP must list the same names in the same order as the
  // contig file, not merely the same set.
  EXPECT_EQ(component_names(read_file(dir.file("out.agp"))), names);
  EXPECT_EQ(r.out.find("Warning: contig names repeat"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

// -unique 0 numbers as before: restarting with the name prefix, and warned.
TEST(ContigNames, UniqueZeroRestartsTheNumbersAsBefore) {
  TempDir dir;
  const std::string in = dir.write("scaffolds.fa", prefix_changing_scaffolds());
  const auto r = run_tool("scafsplit", {in, dir.file("contigs.fa"), dir.file("out.agp"), "-unique", "0"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> names = record_names(read_file(dir.file("contigs.fa")));
  ASSERT_EQ(names.size(), 366u);
  // The longest stretch sharing five characters is ten scaffolds, such as scf100 to scf109, or
  // twenty contigs. Restarting at each change therefore leaves far fewer distinct names than the
  // 366 records.
  EXPECT_LT(distinct(names), 40u);
  EXPECT_EQ(component_names(read_file(dir.file("out.agp"))), names);
  // The repeat is reported but not treated as an error: the status above is still 0 and both
  // outputs are complete.
  EXPECT_NE(r.err.find("Warning: contig names repeat from scaffold scf1 on"), std::string::npos) << r.err;
}

// Two assemblies split apart, their contig files pooled: every name is
// distinct, and samtools and seqkit read each record and region by name.
TEST(ContigNames, ScaffoldNamesStayUniqueAcrossRunsForSamtoolsAndSeqkit) {
  TempDir dir;
  // scaffold_1 has two gaps and so three contigs, and its description "first" must stay out of
  // their names. scaffold_2 opens with a gap, which must not use up a number: its one contig is
  // ctg1.
  const std::string asm1 = dir.write("asm1.fa",
                                     ">scaffold_1 first\nACGTACGTAANNNNNCCCCGGGGTTNNNNNNNNNNTTTTAAAACCGG\n"
                                     ">scaffold_2\nNNNNNGATTACAGATTACA\n");
  // A name holding a colon, and one ending in digits, keep their meaning.
  const std::string asm2 = dir.write("asm2.fa",
                                     ">scaffold_1x\nGGGGGCCCCCNNNAAAAATTTTT\n"
                                     ">tig:7\nACACACACACNNNNTGTGTGTGTG\n");
  // Each assembly goes through a separate run, so no counter can carry over from one to the next;
  // only the scaffold names can keep the pooled records apart.
  std::string pooled;
  for (const std::string& part : {std::string("asm1"), std::string("asm2")}) {
    const auto r = run_tool("scafsplit", {dir.file(part + ".fa"), dir.file(part + "_contigs.fa"),
                                          dir.file(part + ".agp"), "-names", "scaffold"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    pooled += read_file(dir.file(part + "_contigs.fa"));
    EXPECT_EQ(component_names(read_file(dir.file(part + ".agp"))),
              record_names(read_file(dir.file(part + "_contigs.fa"))));
  }
  const std::vector<std::string> names = record_names(pooled);
  EXPECT_EQ(names, (std::vector<std::string>{"scaffold_1_ctg1", "scaffold_1_ctg2", "scaffold_1_ctg3",
                                             "scaffold_2_ctg1", "scaffold_1x_ctg1", "scaffold_1x_ctg2",
                                             "tig:7_ctg1", "tig:7_ctg2"}));
  const std::string all = dir.write("all.fa", pooled);

  // This also leaves the index beside all.fa for the fetches that follow.
  const blackbox::RunResult index = blackbox::run_shell("samtools faidx '" + all + "'");
  EXPECT_EQ(index.status, 0) << index.out;
  EXPECT_EQ(index.out, "");  // no duplicate-name warning
  struct Fetch {
    std::string region;
    std::string bases;
  };
  // Ranges are 1-based and include both ends: 3-6 of CCCCGGGGTT is CCGG. The tig:7 regions have a
  // colon within the name, so cutting at the first colon would look for a record called "tig".
  for (const Fetch& f : std::vector<Fetch>{{"scaffold_1_ctg2", "CCCCGGGGTT"},
                                           {"scaffold_1_ctg2:3-6", "CCGG"},
                                           {"scaffold_2_ctg1", "GATTACAGATTACA"},
                                           {"scaffold_1x_ctg2:2-4", "AAA"},
                                           {"tig:7_ctg1", "ACACACACAC"},
                                           {"tig:7_ctg2:1-3", "TGT"}}) {
    const blackbox::RunResult got = blackbox::run_shell("samtools faidx '" + all + "' '" + f.region + "'");
    EXPECT_EQ(got.status, 0) << f.region << ": " << got.out;
    // samtools repeats the requested region as the header, and these sequences are short enough to
    // stay on one line, so the whole output can be compared.
    EXPECT_EQ(got.out, ">" + f.region + "\n" + f.bases + "\n") << f.region;
  }

  const blackbox::RunResult dedup = blackbox::run_shell("seqkit rmdup -n '" + all + "' -o /dev/null");
  EXPECT_EQ(dedup.status, 0) << dedup.out;
  EXPECT_NE(dedup.out.find("0 duplicated records removed"), std::string::npos) << dedup.out;
  // The log of the sort step is dropped so that only names reach the comparison; -n -i prints the
  // first word of each header without bases.
  const blackbox::RunResult sorted = blackbox::run_shell("seqkit sort -n '" + all + "' 2>/dev/null | seqkit seq -n -i");
  EXPECT_EQ(sorted.status, 0) << sorted.out;
  // The set supplies both the sorted order and the removal of repeats, so a repeated, lost or
  // altered name would make the texts differ.
  std::set<std::string> expected(names.begin(), names.end());
  std::string expectedOut;
  for (const std::string& n : expected) expectedOut += n + "\n";
  EXPECT_EQ(sorted.out, expectedOut);
  const blackbox::RunResult region = blackbox::run_shell("seqkit faidx '" + all + "' 'tig:7_ctg2:1-3'");
  EXPECT_EQ(region.status, 0) << region.out;
  EXPECT_NE(region.out.find("\nTGT\n"), std::string::npos) << region.out;
}

// A scaffold name that repeats would give contig names that repeat: refused
// before either output exists.
TEST(ContigNames, ScaffoldNamesRefuseARepeatedScaffold) {
  TempDir dir;
  // The two s1 records are not adjacent, so comparing each name just with the one before it would
  // miss the repeat.
  const std::string in = dir.write("in.fa", ">s1\nACGTACGTACGT\n>s2\nACGTACGTACGT\n>s1\nACGTACGTACGT\n");
  const auto r = run_tool("scafsplit", {in, dir.file("c.fa"), dir.file("a.agp"), "-names", "scaffold"});
  EXPECT_EQ(r.status, 1);
  // Compared exactly with the error stream below, including the space before the newline. Records
  // are counted from 1.
  const std::string line = "ERROR Karvo_Stage: scaffold name s1 repeats (records 1 and 3), so contig names after it "
                           "would repeat; use -names number \n";
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  EXPECT_EQ(r.err, line);
  // The refusal names record 3, yet even the contigs of records 1 and 2 must not have been
  // written: names have to be checked before either file is opened.
  EXPECT_FALSE(blackbox::file_exists(dir.file("c.fa")));
  EXPECT_FALSE(blackbox::file_exists(dir.file("a.agp")));
}

TEST(ContigNames, UnknownNamesValueIsWarnedAndLeftAtNumber) {
  TempDir dir;
  const std::string in = dir.write("in.fa", ">s1\nACGTACGTACGTNNNACGTACGTACGT\n");
  const auto r = run_tool("scafsplit", {in, dir.file("c.fa"), dir.file("a.agp"), "-names", "scafold"});
  EXPECT_EQ(r.status, 0);
  const std::string warning = "Warning: scafsplit: option -names needs number or scaffold, not 'scafold'; left at number\n";
  EXPECT_EQ(r.err, warning);
  // Falling back to number has to give the usual names, one for each side of the NNN gap.
  EXPECT_EQ(record_names(read_file(dir.file("c.fa"))),
            (std::vector<std::string>{"contig_000000000", "contig_000000001"}));
}

// ---------------------------------------------------------------------------
// The form of a written file follows its name unless an option says.

struct FormCase {
  std::string name;
  // Either empty or one option with its value; the failure label reads both entries.
  std::vector<std::string> options;
  char first;  // '>' FASTA, '@' FASTQ
};

std::string contents(const TempDir& dir, const std::string& name) {
  const std::string path = dir.file(name);
  // Chosen by name alone, with both spellings of the ending accepted. A file named .gz but written
  // uncompressed would thus go to the decompressor.
  return name.ends_with(".gz") || name.ends_with(".GZ") ? gzfix::gunzip_file(path) : read_file(path);
}

TEST(ContigForm, ScafsplitWritesTheFormTheNameSays) {
  // Only the ending counts, after a .gz is taken off: c.fa.txt is not a FASTA name, and c.gz has
  // nothing left to go by. Such names give FASTQ here. An explicit numeric -fastq outranks the
  // name, and 7 acts like 1.
  const std::vector<FormCase> cases = {
      {"c.fa", {}, '>'},         {"c.fasta", {}, '>'},          {"c.fna", {}, '>'},
      {"c.fa.gz", {}, '>'},      {"c.fasta.gz", {}, '>'},       {"c.fna.gz", {}, '>'},
      {"C.FA", {}, '>'},         {"c.fq", {}, '@'},             {"c.fastq", {}, '@'},
      {"c.fq.gz", {}, '@'},      {"c.fastq.gz", {}, '@'},       {"contigs", {}, '@'},
      {"c.txt", {}, '@'},        {"c.fa.txt", {}, '@'},         {"c.gz", {}, '@'},
      {"c.fa", {"-fastq", "1"}, '@'},  {"c.fa.gz", {"-fastq", "1"}, '@'}, {"c.fq", {"-fastq", "0"}, '>'},
      {"contigs", {"-fastq", "0"}, '>'}, {"c.fasta", {"-fastq", "0"}, '>'}, {"c.fastq", {"-fastq", "7"}, '@'},
      // A value that is no number leaves -fastq unset: the name decides.
      {"c.fa", {"-fastq", "x"}, '>'},
  };
  for (const FormCase& c : cases) {
    // Several cases reuse a name such as c.fa, so a folder for each keeps one case from reading
    // another's output.
    TempDir dir;
    const std::string in = dir.write("in.fa", ">s1\nACGTACGTACGTNNNACGTACGTACGT\n");
    // Output names are passed bare, so the tool has to run inside the folder where contents()
    // looks for them.
    std::vector<std::string> args = {in, c.name, "a.agp"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = run_tool("scafsplit", args, {dir.path(), ""});
    const std::string what = c.name + (c.options.empty() ? "" : " " + c.options[0] + " " + c.options[1]);
    ASSERT_EQ(r.status, 0) << what << "\n" << r.out;
    const std::string text = contents(dir, c.name);
    ASSERT_FALSE(text.empty()) << what;
    EXPECT_EQ(text[0], c.first) << what;
  }
}

TEST(ContigForm, ScafjoinWritesTheFormTheNameSaysElseTheContigs) {
  TempDir dir;
  // c2 is placed on the minus strand: aCC reversed and complemented is GGt, with each base's case
  // moving along with it. With the gap of 3 between, the scaffold reads ACgt NNN GGt.
  const std::string agp = dir.write("a.agp", "s1\t1\t4\t1\tW\tc1\t1\t4\t+\ns1\t5\t7\t2\tN\t3\tfragment\tyes\n"
                                             "s1\t8\t10\t3\tW\tc2\t1\t3\t-\n");
  const std::string fa = dir.write("c.fa", ">c1\nACgt\n>c2\naCC\n");
  const std::string fq = dir.write("c.fq", "@c1\nACgt\n+\n5678\n@c2\naCC\n+\nABC\n");
  struct JoinCase {
    std::string contigs;
    std::string out;
    std::string expected;
  };
  const std::string fasta = ">s1\nACgtNNNGGt\n";
  // Qualities follow their bases, so c2's ABC becomes CBA, and gap positions get '!'. FASTA
  // contigs have no qualities, so their bases get 'I' when FASTQ is wanted. The name s.out says
  // nothing about form, and the form of the contigs decides.
  const std::vector<JoinCase> cases = {
      {fa, "s.fa", fasta},
      {fa, "s.fna.gz", fasta},
      {fa, "s.fq", "@s1\nACgtNNNGGt\n+\nIIII!!!III\n"},
      {fa, "s.out", fasta},
      {fq, "s.fastq", "@s1\nACgtNNNGGt\n+\n5678!!!CBA\n"},
      {fq, "s.fasta", fasta},
      {fq, "s.out", "@s1\nACgtNNNGGt\n+\n5678!!!CBA\n"},
  };
  // All cases share one folder and s.out occurs twice, so the second run has to replace the first
  // one's file completely.
  for (const JoinCase& c : cases) {
    const auto r = run_tool("scafjoin", {agp, c.contigs, dir.file(c.out)});
    ASSERT_EQ(r.status, 0) << c.out << "\n" << r.out;
    EXPECT_EQ(contents(dir, c.out), c.expected) << c.contigs << " -> " << c.out;
    const std::string form = c.expected[0] == '@' ? "FASTQ" : "FASTA";
    // The console report must name the form really written, not the form of the contigs read.
    EXPECT_NE(r.out.find("Scaffold file: " + dir.file(c.out) + " (" + form + ", 1 scaffolds"), std::string::npos)
        << r.out;
  }
}

// ---------------------------------------------------------------------------
// Soft-masked bases

TEST(SoftMasking, KeepCaseKeepsItThroughSplitAndJoin) {
  TempDir dir;
  // Lower-case n cuts as N does, and a pair nn stays inside a contig.
  const std::string scaffolds = ">s1\nACGTacgtnnACGTnnnnnTTGGccaaTTGG\n>s2\nggggGGGGccccnnnnnAAAAaaaaTTTT\n";
  // In s1 the pair nn stays in the first contig, making it 14 long, while the run of five n
  // separates it from the second.
  const std::string in = dir.write("in.fa", scaffolds);
  const auto split = run_tool("scafsplit", {in, dir.file("c.fa"), dir.file("a.agp"), "-keep-case", "1"});
  ASSERT_EQ(split.status, 0) << split.out;
  EXPECT_EQ(read_file(dir.file("c.fa")),
            ">contig_000000000\nACGTacgtnnACGT\n"
            ">contig_000000001 s1 0 18 12 19 0\nTTGGccaaTTGG\n"
            ">contig_000000002\nggggGGGGcccc\n"
            ">contig_000000003 s2 1 16 12 17 0\nAAAAaaaaTTTT\n");
  // The contig headers after a gap carry extra fields, so joining depends on matching the AGP's
  // names to the first word alone.
  const auto join = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa")});
  ASSERT_EQ(join.status, 0) << join.out;
  // The gap returns as NNNNN although the input had nnnnn: the AGP records a gap's length but not
  // its case. The nn inside the contig is ordinary sequence and keeps its case.
  EXPECT_EQ(read_file(dir.file("s.fa")),
            ">s1\nACGTacgtnnACGTNNNNNTTGGccaaTTGG\n>s2\nggggGGGGccccNNNNNAAAAaaaaTTTT\n");

  // By default the contigs are upper case.
  const auto upper = run_tool("scafsplit", {in, dir.file("u.fa"), dir.file("u.agp")});
  ASSERT_EQ(upper.status, 0) << upper.out;
  // Upper-casing reaches the inner nn too, which becomes NN, while the cuts and header fields are
  // the same as with -keep-case 1.
  EXPECT_EQ(read_file(dir.file("u.fa")),
            ">contig_000000000\nACGTACGTNNACGT\n"
            ">contig_000000001 s1 0 18 12 19 0\nTTGGCCAATTGG\n"
            ">contig_000000002\nGGGGGGGGCCCC\n"
            ">contig_000000003 s2 1 16 12 17 0\nAAAAAAAATTTT\n");
}

}  // namespace
