// Black-box tests of scafsplit: console lines, exit status, the AGP file and
// the contig file in both forms, options, refusals and failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

using blackbox::file_exists;
using blackbox::fixture;
using blackbox::read_file;
using blackbox::run_tool;
using blackbox::startup_lines;
using blackbox::TempDir;

namespace {

// Opens the expected console text in these tests. A run refused before its input is read prints
// this line and then just the usage or an error, so comparing against kBanner plus one message
// also proves that the "Input data starts ..." line and the echo were not reached.
const std::string kBanner = "OrdalHist Version 1.02\n";
const std::string kUsage = "Usage: " + blackbox::tool_path("scafsplit") +
                           " <scaffold file> <contig file> <agp file> [-fastq 1|0] [-unique 0|1] [-agp 1|2]\n"
                           "Note: for all default values, the use of any parameters is optional.\n";

// Everything printed up to and including Karvo_Stage's "names:" line.
// `warnings`: the option scan's warning lines.
std::string console_head(const std::vector<std::string>& args, int optionCount, const std::string& scgLine = "",
                         const std::string& warnings = "") {
  // The echo puts a space after each word, the last one included, so the line ends in a space
  // before its newline. Warnings from the option scan stand before the echo, and the SCG line
  // stands after it.
  std::string echo = blackbox::tool_path("scafsplit") + " ";
  for (const std::string& a : args) echo += a + " ";
  // optionCount is 1 plus two for each recognised option with its value, so "-unique 0" alone
  // gives 3, while an unknown word adds nothing. The number that ends the names line counts the
  // program name as well: three files and "-unique 0" are five words and print 6.
  return kBanner + "Input data starts ...\n" + startup_lines("scafsplit") + warnings + echo + "\n" + scgLine +
         "Input file: " + args[0] + " Relation matrix finished: " + std::to_string(optionCount) + "\n" +
         "names: " + args[0] + " 0 " + std::to_string(args.size() + 1) + "\n";
}

// The startup lines appear a second time at the end of a completed run. Tests of failing runs
// leave kClosing out of the expected text, and since the comparison is exact, that checks that a
// failed run does not claim to have finished.
const std::string kClosing = "All jobs finished\n" + startup_lines("scafsplit");

// The worked example: scaffold1 and scaffold2 share the prefix "scaff", ctg9
// restarts the numbering. Lower-case input comes out upper-cased.
const std::string kWorkedFa = fixture("scafsplit/worked.fa");
const std::string kWorkedFq = fixture("scafsplit/worked.fq");
// The 65 bases are 27 in scaffold1, 23 in scaffold2 and 15 in ctg9, gaps included. FASTA input
// counts them all under Qbases(23) because its bases get Phred 40.
const std::string kLoadedFa = "Total memory = 106, total bases = 65, Qbases(23) = 65, segments = 3\n";
// The memory figure is 65 above the FASTA one, one quality byte for each base. Qbases counts bases
// of Phred 23 or more. In kWorkedFastq the first contig runs from Phred 20 to 29 and gives 7, the
// next three give 12, 7 and 12, and ctg9 stays at 19 or below and gives none. That makes 38, and
// the nine gap bases bring it to 47.
const std::string kLoadedFq = "Total memory = 171, total bases = 65, Qbases(23) = 47, segments = 3\n";
// ctg9 takes contig_000000000 again, which scaffold1 wrote: warned once.
const std::string kWorkedPrefixes =
    "NNNNN scaff 0\nscaff ctg9 0\n"
    "Warning: contig names repeat from scaffold ctg9 on (the number restarts when the name prefix changes); use "
    "-unique 1 for names unique in the file\n";

// Columns 2 and 3 are 1-based inclusive positions in the scaffold, and column 4 counts the parts
// within it. In scaffold1 the contig of 10 bases fills 1 to 10, the gap of 5 fills 11 to 15, and
// the contig of 12 fills 16 to 27. The part count returns to 1 at each scaffold, but the contig
// number runs on from scaffold1 to scaffold2 because their prefix is the same.
const std::string kWorkedAgp =
    "scaffold1\t1\t10\t1\tW\tcontig_000000000\t1\t10\t+\n"
    "scaffold1\t11\t15\t2\tN\t5\tfragment\tyes\n"
    "scaffold1\t16\t27\t3\tW\tcontig_000000001\t1\t12\t+\n"
    "scaffold2\t1\t7\t1\tW\tcontig_000000002\t1\t7\t+\n"
    "scaffold2\t8\t11\t2\tN\t4\tfragment\tyes\n"
    "scaffold2\t12\t23\t3\tW\tcontig_000000003\t1\t12\t+\n"
    "ctg9\t1\t15\t1\tW\tcontig_000000000\t1\t15\t+\n";

// Runs of one or two N stay inside a contig, as in GGGGGNNTTTTT and the whole of ctg9. A contig
// that is followed by a gap has a bare header, and the one that ends its scaffold carries more
// fields. For contig_000000001 these include scaffold index 0, 14 for the last gap base and 15 for
// the contig start, both counted from zero, with the length 12 between them.
const std::string kWorkedFasta =
    ">contig_000000000\nACGTACGTAC\n"
    ">contig_000000001 scaffold1 0 14 12 15 0\nGGGGGNNTTTTT\n"
    ">contig_000000002\nGATTACA\n"
    ">contig_000000003 scaffold2 1 10 12 11 0\nCCGGTTAACCGG\n"
    ">contig_000000000 ctg9 2 10 15 0 0\nACGTNACGTNNACGT\n";

// Each base keeps its own quality, the first one of a contig included.
const std::string kWorkedFastq =
    "@contig_000000000\nACGTACGTAC\n+\n56789:;<=>\n"
    "@contig_000000001\nGGGGGNNTTTTT\n+\nDEFGHIJKLMNO\n"
    "@contig_000000002\nGATTACA\n+\nabcdefg\n"
    "@contig_000000003\nCCGGTTAACCGG\n+\nlmnopqrstuvw\n"
    "@contig_000000000\nACGTNACGTNNACGT\n+\n&'()*+,-./01234\n";

// FASTA input in FASTQ form: quality I (Phred 40) for every base.
const std::string kWorkedFastqFromFasta =
    "@contig_000000000\nACGTACGTAC\n+\nIIIIIIIIII\n"
    "@contig_000000001\nGGGGGNNTTTTT\n+\nIIIIIIIIIIII\n"
    "@contig_000000002\nGATTACA\n+\nIIIIIII\n"
    "@contig_000000003\nCCGGTTAACCGG\n+\nIIIIIIIIIIII\n"
    "@contig_000000000\nACGTNACGTNNACGT\n+\nIIIIIIIIIIIIIII\n";

// One combination of input format and output form. The AGP text is not a field because it has to
// be the same for all of them: neither the qualities nor the contig form may change the layout.
// `loaded` depends on the input alone, `contigs` on both.
struct WorkedCase {
  const char* what;
  std::string input;
  std::vector<std::string> options;
  std::string loaded;
  std::string contigs;
};

// The "Warning: contig names repeat ..." lines of a console.
std::string repeat_warnings(const std::string& out) {
  // Collects the matching lines with their newlines, in order, so the result can be compared
  // directly with standard error. It is empty when the console holds no such warning, and then the
  // callers demand that standard error has nothing from this source either.
  std::string found;
  // The increment steps past the start of the match just handled. Without it, find would return
  // the same position again and the loop would not end.
  for (size_t at = 0; (at = out.find("Warning: contig names repeat", at)) != std::string::npos; ++at) {
    // A match counts at the very start of the text or right after a newline, so the same words in
    // the middle of another line, such as an echoed argument, are not taken for a warning. The + 1
    // takes in the newline.
    if (at == 0 || out[at - 1] == '\n') found += out.substr(at, out.find('\n', at) + 1 - at);
  }
  return found;
}

// The body is empty because the tests need no shared setup. The class exists to tie the WorkedCase
// parameter to the TEST_P below and to its instantiation.
class WorkedExample : public testing::TestWithParam<WorkedCase> {};

// Runs one format pair in a fresh folder and compares the console, standard error and both files
// in full. The relative output names resolve against the working directory handed to run_tool,
// which is why the results are read back from the same TempDir.
TEST_P(WorkedExample, WritesAgpAndContigsByteForByte) {
  const WorkedCase& c = GetParam();
  TempDir dir;
  // Existing outputs are emptied first.
  dir.write("contigs", "stale\n");
  // The old text is shorter than the new output, so the full comparison further down would show
  // leftovers if the run appended to the file or failed to replace it.
  dir.write("out.agp", "stale\n");
  // -unique 0: the numbering that restarts at ctg9, which these outputs pin.
  std::vector<std::string> args = {c.input, "contigs", "out.agp", "-unique", "0"};
  // The case's options go behind the fixed pair. The order matters for the comparison, because
  // console_head echoes args word by word just as the tool received them.
  args.insert(args.end(), c.options.begin(), c.options.end());
  const auto r = run_tool("scafsplit", args, {dir.path(), ""});
  EXPECT_EQ(r.status, 0) << c.what;
  // The 3 is the base of 1 plus the two words "-unique 0". A case with "-fastq 0" therefore
  // expects 5, and one without options expects 3.
  EXPECT_EQ(r.out, console_head(args, 3 + static_cast<int>(c.options.size())) + c.loaded + kWorkedPrefixes + kClosing)
      << c.what;
  // Warning lines also go to standard error; nothing else does.
  EXPECT_EQ(r.err, repeat_warnings(r.out));
  EXPECT_EQ(read_file(dir.file("out.agp")), kWorkedAgp) << c.what;
  EXPECT_EQ(read_file(dir.file("contigs")), c.contigs) << c.what;
}

// The two FASTA-form cases share kWorkedFasta although their inputs differ, since that form drops
// the qualities. The last case also shows that "-3" behind -fastq is read as its value and not
// reported as an unknown option, despite the leading dash.
INSTANTIATE_TEST_SUITE_P(
    Forms, WorkedExample,
    testing::Values(WorkedCase{"FASTA in, FASTA form", kWorkedFa, {"-fastq", "0"}, kLoadedFa, kWorkedFasta},
                    WorkedCase{"FASTQ in, FASTQ form", kWorkedFq, {}, kLoadedFq, kWorkedFastq},
                    WorkedCase{"FASTQ in, FASTA form", kWorkedFq, {"-fastq", "0"}, kLoadedFq, kWorkedFasta},
                    WorkedCase{"FASTA in, FASTQ form", kWorkedFa, {}, kLoadedFa, kWorkedFastqFromFasta},
                    WorkedCase{"any non-zero value selects FASTQ", kWorkedFq, {"-fastq", "-3"}, kLoadedFq,
                               kWorkedFastq}));

TEST(Scafsplit, NoArgumentsPrintsBannerAndUsage) {
  const auto r = run_tool("scafsplit", {});
  EXPECT_EQ(r.out, kBanner + kUsage);
  EXPECT_EQ(r.status, 1);
}

// An option word with no value word behind it stops the run before anything
// else happens.
TEST(Scafsplit, TrailingOptionWordPrintsUsage) {
  // Three file names are present in each run, so the missing value is the one thing that can cause
  // the refusal. The words cover an option that changes the output, one that takes text, and two
  // whose values are merely stored.
  for (const char* option : {"-fastq", "-SCG", "-kmer", "-set2"}) {
    TempDir dir;
    const auto r = run_tool("scafsplit", {kWorkedFa, "contigs", "out.agp", option}, {dir.path(), ""});
    EXPECT_EQ(r.out, kBanner + kUsage) << option;
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_FALSE(file_exists(dir.file("contigs"))) << option;
  }
}

// `optionCount` covers the base of 1 and the case's own options; the test adds 2 for the "-unique
// 0" it puts in front. `warnings` has a default so that cases without a warning can leave it out
// of their braces. It must stay the last member for that to work.
struct OptionCase {
  const char* what;
  std::vector<std::string> options;
  int optionCount;
  std::string scgLine;
  std::string contigs;
  std::string warnings = "";
};

class Options : public testing::TestWithParam<OptionCase> {};

// Uses the FASTQ input throughout, so that a -fastq value that takes effect shows in the contig
// file: the form changes from kWorkedFastq to kWorkedFasta. The AGP text is expected to be the
// same under every option tried here.
TEST_P(Options, CountEchoAndForm) {
  const OptionCase& c = GetParam();
  TempDir dir;
  // -unique 0: the numbering that restarts at ctg9, which these outputs pin.
  std::vector<std::string> args = {kWorkedFq, "contigs", "out.agp", "-unique", "0"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const auto r = run_tool("scafsplit", args, {dir.path(), ""});
  EXPECT_EQ(r.status, 0) << c.what;
  // The option warnings are checked by position as well as by text: console_head places them
  // between the startup lines and the echo. On standard error they come before the repeated-names
  // warning, because the options are scanned before any scaffold is read.
  EXPECT_EQ(r.out, console_head(args, c.optionCount + 2, c.scgLine, c.warnings) + kLoadedFq + kWorkedPrefixes +
                       kClosing)
      << c.what;
  // The repeated-names warning also goes to standard error.
  EXPECT_EQ(r.err, c.warnings + repeat_warnings(r.out)) << c.what;
  EXPECT_EQ(read_file(dir.file("out.agp")), kWorkedAgp) << c.what;
  EXPECT_EQ(read_file(dir.file("contigs")), c.contigs) << c.what;
}

// An option takes the next word as its value whatever that word looks like. In "-set -kmer2" the
// second word is therefore used up as a bad number and is not treated as an option that lacks its
// value. An unknown word takes no value: after "-FASTQ" the "0" is passed over without a warning,
// and the count stays at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Options,
    testing::Values(
        OptionCase{"FASTA form and an SCG name", {"-fastq", "0", "-SCG", "hs37"}, 5,
                   "SCG name:          hs37\n", kWorkedFasta},
        OptionCase{"a value word that does not convert still counts", {"-depth", "abc"}, 3, "", kWorkedFastq,
                   "Warning: scafsplit: option -depth needs a number, not 'abc'; left at 10\n"},
        OptionCase{"a value word spelling an option is a value", {"-set", "-kmer2"}, 3, "", kWorkedFastq,
                   "Warning: scafsplit: option -set needs a number, not '-kmer2'; left at 2000\n"},
        OptionCase{"the k-mer length changes no output", {"-kmer", "25"}, 3, "", kWorkedFastq},
        OptionCase{"every stored-only option is accepted",
                   {"-kmer2", "21", "-depth2", "3", "-match", "1", "-match2", "1", "-break", "1", "-matrix", "9",
                    "-set2", "5"},
                   15, "", kWorkedFastq},
        OptionCase{"words are exact and case-sensitive", {"-FASTQ", "0", "-fastq0"}, 1, "", kWorkedFastq,
                   "Warning: scafsplit: unknown option -FASTQ ignored\n"
                   "Warning: scafsplit: unknown option -fastq0 ignored\n"},
        OptionCase{"a later option overrides an earlier one", {"-fastq", "0", "-fastq", "1"}, 5, "", kWorkedFastq},
        OptionCase{"a value that does not convert keeps the earlier value", {"-fastq", "0", "-fastq", "x"}, 5, "",
                   kWorkedFasta, "Warning: scafsplit: option -fastq needs a number, not 'x'; left at 0\n"}));

// An output naming the input, or both outputs naming one file, is refused
// before anything is loaded or opened.
TEST(Scafsplit, OutputNamingTheInputIsRefused) {
  TempDir dir;
  const std::string text = read_file(kWorkedFa);
  const std::string in = dir.write("in.fa", text);
  // The hard link gives the input a second name in the same folder. Comparing paths cannot detect
  // it; the two names have to be recognised as one file. ASSERT is used because without the link
  // the third case would test nothing.
  ASSERT_EQ(::link(in.c_str(), dir.file("hard.fa").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The cases go from equal names to harder spellings: a "./" prefix, a hard link beside an
  // absolute input path, and a path that leaves the folder and comes back into it. In the last two
  // cases the contigs file does not exist yet, so the clash has to be found without an existing
  // file to compare.
  const std::vector<Case> cases = {
      {{"in.fa", "in.fa", "out.agp"}, "ERROR main:: output file in.fa is the input file \n"},
      {{"in.fa", "contigs", "./in.fa"}, "ERROR main:: output file ./in.fa is the input file \n"},
      {{in, "hard.fa", "out.agp"}, "ERROR main:: output file hard.fa is the input file \n"},
      {{"in.fa", "contigs", "contigs"}, "ERROR main:: output files are the same file \n"},
      {{"in.fa", "contigs", "../" + dir.path().substr(dir.path().rfind('/') + 1) + "/contigs"},
       "ERROR main:: output files are the same file \n"},
  };
  // The cases share one folder, which works because each run must leave it unchanged. The input is
  // compared with its original text after each run, as an output opened too early would have
  // truncated it.
  for (const Case& c : cases) {
    const auto r = run_tool("scafsplit", c.args, {dir.path(), ""});
    EXPECT_EQ(r.out, kBanner + c.message) << c.args[1] << " " << c.args[2];
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(in), text);
    EXPECT_FALSE(file_exists(dir.file("contigs")));
    EXPECT_FALSE(file_exists(dir.file("out.agp")));
  }
}

// A full disk is a failure, reported for the file that could not be written.
TEST(Scafsplit, WriteErrorEndsTheRunWithStatusOne) {
  // /dev/full is a Linux device that can be opened but fails writes with "No space left on
  // device". The run therefore gets past the opening checks and fails while writing. The two
  // rounds put the failure on the contig file and then on the AGP file.
  for (const bool contigsFail : {true, false}) {
    TempDir dir;
    // -unique 0: the numbering that restarts at ctg9, which kWorkedPrefixes pins.
    const std::vector<std::string> args = {kWorkedFa, contigsFail ? "/dev/full" : "contigs",
                                           contigsFail ? "out.agp" : "/dev/full", "-unique", "0"};
    const auto r = run_tool("scafsplit", args, {dir.path(), ""});
    EXPECT_EQ(r.status, 1);
    // The run frame's write error line, on standard error alone.
    EXPECT_EQ(r.out, console_head(args, 3) + kLoadedFa + kWorkedPrefixes);
    // Only the end of standard error is compared, since the repeated-names warning comes before
    // it. The leading newline in the expected text makes sure that the error stands on a line of
    // its own and does not follow on from other text.
    EXPECT_TRUE(r.err.ends_with("\nscafsplit: write error on /dev/full: No space left on device\n")) << r.err;
  }
}

TEST(Scafsplit, InputThatCannotBeLoaded) {
  TempDir dir;
  const std::string empty = dir.write("empty.fa", "");
  const std::string headless = dir.write("headless.fa", "ACGT\nACGT\n");
  struct Case {
    std::string input;
    std::string loaderLine;
  };
  // The three inputs fail for different reasons: no file, a file of zero bytes, and bases without
  // a header line. The loader's own line tells them apart, while the line after it and the status
  // are the same.
  const std::vector<Case> cases = {
      {dir.file("missing.fa"), "error decodeFastq: " + dir.file("missing.fa") + " not found\n"},
      {empty, "error decodeFastq: no data in " + empty + "\n"},
      {headless, "error decodeFastq: no segments found\n"},
  };
  for (const Case& c : cases) {
    // With no options the count in console_head is its base value, 1. The head is expected in full
    // here, so these failures come after the option scan and the echo, unlike the refusals that
    // print just the banner.
    const std::vector<std::string> args = {c.input, "contigs", "out.agp"};
    const auto r = run_tool("scafsplit", args, {dir.path(), ""});
    EXPECT_EQ(r.out, console_head(args, 1) + c.loaderLine + "ERROR pileup: no data found\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(dir.file("contigs")));
    EXPECT_FALSE(file_exists(dir.file("out.agp")));
  }
}

TEST(Scafsplit, OutputThatCannotBeOpened) {
  // Neither output is created unless both can be, and files that stood
  // under the names before are left as they were. A missing name or folder
  // is refused before the input is read.
  struct Case {
    std::vector<std::string> args;
    std::string problem;  // the output named in the message, and why
  };
  // An empty `problem` stands for the case with a missing third name, which is answered with the
  // usage text. The other two put the bad folder once on the AGP file and once on the contig file,
  // so that the output which could have been opened is checked in both orders.
  const std::vector<Case> cases = {
      {{kWorkedFa, "contigs"}, ""},
      {{kWorkedFa, "contigs", "no/such/dir/out.agp"}, " no/such/dir/out.agp: No such file or directory"},
      {{kWorkedFa, "no/such/dir/contigs", "out.agp"}, " no/such/dir/contigs: No such file or directory"},
  };
  for (const bool existed : {false, true}) {
    for (const Case& c : cases) {
      TempDir dir;
      if (existed) {
        dir.write("contigs", "old contigs\n");
        dir.write("out.agp", "old agp\n");
      }
      const auto r = run_tool("scafsplit", c.args, {dir.path(), ""});
      EXPECT_EQ(r.out, kBanner + (c.problem.empty() ? kUsage : "Unable to open file for fastq out" + c.problem + "\n"));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(file_exists(dir.file("contigs")), existed);
      EXPECT_EQ(file_exists(dir.file("out.agp")), existed);
      if (existed) {
        EXPECT_EQ(read_file(dir.file("contigs")), "old contigs\n");
        EXPECT_EQ(read_file(dir.file("out.agp")), "old agp\n");
      }
      // Counting the folder's entries finds leftovers under any name, which the two file_exists
      // checks cannot. The input lies outside this folder, so the expected count is 0, or 2 when
      // the old outputs were put there. The empty braces make the end iterator.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), existed ? 2 : 0)
          << "temporary files left";
    }
  }
}

// A tab in a scaffold name would shift the columns of its AGP lines: the run
// is refused before any output is created.
TEST(Scafsplit, ScaffoldNameWithATabIsRefused) {
  TempDir dir;
  // The first scaffold is valid and has been taken in by the time the second is refused, so the
  // checks for absent files also show that its contig was not left on disk. The name ends at the
  // first space and not at the tab, which is why the message shows both parts around the tab but
  // not "more".
  const std::string in = dir.write("in.fa", ">good\nACGTACGTACGTACGT\n>bad\tname more\nACGTNNNACGTACGTACGT\n");
  const std::vector<std::string> args = {in, "contigs", "out.agp"};
  const auto r = run_tool("scafsplit", args, {dir.path(), ""});
  // The scaffolds stream in, so the run stops at that scaffold, before the
  // loader's totals line.
  EXPECT_EQ(r.out, console_head(args, 1) + "ERROR Karvo_Stage: scaffold name bad\tname holds a tab \n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(file_exists(dir.file("contigs")));
  EXPECT_FALSE(file_exists(dir.file("out.agp")));
}

// An output that is the file standard output is open on would put console
// lines among the contig bases: refused before the input is read.
TEST(Scafsplit, OutputThatIsStandardOutputIsRefused) {
  TempDir dir;
  const std::string in = dir.write("in.fa", ">good\nACGTACGTNNNNACGTACGT\n");
  const std::string log = dir.file("s.txt");
  // Both rounds send standard output to s.txt. The first names it through /dev/stdout and the
  // second by its own path, so the tool has to recognise the file and not just the special name.
  for (const std::vector<std::string>& args : {std::vector<std::string>{in, "/dev/stdout", "out.agp"},
                                               std::vector<std::string>{in, "contigs", log}}) {
    blackbox::RunOptions options;
    options.cwd = dir.path();
    options.stdoutPath = log;
    const auto r = run_tool("scafsplit", args, options);
    EXPECT_EQ(r.status, 1);
    // The console text is read from the log because standard output was redirected there.
    const std::string text = read_file(log);
    const std::string message = "ERROR main:: output file " + (args[1] == "/dev/stdout" ? args[1] : log) +
                                " is standard output \n";
    // Compares the end of the log with the message. The min keeps the subtraction from wrapping
    // when the log is shorter than the message: with 10 characters of text the start becomes 0 and
    // the comparison fails normally, whereas a wrapped start would make substr throw.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), message.size())), message) << text;
    EXPECT_FALSE(file_exists(dir.file("contigs")));
    EXPECT_FALSE(file_exists(dir.file("out.agp")));
  }
}

// A NUL in a header would end the name early (sc\0x1 and sc\0x2 would both
// be "sc"): the run is refused at that scaffold, before any output exists.
TEST(Scafsplit, ScaffoldHeaderWithANulIsRefused) {
  struct Case {
    std::string header;
    std::string shown;
  };
  // The lengths are given explicitly because a string built from a plain literal would stop at the
  // NUL: "sc", the NUL and "x1" make 5, and "sc more", the NUL and "text" make 12. The x also
  // keeps the digit out of the octal escape. In the third case the NUL lies behind the name, so
  // the message shows plain "sc", but the header is refused all the same.
  for (const Case& c : {Case{std::string("sc\0x1", 5), "sc\\0x1"}, Case{std::string("\0", 1), "\\0"},
                        Case{std::string("sc more\0text", 12), "sc"}}) {
    TempDir dir;
    const std::string in = dir.write("in.fa", ">good\nACGTACGTACGTACGT\n>" + c.header + "\nACGTNNNACGTACGTACGT\n");
    const std::vector<std::string> args = {in, "contigs", "out.agp"};
    const auto r = run_tool("scafsplit", args, {dir.path(), ""});
    EXPECT_EQ(r.out, console_head(args, 1) + "ERROR Karvo_Stage: scaffold header " + c.shown + " holds a NUL byte \n")
        << c.shown;
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(dir.file("contigs")));
    EXPECT_FALSE(file_exists(dir.file("out.agp")));
  }
}

// Every entry dropped by the loader: a completed run with two empty files.
TEST(Scafsplit, NoEntryLeftWritesEmptyFiles) {
  TempDir dir;
  // Twelve bases with four quality characters make the entry invalid, and it is the only one in
  // the file. Unlike an input without any header, this ends with status 0 and totals of zero, and
  // no prefix line is printed because no scaffold gets through.
  const std::string in = dir.write("bad.fq", "@read1\nACGTACGTACGT\n+\nIIII\n");
  const std::vector<std::string> args = {in, "contigs", "out.agp"};
  const auto r = run_tool("scafsplit", args, {dir.path(), ""});
  EXPECT_EQ(r.out, console_head(args, 1) +
                       "Warning: read1                (5) has 12 bases and 4 quals, skipping entry\n"
                       "Total memory = 0, total bases = 0, Qbases(23) = 0, segments = 0\n" +
                       kClosing);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("contigs")), "");
  EXPECT_EQ(read_file(dir.file("out.agp")), "");
}

// With -unique 0 numbering restarts with each new prefix, so names repeat
// within one file.
TEST(Scafsplit, ScaffoldOfGapsOnlyAndRepeatedNames) {
  TempDir dir;
  // The scaffolds are 5, 17, 21 and 20 bases long, 63 in total. The lower-case n run counts as a
  // gap like upper-case N, and runs of three are long enough to split. The prefix is the first
  // five characters of the name, or the whole name when it is shorter, so alpha_3 returns to
  // "alpha" after "beta" and its numbers start again at 0.
  const std::string in = dir.write("in.fa",
                                   ">alpha_1\nNNNNN\n"
                                   ">alpha_2\nnnnACGTACGTACGTNN\n"
                                   ">beta\nACGTACGTACNNNACGTACGT\n"
                                   ">alpha_3\nACGTACGTACGTACGTACGT\n");
  const std::vector<std::string> args = {in, "contigs", "out.agp", "-fastq", "0", "-unique", "0"};
  const auto r = run_tool("scafsplit", args, {dir.path(), ""});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, console_head(args, 5) +
                       "Total memory = 92, total bases = 63, Qbases(23) = 63, segments = 4\n"
                       "NNNNN alpha 0\nalpha beta 0\nbeta alpha 0\n"
                       "Warning: contig names repeat from scaffold alpha_3 on (the number restarts when the name "
                       "prefix changes); use -unique 1 for names unique in the file\n" +
                       kClosing);
  // A leading gap is numbered as if a contig stood before it: its line has part number 2 and the
  // contig after it has 3. The contig numbers move on in the same way, so alpha_1's gap and
  // alpha_2's opening gap leave 0 and 1 unused and the first contig written is contig_000000002.
  EXPECT_EQ(read_file(dir.file("out.agp")),
            "alpha_1\t1\t5\t2\tN\t5\tfragment\tyes\n"
            "alpha_2\t1\t3\t2\tN\t3\tfragment\tyes\n"
            "alpha_2\t4\t16\t3\tW\tcontig_000000002\t1\t13\t+\n"
            "beta\t1\t10\t1\tW\tcontig_000000000\t1\t10\t+\n"
            "beta\t11\t13\t2\tN\t3\tfragment\tyes\n"
            "alpha_3\t1\t20\t1\tW\tcontig_000000000\t1\t20\t+\n");
  EXPECT_EQ(read_file(dir.file("contigs")),
            ">contig_000000002 alpha_2 1 2 13 3 1\nACGTACGTACGTN\n"
            ">contig_000000000\nACGTACGTAC\n"
            ">contig_000000000 alpha_3 3 12 20 0 0\nACGTACGTACGTACGTACGT\n");
}

