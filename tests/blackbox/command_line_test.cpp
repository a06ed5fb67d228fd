// Black-box tests of what every tool's command line answers a user with: the
// usage lines, and the warnings for option words and values that a run
// cannot use.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness.h"

using blackbox::fixture;
using blackbox::read_file;
using blackbox::run_tool;
using blackbox::startup_lines;
using blackbox::TempDir;

namespace {

// The warning lines of a run that are not about its command line (they also
// go to standard error): scafsplit's repeated contig names.
std::string run_warnings(const std::string& out) {
  // Collects matches from the captured console text, so a test can compare standard error with
  // what the console showed. The result is empty when the run printed no such warning.
  std::string found;
  // The step of one past a match keeps find from returning the same position again. A match inside
  // a line is passed over by the test below, which accepts a warning at the start of the text or
  // right after a newline.
  for (size_t at = 0; (at = out.find("Warning: contig names repeat", at)) != std::string::npos; ++at) {
    if (at == 0 || out[at - 1] == '\n') found += out.substr(at, out.find('\n', at) + 1 - at);
  }
  return found;
}

// UsageLines expects this ahead of kScafsplitUsage on the console. The other tools' leading lines
// come from startup_lines instead. usage_of leaves it out, because there the usage text is
// searched for within standard error and not compared whole.
const std::string kScafsplitBanner = "OrdalHist Version 1.02\n";

// Builds the line from the path the tool is started by, not its bare name, so the expected text
// follows the place the tools are run from. scafjoin's usage shows the bare name and is therefore
// spelled out in usage_of.
std::string usage_line(const std::string& tool, const std::string& arguments) {
  return "Usage: " + blackbox::tool_path(tool) + " " + arguments + "\n";
}

// Initialized before main runs, so tool_path must work without anything a test sets up. Both
// UsageLines and usage_of take scafsplit's text from here, so a change of wording is made once.
const std::string kScafsplitUsage =
    usage_line("scafsplit", "<scaffold file> <contig file> <agp file> [-fastq 1|0] [-unique 0|1] [-agp 1|2]") +
    "Note: for all default values, the use of any parameters is optional.\n";

// One command line that ends in usage and exit status 1. The out field is the complete console
// text, compared for equality, so one extra or missing line fails the case.
struct UsageCase {
  const char* what;
  std::string tool;
  std::vector<std::string> args;
  std::string out;
};

// The usage line names the arguments in the order the tool takes them.
TEST(CommandLine, UsageLines) {
  // An input that exists, so the hitsieve_rc case with a dangling -rc is refused for its option
  // word and not for a missing file.
  const std::string hits = fixture("hitsieve/mixed.txt");
  const std::vector<UsageCase> cases = {
      {"scafsplit alone", "scafsplit", {}, kScafsplitBanner + kScafsplitUsage},
      {"scafsplit with a trailing option word", "scafsplit", {"in.fa", "c.fq", "a.agp", "-agp"},
       kScafsplitBanner + kScafsplitUsage},
      {"hitsieve alone", "hitsieve", {}, startup_lines("hitsieve") + usage_line("hitsieve", "[-edge 2000] <vantor_output file>")},
      {"hitsieve_merge alone", "hitsieve_merge", {},
       startup_lines("hitsieve") + usage_line("hitsieve_merge", "[-edge 2000] <vantor_output file>")},
      {"hitsieve_rc with a trailing option word", "hitsieve_rc", {hits, "-rc"},
       startup_lines("hitsieve") + usage_line("hitsieve_rc", "[-edge 2000] <vantor_output file>")},
      {"linksift alone", "linksift", {},
       startup_lines("linksift") + usage_line("linksift", "<merge_link_file> <output_link_file>")},
      {"linksift without an output", "linksift", {"links.txt"},
       startup_lines("linksift") + usage_line("linksift", "<merge_link_file> <output_link_file>")},
  };
  for (const UsageCase& c : cases) {
    // A fresh folder for each case is also the working directory, so the relative name c.fq of the
    // trailing option case would appear here if the tool opened its output before refusing.
    TempDir dir;
    const auto r = run_tool(c.tool, c.args, {dir.path(), ""});
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_FALSE(blackbox::file_exists(dir.file("c.fq"))) << c.what;
  }
}

// Drops the lines that echo the command line (scafsplit prints it, and the
// option count and argument count that follow from it).
std::string without_echo(const std::string& out, const std::string& tool) {
  // Walks the text line by line and keeps each newline with its line, so the lines that stay are
  // joined unchanged. StrayWordsAreWarnedAbout needs this because the stray run has more words
  // than the plain one, and the dropped lines would differ for that reason alone.
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    // A last line without a newline runs to the end of the text, which also ends the loop.
    end = end == std::string::npos ? out.size() : end + 1;
    const std::string line = out.substr(at, end - at);
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the rest of the line.
    const bool echo = line.rfind(blackbox::tool_path(tool) + " ", 0) == 0 || line.rfind("Input file: ", 0) == 0 ||
                      line.rfind("names: ", 0) == 0;
    if (!echo) kept += line;
    at = end;
  }
  return kept;
}

// One pair of runs. The text in warnings is matched as a single block in the console, so several
// warnings must be listed in the order of the stray words, with nothing printed between them.
struct WarningCase {
  const char* what;
  std::string tool;
  std::vector<std::string> plain;  // the run without the stray words ("IN", "OUT", "AGP" stand for files)
  std::vector<std::string> stray;  // the same run with them
  std::string warnings;            // on standard error, and in the console
};

// Puts real paths in place of the placeholder words. Only a whole word is replaced: "IN" becomes
// the input path, while "DIR/none.txt" or "-uniq" passes through unchanged. The output names
// chosen here are the ones outputs_of looks for, so the two must be changed together.
std::vector<std::string> with_files(const std::vector<std::string>& args, const TempDir& dir, const std::string& in) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    out.push_back(a == "IN" ? in : a == "OUT" ? dir.file("out") : a == "AGP" ? dir.file("out.agp") : a);
  }
  return out;
}

// Gives the path of an input the tool accepts. For linksift the file is written into the run's
// folder, so its path differs from run to run; the others are shared fixtures that no run may
// write to. Any other tool name gets the hitsieve fixture, which scafjoin's callers replace with
// an AGP file.
std::string input_of(const std::string& tool, const TempDir& dir) {
  if (tool == "scafsplit") return fixture("scafsplit/worked.fq");
  if (tool == "linksift") return dir.write("links.txt", "L ctg_a a 1 0 3 11 12 13 14 15 16 17\nL ctg_b b 2 3 6 11 12 13 14 15 16 17\n");
  return fixture("hitsieve/mixed.txt");
}

// Gathers the run's output files into one string that can be compared at once. A file that does
// not exist adds nothing, while an empty one still adds its heading "out:" and a newline, so a
// missing output and an empty output compare as different.
std::string outputs_of(const TempDir& dir) {
  std::string text;
  for (const char* name : {"out", "out.agp"}) {
    if (blackbox::file_exists(dir.file(name))) text += std::string(name) + ":\n" + read_file(dir.file(name));
  }
  return text;
}