// Archive-style names interleave prefixes, so with -unique 0 restarted
// numbers repeat names already written; by default (-unique 1) the numbers
// run through the whole file instead.
TEST(Scafsplit, RepeatedContigNamesAreReportedOrAvoided) {
  TempDir dir;
  const std::string gapped = "ACGTACGTACNNNNNACGTACGTAC\n";
  const std::string in = dir.write("in.fa", ">NC_000001.11\n" + gapped + ">NC_000002.12\n" + gapped +
                                                ">NW_000003.1\n" + gapped + ">NC_000004.1\n" + gapped);
  // The memory figure is the 100 bases plus the four names, 12 + 12 + 11 + 11 characters, and one
  // more byte for each name.
  const std::string loaded = "Total memory = 150, total bases = 100, Qbases(23) = 100, segments = 4\n";
  const std::string warning =
      "Warning: contig names repeat from scaffold NW_000003.1 on (the number restarts when the name prefix "
      "changes); use -unique 1 for names unique in the file\n";
  struct Case {
    std::vector<std::string> options;
    std::string console;
    std::vector<int> numbers;
  };
  // `numbers` lists the contig numbers in file order, two for each scaffold. With -unique 0 the
  // first two scaffolds share the prefix NC_00 and take 0 to 3, then NW_00 and the returning NC_00
  // each start at 0. The warning stands right after the prefix line of NW_000003.1, where the
  // first repeat happens, and is not printed again for the fourth scaffold.
  const std::vector<Case> cases = {
      {{"-fastq", "0"}, "NNNNN NC_00 0\nNC_00 NW_00 0\nNW_00 NC_00 0\n", {0, 1, 2, 3, 4, 5, 6, 7}},
      {{"-fastq", "0", "-unique", "0"}, "NNNNN NC_00 0\nNC_00 NW_00 0\n" + warning + "NW_00 NC_00 0\n",
       {0, 1, 2, 3, 0, 1, 0, 1}},
      {{"-unique", "1", "-fastq", "0"}, "NNNNN NC_00 0\nNC_00 NW_00 0\nNW_00 NC_00 0\n", {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {in, "contigs", "out.agp"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = run_tool("scafsplit", args, {dir.path(), ""});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, console_head(args, 1 + static_cast<int>(c.options.size())) + loaded + c.console + kClosing);
    std::string agp;
    std::string contigs;
    const char* objects[] = {"NC_000001.11", "NC_000002.12", "NW_000003.1", "NC_000004.1"};
    // Builds both expected files from the number list. The scaffold is i / 2, and an even i is its
    // first contig, which also brings the gap line after it. For i = 5 in the first case that
    // gives contig_000000005 in NW_000003.1 with the header fields 2 14 10 15 0, where 2 is the
    // scaffold's index from zero.
    for (size_t i = 0; i < c.numbers.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "contig_%09d", c.numbers[i]);
      const std::string object = objects[i / 2];
      if (i % 2 == 0) {
        agp += object + "\t1\t10\t1\tW\t" + name + "\t1\t10\t+\n" + object + "\t11\t15\t2\tN\t5\tfragment\tyes\n";
        contigs += std::string(">") + name + "\nACGTACGTAC\n";
      } else {
        agp += object + "\t16\t25\t3\tW\t" + name + "\t1\t10\t+\n";
        contigs += std::string(">") + name + " " + object + " " + std::to_string(i / 2) + " 14 10 15 0\nACGTACGTAC\n";
      }
    }
    EXPECT_EQ(read_file(dir.file("out.agp")), agp);
    EXPECT_EQ(read_file(dir.file("contigs")), contigs);
  }
}

// -agp 2 writes AGP 2.1: a version line, 9-column gap lines, and component
// names unique in the file unless -unique 0 is given. Any other value keeps
// the 1.1 layout (shown with -unique 0, whose names kWorkedAgp pins).
TEST(Scafsplit, AgpVersionOption) {
  // Holds the lines that do not depend on -unique; the ctg9 line is added for each case. The gap
  // lines differ from the 1.1 layout in saying scaffold instead of fragment and in having a ninth
  // column.
  const std::string agp21 =
      "##agp-version\t2.1\n"
      "scaffold1\t1\t10\t1\tW\tcontig_000000000\t1\t10\t+\n"
      "scaffold1\t11\t15\t2\tN\t5\tscaffold\tyes\tunspecified\n"
      "scaffold1\t16\t27\t3\tW\tcontig_000000001\t1\t12\t+\n"
      "scaffold2\t1\t7\t1\tW\tcontig_000000002\t1\t7\t+\n"
      "scaffold2\t8\t11\t2\tN\t4\tscaffold\tyes\tunspecified\n"
      "scaffold2\t12\t23\t3\tW\tcontig_000000003\t1\t12\t+\n";
  const std::string repeated = "ctg9\t1\t15\t1\tW\tcontig_000000000\t1\t15\t+\n";
  const std::string unique = "ctg9\t1\t15\t1\tW\tcontig_000000004\t1\t15\t+\n";
  std::string uniqueFasta = kWorkedFasta;
  // The last match is the ctg9 entry; a search from the front would rename scaffold1's first
  // contig instead. The 16 is the length of the name, 7 characters and 9 digits. The new number is
  // 4 because the two scaffolds before it use 0 to 3.
  uniqueFasta.replace(uniqueFasta.rfind("contig_000000000"), 16, "contig_000000004");
  const std::string uniquePrefixes = "NNNNN scaff 0\nscaff ctg9 0\n";
  struct Case {
    std::vector<std::string> options;
    std::string agp;
    std::string prefixes;
    std::string contigs;
    std::string warnings = "";
  };
  // The first and fourth cases show that -unique stays at 1 both when it is absent and when its
  // value is not a number. The options also come in different orders, so neither -agp nor -unique
  // may depend on being read first. An -agp of 3 is accepted without a warning.
  const std::vector<Case> cases = {
      {{"-agp", "2", "-fastq", "0"}, agp21 + unique, uniquePrefixes, uniqueFasta},
      {{"-agp", "2", "-unique", "1", "-fastq", "0"}, agp21 + unique, uniquePrefixes, uniqueFasta},
      {{"-unique", "0", "-agp", "2", "-fastq", "0"}, agp21 + repeated, kWorkedPrefixes, kWorkedFasta},
      {{"-agp", "2", "-unique", "no", "-fastq", "0"}, agp21 + unique, uniquePrefixes, uniqueFasta,
       "Warning: scafsplit: option -unique needs a number, not 'no'; left at 1\n"},
      {{"-agp", "1", "-fastq", "0", "-unique", "0"}, kWorkedAgp, kWorkedPrefixes, kWorkedFasta},
      {{"-agp", "3", "-fastq", "0", "-unique", "0"}, kWorkedAgp, kWorkedPrefixes, kWorkedFasta},
      {{"-agp", "x", "-fastq", "0", "-unique", "0"}, kWorkedAgp, kWorkedPrefixes, kWorkedFasta,
       "Warning: scafsplit: option -agp needs a number, not 'x'; left at 1\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args = {kWorkedFa, "contigs", "out.agp"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const std::string what = testing::PrintToString(c.options);
    const auto r = run_tool("scafsplit", args, {dir.path(), ""});
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.out, console_head(args, 1 + static_cast<int>(c.options.size()), "", c.warnings) + kLoadedFa +
                         c.prefixes + kClosing)
        << what;
    EXPECT_EQ(read_file(dir.file("out.agp")), c.agp) << what;
    EXPECT_EQ(read_file(dir.file("contigs")), c.contigs) << what;
  }
}

// The component names of an AGP 2.1 file, each checked for a repeat as an
// archive's validator does.
std::vector<std::string> repeated_components(const std::string& agp) {
  std::set<std::string> seen;
  std::vector<std::string> repeats;
  size_t at = 0;
  while (at < agp.size()) {
    size_t end = agp.find('\n', at);
    // A last line without a newline is still read up to the end of the text. The position is then
    // moved one past the end, which finishes the outer loop.
    if (end == std::string::npos) end = agp.size();
    const std::string line = agp.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    for (size_t from = 0;;) {
      const size_t tab = line.find('\t', from);
      // On the last column find gives npos, and the length computed from it is larger than what
      // remains, so substr takes the rest of the line. The column has to be stored before the
      // break, or the last one would be lost.
      cols.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    // The type column is tested because the sixth column of a gap line holds the gap length, and
    // equal lengths such as 5 and 5 would otherwise look like repeated names. The size is checked
    // first so that a short line is not indexed past its end. The insert reports false when the
    // name was already in the set.
    if (cols.size() >= 6 && cols[4] == "W" && !seen.insert(cols[5]).second) repeats.push_back(cols[5]);
  }
  return repeats;
}

// Names come out distinct under either AGP layout, unless -unique 0 asks for
// the numbering that restarts with interleaved name prefixes (warned).
TEST(Scafsplit, AgpTwoComponentNamesAreUnique) {
  TempDir dir;
  const std::string gapped = "ACGTACGTACNNNNNACGTACGTAC\n";
  const std::string in = dir.write("in.fa", ">NC_000001.11\n" + gapped + ">NW_000002.1\n" + gapped +
                                                ">NC_000003.1\n" + gapped + ">NW_000004.1\n" + gapped);
  struct Case {
    std::vector<std::string> options;
    size_t repeats;
    bool warned;
  };
  // The prefixes alternate between NC_00 and NW_00, so with -unique 0 the numbering restarts at
  // each scaffold. The four scaffolds have two contigs each and write 0 and 1 four times: 8 names,
  // 2 of them distinct, hence 6 repeats. The AGP version makes no difference to this.
  const std::vector<Case> cases = {
      {{"-agp", "2"}, 0, false},
      {{"-agp", "2", "-fastq", "0"}, 0, false},
      {{"-agp", "2", "-unique", "0"}, 6, true},
      {{"-agp", "1"}, 0, false},
      {{"-agp", "1", "-unique", "0"}, 6, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {in, "contigs", "out.agp"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const std::string what = testing::PrintToString(c.options);
    const auto r = run_tool("scafsplit", args, {dir.path(), ""});
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(repeated_components(read_file(dir.file("out.agp"))).size(), c.repeats) << what;
    // Compares presence with expectation in both directions, so a warning in a run with distinct
    // names fails just as a missing one does. The first repeat is at the second scaffold here,
    // because its prefix already differs from the first.
    EXPECT_EQ(r.out.find("Warning: contig names repeat from scaffold NW_000002.1 on") != std::string::npos, c.warned)
        << what;
  }
}

// A name beginning with # would make its AGP lines read as comments: the
// run is refused at that scaffold, in either AGP layout, and nothing is
// written or replaced.
TEST(Scafsplit, ScaffoldNameBeginningWithHashIsRefused) {
  struct Case {
    std::string input;
    std::vector<std::string> options;
    std::string name;
  };
  // The hash name comes first in one input and after a valid scaffold in others, so a refusal
  // midway through the file is covered too. The last input is FASTQ although the file is called
  // in.fa, which shows that the format is taken from the content. The name is cut at the space, so
  // "more" is not in the message.
  const std::vector<Case> cases = {
      {">#obj\nACGTACGTACGTACGT\n", {}, "#obj"},
      {">good\nACGTACGTACGTACGT\n>#obj more\nACGTNNNACGTACGTACGT\n", {"-agp", "2"}, "#obj"},
      {">good\nACGTACGTACGTACGT\n>##agp-version\nACGTACGTACGTACGT\n", {"-agp", "1", "-fastq", "0"}, "##agp-version"},
      {"@#read\nACGTACGTACGTACGT\n+\nIIIIIIIIIIIIIIII\n", {"-agp", "2", "-unique", "1"}, "#read"},
  };
  for (const bool existed : {false, true}) {
    for (const Case& c : cases) {
      TempDir dir;
      const std::string in = dir.write("in.fa", c.input);
      if (existed) {
        dir.write("contigs", "old contigs\n");
        dir.write("out.agp", "old agp\n");
      }
      std::vector<std::string> args = {in, "contigs", "out.agp"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const auto r = run_tool("scafsplit", args, {dir.path(), ""});
      EXPECT_EQ(r.out, console_head(args, 1 + static_cast<int>(c.options.size())) + "ERROR Karvo_Stage: scaffold name " +
                           c.name + " begins with # \n")
          << c.name;
      EXPECT_EQ(r.status, 1) << c.name;
      // The input is in the same folder and is counted too: 1 entry alone, or 3 with the two old
      // outputs. A temporary file left by the refused run would raise the number.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), existed ? 3 : 1)
          << "files left behind";
      if (existed) {
        EXPECT_EQ(read_file(dir.file("contigs")), "old contigs\n");
        EXPECT_EQ(read_file(dir.file("out.agp")), "old agp\n");
      }
    }
  }
}

}  // namespace