// A word the run cannot use is warned about, once, on standard error and in
// the console; the run goes on exactly as without it.
TEST(CommandLine, StrayWordsAreWarnedAbout) {
  // The number after "left at" is the value in force before the bad word. In the case with -unique
  // given twice, the plain run carries the same first -unique 1, so the two runs differ by the
  // second pair alone. An empty string as a value is a word of its own and shows as '' in the
  // warning.
  const std::vector<WarningCase> cases = {
      {"a misspelt option word", "scafsplit", {"IN", "OUT", "AGP"}, {"IN", "OUT", "AGP", "-uniq", "1"},
       "Warning: scafsplit: unknown option -uniq ignored\n"},
      {"a double-dash option word", "scafsplit", {"IN", "OUT", "AGP"}, {"IN", "OUT", "AGP", "--fastq", "0"},
       "Warning: scafsplit: unknown option --fastq ignored\n"},
      {"a word for a number", "scafsplit", {"IN", "OUT", "AGP"}, {"IN", "OUT", "AGP", "-fastq", "no"},
       "Warning: scafsplit: option -fastq needs a number, not 'no'; left at 1\n"},
      {"a word for a number after a number", "scafsplit", {"IN", "OUT", "AGP", "-unique", "1"},
       {"IN", "OUT", "AGP", "-unique", "1", "-unique", "yes"},
       "Warning: scafsplit: option -unique needs a number, not 'yes'; left at 1\n"},
      {"an empty value", "scafsplit", {"IN", "OUT", "AGP"}, {"IN", "OUT", "AGP", "-kmer", ""},
       "Warning: scafsplit: option -kmer needs a number, not ''; left at 17\n"},
      {"help behind the files", "scafsplit", {"IN", "OUT", "AGP"}, {"IN", "OUT", "AGP", "--help"},
       "Warning: scafsplit: unknown option --help ignored (--help is answered only as the only argument)\n"},
      {"each stray word its own line", "scafsplit", {"IN", "OUT", "AGP"},
       {"IN", "OUT", "AGP", "-depth", "deep", "-x", "--version"},
       "Warning: scafsplit: option -depth needs a number, not 'deep'; left at 10\n"
       "Warning: scafsplit: unknown option -x ignored\n"
       "Warning: scafsplit: unknown option --version ignored (--version is answered only as the only argument)\n"},
      {"hitsieve_rc strand word", "hitsieve_rc", {"IN"}, {"-rc", "yes", "IN"},
       "Warning: hitsieve_rc: option -rc needs a number, not 'yes'; left at 0\n"},
      {"hitsieve words after the file", "hitsieve", {"IN"}, {"IN", "-uniq", "-h"},
       "Warning: hitsieve: unknown option -uniq ignored\n"
       "Warning: hitsieve: unknown option -h ignored (-h is answered only as the only argument)\n"},
      {"hitsieve_merge value", "hitsieve_merge", {"IN"}, {"-mod", "many", "IN"},
       "Warning: hitsieve_merge: option -mod needs a number, not 'many'; left at 0\n"},
      {"linksift value and stray word", "linksift", {"IN", "OUT"}, {"-fastq", "zz", "IN", "OUT", "--name"},
       "Warning: linksift: option -fastq needs a number, not 'zz'; left at 1\n"
       "Warning: linksift: unknown option --name ignored\n"},
  };
  for (const WarningCase& c : cases) {
    // Two folders, so neither run finds or overwrites the other's outputs, and an output that only
    // one of them makes shows up in the comparison.
    TempDir plainDir;
    TempDir strayDir;
    const auto plain = run_tool(c.tool, with_files(c.plain, plainDir, input_of(c.tool, plainDir)), {plainDir.path(), ""});
    const auto stray = run_tool(c.tool, with_files(c.stray, strayDir, input_of(c.tool, strayDir)), {strayDir.path(), ""});
    // Besides the option warnings, only the run's own warnings (scafsplit's
    // repeated contig names, the same with and without the stray words).
    EXPECT_EQ(stray.err, c.warnings + run_warnings(stray.out)) << c.what;
    EXPECT_EQ(run_warnings(stray.out), run_warnings(plain.out)) << c.what;
    EXPECT_EQ(stray.status, plain.status) << c.what;
    // Together with the check above, this requires both runs to succeed. Equal statuses alone
    // would also hold if both had failed.
    EXPECT_EQ(plain.status, 0) << c.what;
    EXPECT_EQ(outputs_of(strayDir), outputs_of(plainDir)) << c.what;
    std::string out = stray.out;
    // The warnings are cut out of the stray console, and what is left must equal the plain
    // console. This shows that a stray word changes nothing else that is printed.
    const size_t at = out.find(c.warnings);
    // An assertion that ends the test, because erase throws when it is given npos as its position.
    // The cases after a failing one are then not run.
    ASSERT_NE(at, std::string::npos) << c.what << "\n" << out;
    out.erase(at, c.warnings.size());
    // The paths of the two runs differ only by their folders.
    std::string expected = plain.out;
    // Rewrites the plain run's folder to the stray run's wherever it occurs in the expected
    // console, since linksift's input and the outputs lie in those folders. The search starts
    // again from the front after each replacement.
    for (size_t p; (p = expected.find(plainDir.path())) != std::string::npos;) {
      expected.replace(p, plainDir.path().size(), strayDir.path());
    }
    EXPECT_EQ(without_echo(out, c.tool), without_echo(expected, c.tool)) << c.what;
  }
}

// Words the run uses are never warned about: values, and option values that
// look like option words.
TEST(CommandLine, UsedWordsPassInSilence) {
  TempDir dir;
  const std::string links = input_of("linksift", dir);
  // The word -3 is the value of -name although it starts with a dash, and must not be reported as
  // an unknown option. The output name out is relative and lands in the working directory.
  const auto sift = run_tool("linksift", {"-name", "-3", "-fastq", "0", links, "out"}, {dir.path(), ""});
  EXPECT_EQ(sift.status, 0);
  EXPECT_EQ(sift.err, "");
  const auto split = run_tool("scafsplit", {fixture("scafsplit/worked.fq"), "c.fq", "a.agp", "-SCG", "-kmer2", "-5"},
                              {dir.path(), ""});
  EXPECT_EQ(split.status, 0);
  // Standard error may hold the repeated contig names warning and nothing more. The next check
  // looks at the console as well, which catches an option warning printed there but not on
  // standard error.
  EXPECT_EQ(split.err, run_warnings(split.out));
  EXPECT_EQ(split.out.find("Warning: scafsplit"), std::string::npos);
}

}  // namespace

namespace {

// The files of one run in a fresh folder: "IN" the tool's input, "OUT" and
// "AGP" its outputs there (see with_files).
struct ToolRun {
  // The folder is kept in the same object as the results, so it exists for as long as they are
  // compared. console_of needs its path after the run has ended.
  TempDir dir;
  blackbox::RunResult result;
  std::string outputs;
};

// Prepares the folder, runs the tool and collects its files in one call. Returning a pointer hands
// the run to the caller without copying or moving its TempDir.
std::unique_ptr<ToolRun> run_in_dir(const std::string& tool, const std::vector<std::string>& args,
                                    const blackbox::RunOptions& more = {}) {
  auto owned = std::make_unique<ToolRun>();
  ToolRun& run = *owned;
  // A copy of the caller's options whose working directory is then replaced, so a cwd set in
  // `more` has no effect.
  blackbox::RunOptions options = more;
  options.cwd = run.dir.path();
  // For linksift this call also writes the input file. For scafjoin the returned path is dropped
  // and replaced by the AGP written below.
  std::string in = input_of(tool, run.dir);
  if (tool == "scafjoin") {
    // IN the AGP, "CTG" its contigs.
    in = run.dir.write("in.agp", "s1\t1\t8\t1\tW\tc1\t1\t8\t+\ns1\t9\t18\t2\tN\t10\tscaffold\tyes\tpaired-ends\n"
                                 "s1\t19\t26\t3\tW\tc2\t1\t8\t-\n");
    // The contigs must match the AGP above: 8 bases of c1 at 1 to 8, a gap of 10 at 9 to 18, and 8
    // bases of c2 at 19 to 26. Both sequences are their own reverse complement, so the orientation
    // column makes no difference to the joined bases.
    run.dir.write("c.fa", ">c1\nACGTACGT\n>c2\nAACCGGTT\n");
  }
  std::vector<std::string> words = with_files(args, run.dir, in);
  for (std::string& w : words) {
    // with_files does not know "CTG" and passes it through, so it is replaced here, after that
    // call.
    if (w == "CTG") w = run.dir.file("c.fa");
  }
  run.result = run_tool(tool, words, options);
  // Read after the tool has ended, and held as text, so later comparisons do not touch the files
  // again.
  run.outputs = outputs_of(run.dir);
  return owned;
}

// The console of a run with its folder written as "DIR" and, for scafsplit,
// without the line that echoes the command line.
std::string console_of(const ToolRun& run, const std::string& tool) {
  // Makes the consoles of runs in different folders comparable. Unlike without_echo it keeps the
  // "Input file: " and "names: " lines, because the runs compared here have the same options and
  // only their order changes.
  std::string text = run.result.out;
  for (size_t p; (p = text.find(run.dir.path())) != std::string::npos;) text.replace(p, run.dir.path().size(), "DIR");
  std::string kept;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    if (line.rfind(blackbox::tool_path(tool) + " ", 0) != 0) kept += line;
    at = end;
  }
  return kept;
}

// One set of options in its usual order and in other orders. Each entry of moved is compared with
// the usual run and not with its neighbours.
struct AnywhereCase {
  std::string tool;
  std::vector<std::string> usual;                // options where the tool always took them
  std::vector<std::vector<std::string>> moved;   // the same options elsewhere
};

// An option means the same wherever it stands, and "--" ends the options.
TEST(CommandLine, OptionsAnywhereMeanTheSame) {
  // Some of the moved lines also swap a spelling, --output for -o and --level for -level, and must
  // still give the same result. Where no OUT is named, outputs_of returns an empty string for both
  // runs and the console comparison carries the case.
  const std::vector<AnywhereCase> cases = {
      {"hitsieve", {"-edge", "5", "-o", "OUT", "IN"}, {{"IN", "-o", "OUT", "-edge", "5"}, {"-o", "OUT", "IN", "-edge", "5"},
                                                       {"-edge", "5", "-o", "OUT", "--", "IN"}}},
      {"hitsieve", {"-mod", "3", "IN"}, {{"IN", "-mod", "3"}}},
      {"hitsieve_merge", {"-map", "4", "IN"}, {{"IN", "-map", "4"}}},
      {"hitsieve_rc", {"-rc", "1", "IN"}, {{"IN", "-rc", "1"}, {"-rc", "1", "--", "IN"}}},
      {"hitsieve_rc", {"-rc", "1", "-o", "OUT", "IN"}, {{"IN", "--output", "OUT", "-rc", "1"}}},
      {"linksift", {"-fastq", "0", "-level", "3", "IN", "OUT"},
       {{"IN", "-fastq", "0", "OUT", "-level", "3"}, {"IN", "OUT", "-fastq", "0", "--level", "3"}}},
      {"scafsplit", {"IN", "OUT", "AGP", "-fastq", "0", "-unique", "1"},
       {{"-fastq", "0", "IN", "OUT", "AGP", "-unique", "1"}, {"IN", "-fastq", "0", "OUT", "-unique", "1", "AGP"}}},
      {"scafjoin", {"IN", "CTG", "OUT", "-width", "5"}, {{"-width", "5", "IN", "CTG", "OUT"}, {"IN", "-width", "5", "CTG", "OUT"}}},
  };
  for (const AnywhereCase& c : cases) {
    // The usual run is made once for each case and stays alive while the moved ones are compared
    // with it.
    const auto usualRun = run_in_dir(c.tool, c.usual);
    const ToolRun& usual = *usualRun;
    EXPECT_EQ(usual.result.status, 0) << c.tool << "\n" << usual.result.out;
    for (const auto& moved : c.moved) {
      // The words of the failing order, still with their placeholders, for the failure messages.
      std::string shown;
      for (const std::string& w : moved) shown += w + " ";
      const auto movedRun = run_in_dir(c.tool, moved);
      const ToolRun& run = *movedRun;
      EXPECT_EQ(run.result.status, usual.result.status) << c.tool << " " << shown;
      EXPECT_EQ(run.outputs, usual.outputs) << c.tool << " " << shown;
      EXPECT_EQ(console_of(run, c.tool), console_of(usual, c.tool)) << c.tool << " " << shown;
      // Standard error is compared as it is, without replacing the folder, so these cases must not
      // produce a message that names a path inside the run's folder.
      EXPECT_EQ(run.result.err, usual.result.err) << c.tool << " " << shown;
    }
  }
}

// One command line that must be refused with status 1. The errLine field is searched for and need
// not be the full line: "ERROR main:: args " matches whatever follows it. The options have a
// default, so a case gives them only when it redirects standard output or feeds a pipe.
struct RefusalCase {
  const char* what;
  std::string tool;
  std::vector<std::string> args;
  std::string errLine;  // a line standard error must hold ("DIR" for the run's folder)
  blackbox::RunOptions options{};
};

// Replaces DIR inside words too, which with_files does not do: "DIR/no/out" becomes a path below
// the run's folder whose parent does not exist.
std::string with_dir(std::string text, const std::string& dir) {
  for (size_t p; (p = text.find("DIR")) != std::string::npos;) text.replace(p, 3, dir);
  return text;
}

// The usage text alone, without a banner or startup lines. Tools not named here are the hit
// filters, which share one argument list and differ in the path at the front.
std::string usage_of(const std::string& tool) {
  if (tool == "scafsplit") return kScafsplitUsage;
  if (tool == "linksift") return usage_line("linksift", "<merge_link_file> <output_link_file>");
  if (tool == "scafjoin") {
    return "Usage: scafjoin <agp file> <contig file> <scaffold file> [-agp-out FILE] [-width N] [-level N]\n"
           "       scafjoin -check <agp file> <contig file> [-agp-out FILE]\n";
  }
  return usage_line(tool, "[-edge 2000] <vantor_output file>");
}

// Every refusal of every tool has its line on standard error, and creates
// nothing: a word that is not a file name where a file is wanted, a file
// missing from the command line, an output that cannot be made, and the
// faults of the files themselves.
TEST(CommandLine, EveryRefusalIsOnStandardError) {
  // A marker and not text to look for: the loop below recognizes it and searches for usage_of the
  // case's tool instead.
  const std::string usage = "USAGE";
  blackbox::RunOptions toOut;
  // Sends standard output to a file that the cases name again as DIR/OUTFILE, so the tool is asked
  // to write an output over its own standard output. The loop turns this name into a path in the
  // run's folder.
  toOut.stdoutPath = "OUTFILE";
  blackbox::RunOptions fromPipe;
  // Standard input is a pipe carrying one hit line. The case that uses it gives no -o, and its
  // message says that a pipe can be read only once.
  fromPipe.stdinIsPipe = true;
  fromPipe.stdinText = "r1 1 q s 1 2 3 4 F 5 0.5 6 7\n";
  // Placeholders follow different rules in the two columns. In args, IN, OUT, AGP and CTG stand
  // for files as whole words and DIR may be part of a word. In errLine only IN and DIR are
  // replaced, so a message about an output has to be written with DIR/ and the file's name.
  const std::vector<RefusalCase> cases = {
      {"hitsieve without a file", "hitsieve", {}, usage},
      {"hitsieve -o an option word", "hitsieve", {"-o", "-edge", "IN"}, usage},
      {"hitsieve -o a dash word", "hitsieve_merge", {"IN", "-o", "-kept"}, usage},
      {"hitsieve a dangling option", "hitsieve_rc", {"IN", "-o"}, usage},
      {"hitsieve a missing input", "hitsieve", {"DIR/none.txt"}, "ERROR main:: args DIR/none.txt: No such file or directory"},
      {"hitsieve only options", "hitsieve", {"-edge", "5"}, "ERROR main:: args "},
      {"hitsieve -o in a missing folder", "hitsieve", {"IN", "-o", "DIR/no/kept"},
       "ERROR main:: output file DIR/no/kept: No such file or directory"},
      {"linksift alone", "linksift", {}, usage},
      {"linksift an option word for the output", "linksift", {"IN", "-out"}, usage},
      {"linksift without an output", "linksift", {"IN"}, usage},
      {"linksift only options", "linksift", {"-fastq", "1"}, "ERROR main:: reads group file "},
      {"linksift output in a missing folder", "linksift", {"IN", "DIR/no/out"},
       "ERROR Memory_Allocate:: reads group file DIR/no/out: No such file or directory"},
      {"linksift output is the input", "linksift", {"IN", "IN"}, "ERROR main:: output file is the input file "},
      {"scafsplit alone", "scafsplit", {}, usage},
      {"scafsplit without the AGP name", "scafsplit", {"IN", "OUT"}, usage},
      {"scafsplit an unknown word for a file", "scafsplit", {"IN", "-c.fq", "AGP"}, usage},
      {"scafsplit a dangling option", "scafsplit", {"IN", "OUT", "AGP", "-fastq"}, usage},
      {"scafsplit a negative number for a file", "scafsplit", {"IN", "OUT", "-5"}, usage},
      {"scafsplit AGP in a missing folder", "scafsplit", {"IN", "OUT", "DIR/no/a.agp"},
       "Unable to open file for fastq out DIR/no/a.agp: No such file or directory"},
      {"scafsplit output is the input", "scafsplit", {"IN", "IN", "AGP"}, "ERROR main:: output file IN is the input file "},
      {"scafsplit outputs are one file", "scafsplit", {"IN", "OUT", "OUT"}, "ERROR main:: output files are the same file "},
      {"scafsplit output is standard output", "scafsplit", {"IN", "DIR/OUTFILE", "AGP"},
       "ERROR main:: output file DIR/OUTFILE is standard output ", toOut},
      {"scafsplit a missing input", "scafsplit", {"DIR/none.fa", "OUT", "AGP"}, "ERROR pileup: no data found"},
      {"scafjoin alone", "scafjoin", {}, usage},
      {"scafjoin two files", "scafjoin", {"IN", "CTG"}, usage},
      {"scafjoin an option word for -agp-out", "scafjoin", {"IN", "CTG", "OUT", "-agp-out", "-width"}, usage},
      {"scafjoin an unknown option", "scafjoin", {"IN", "CTG", "OUT", "-wide", "5"}, "ERROR scafjoin: unknown option -wide"},
      {"scafjoin a bad value", "scafjoin", {"IN", "CTG", "OUT", "-width", "x"},
       "ERROR scafjoin: -width needs a number of 0 or more, not 'x'"},
      {"scafjoin output is an input", "scafjoin", {"IN", "CTG", "CTG"},
       "ERROR scafjoin: output file DIR/c.fa is the input file DIR/c.fa"},
      {"scafjoin a missing AGP", "scafjoin", {"DIR/none.agp", "CTG", "OUT"}, "ERROR scafjoin: "},
      // "-": standard input and the one output a stream fits.
      {"scafsplit the AGP file to standard output", "scafsplit", {"IN", "OUT", "-"},
       "ERROR main:: the AGP file cannot be standard output (-); name a file, only the contig file can be - "},
      {"scafsplit contigs to standard output, the AGP to its file", "scafsplit", {"IN", "-", "DIR/OUTFILE"},
       "ERROR main:: output file DIR/OUTFILE is standard output ", toOut},
      {"scafjoin both inputs from standard input", "scafjoin", {"-", "-", "OUT"},
       "ERROR scafjoin: the AGP and the contigs cannot both be standard input (-); name one of them as a file"},
      {"scafjoin -agp-out to standard output", "scafjoin", {"IN", "CTG", "-", "-agp-out", "-"},
       "ERROR scafjoin: -agp-out cannot be standard output (-): only the scaffold file can; name a file"},
      {"scafjoin scaffolds to the file of standard output", "scafjoin", {"IN", "CTG", "DIR/OUTFILE"},
       "ERROR scafjoin: output file DIR/OUTFILE is standard output", toOut},
      {"linksift output to the file of standard output", "linksift", {"IN", "DIR/OUTFILE"},
       "ERROR main:: output file is standard output ", toOut},
      {"hitsieve a pipe read in passes", "hitsieve", {"-"}, "ERROR main:: - is a pipe: it can be read only once, with -o FILE ",
       fromPipe},
      {"linksift quiet, output in a missing folder", "linksift", {"-q", "IN", "DIR/no/out"},
       "ERROR Memory_Allocate:: reads group file DIR/no/out: No such file or directory"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled in by hand and not through run_in_dir, because the state of the outputs has to be
    // recorded between writing the inputs and running the tool.
    ToolRun run;
    blackbox::RunOptions options = c.options;
    options.cwd = run.dir.path();
    // An empty path means no redirection and must stay empty; joined to the folder it would name
    // the folder itself.
    if (!options.stdoutPath.empty()) options.stdoutPath = run.dir.file(options.stdoutPath);
    std::string in = input_of(c.tool, run.dir);
    if (c.tool == "scafjoin") {
      in = run.dir.write("in.agp", "s1\t1\t8\t1\tW\tc1\t1\t8\t+\n");
      run.dir.write("c.fa", ">c1\nACGTACGT\n");
    }
    std::vector<std::string> words = with_files(c.args, run.dir, in);
    for (std::string& w : words) {
      if (w == "CTG") w = run.dir.file("c.fa");
      // Applied after the placeholder words are resolved, so it reaches the words that with_files
      // left alone.
      w = with_dir(w, run.dir.path());
    }
    // No step above writes out or out.agp, so this is the empty string, and the comparison after
    // the run means that neither file was created. Inputs and the redirected OUTFILE have other
    // names and are not looked at.
    const std::string before = outputs_of(run.dir);
    const auto r = run_tool(c.tool, words, options);
    EXPECT_EQ(r.status, 1);
    // "IN" before "DIR": a folder's random name may hold "IN" itself.
    std::string wanted = c.errLine;
    // The step over the inserted path keeps an IN inside that path from being replaced again. The
    // message itself must not hold the capitals IN for any other purpose, since each occurrence is
    // taken for the input file.
    for (size_t p = 0; c.errLine != usage && (p = wanted.find("IN", p)) != std::string::npos; p += in.size()) {
      wanted.replace(p, 2, in);
    }
    wanted = c.errLine == usage ? usage_of(c.tool) : with_dir(wanted, run.dir.path());
    EXPECT_NE(r.err.find(wanted), std::string::npos) << "standard error:\n" << r.err << "\nconsole:\n" << r.out;
    EXPECT_EQ(outputs_of(run.dir), before);
  }
}

// What can be checked from the command line is checked before the input is
// read: no line of the input's counts or report shows first.
TEST(CommandLine, CommandLineFaultsComeBeforeTheInputIsRead) {
  // A command line and a text that must be absent from the console. Exit status and standard error
  // are not checked here; the three linksift and scafsplit lines have those checks in
  // EveryRefusalIsOnStandardError.
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    std::string notBefore;  // a console line that only reading the input prints
  };
  // The hitsieve line is of another kind: its text would appear if the 100 after -edge were taken
  // for an input file and not for the option's value.
  const std::vector<Case> cases = {
      {"linksift", {"IN", "DIR/no/out"}, "reads: "},
      {"scafsplit", {"IN", "OUT", "DIR/no/a.agp"}, "total"},
      {"scafsplit", {"IN", "OUT"}, "total"},
      {"hitsieve", {"-o", "k", "IN", "-edge", "100"}, "ERROR main:: args 100"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> words = with_files(c.args, dir, input_of(c.tool, dir));
    for (std::string& w : words) w = with_dir(w, dir.path());
    const auto r = run_tool(c.tool, words, {dir.path(), ""});
    EXPECT_EQ(r.out.find(c.notBefore), std::string::npos) << c.tool << "\n" << r.out;
  }
  // hitsieve's output named after the file, as a getopt user writes it.
  TempDir dir;
  // The -o name is relative, so the file is created in the working directory. It must equal the
  // stored expected result byte for byte, which shows that the input named before -o was filtered
  // in full.
  const auto kept = run_tool("hitsieve", {fixture("hitsieve/mixed.txt"), "-o", "kept.txt"}, {dir.path(), ""});
  EXPECT_EQ(kept.status, 0) << kept.out;
  EXPECT_EQ(read_file(dir.file("kept.txt")), read_file(fixture("hitsieve/mixed.kept")));
}

}  // namespace
