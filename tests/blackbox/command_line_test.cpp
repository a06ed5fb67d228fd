// Black-box tests of what every tool's command line answers a user with: the
// usage lines, and the warnings for option words and values that a run
// cannot use.
#include <gtest/gtest.h>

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
  std::string found;
  for (size_t at = 0; (at = out.find("Warning: contig names repeat", at)) != std::string::npos; ++at) {
    if (at == 0 || out[at - 1] == '\n') found += out.substr(at, out.find('\n', at) + 1 - at);
  }
  return found;
}

const std::string kScafsplitBanner = "OrdalHist Version 1.02\n";

std::string usage_line(const std::string& tool, const std::string& arguments) {
  return "Usage: " + blackbox::tool_path(tool) + " " + arguments + "\n";
}

const std::string kScafsplitUsage =
    usage_line("scafsplit", "<scaffold file> <contig file> <agp file> [-fastq 1|0] [-unique 0|1] [-agp 1|2]") +
    "Note: for all default values, the use of any parameters is optional.\n";

struct UsageCase {
  const char* what;
  std::string tool;
  std::vector<std::string> args;
  std::string out;
};

// The usage line names the arguments in the order the tool takes them.
TEST(CommandLine, UsageLines) {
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
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    const std::string line = out.substr(at, end - at);
    const bool echo = line.rfind(blackbox::tool_path(tool) + " ", 0) == 0 || line.rfind("Input file: ", 0) == 0 ||
                      line.rfind("names: ", 0) == 0;
    if (!echo) kept += line;
    at = end;
  }
  return kept;
}

struct WarningCase {
  const char* what;
  std::string tool;
  std::vector<std::string> plain;  // the run without the stray words ("IN", "OUT", "AGP" stand for files)
  std::vector<std::string> stray;  // the same run with them
  std::string warnings;            // on standard error, and in the console
};

std::vector<std::string> with_files(const std::vector<std::string>& args, const TempDir& dir, const std::string& in) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    out.push_back(a == "IN" ? in : a == "OUT" ? dir.file("out") : a == "AGP" ? dir.file("out.agp") : a);
  }
  return out;
}

std::string input_of(const std::string& tool, const TempDir& dir) {
  if (tool == "scafsplit") return fixture("scafsplit/worked.fq");
  if (tool == "linksift") return dir.write("links.txt", "L ctg_a a 1 0 3 11 12 13 14 15 16 17\nL ctg_b b 2 3 6 11 12 13 14 15 16 17\n");
  return fixture("hitsieve/mixed.txt");
}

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
    TempDir plainDir;
    TempDir strayDir;
    const auto plain = run_tool(c.tool, with_files(c.plain, plainDir, input_of(c.tool, plainDir)), {plainDir.path(), ""});
    const auto stray = run_tool(c.tool, with_files(c.stray, strayDir, input_of(c.tool, strayDir)), {strayDir.path(), ""});
    // Besides the option warnings, only the run's own warnings (scafsplit's
    // repeated contig names, the same with and without the stray words).
    EXPECT_EQ(stray.err, c.warnings + run_warnings(stray.out)) << c.what;
    EXPECT_EQ(run_warnings(stray.out), run_warnings(plain.out)) << c.what;
    EXPECT_EQ(stray.status, plain.status) << c.what;
    EXPECT_EQ(plain.status, 0) << c.what;
    EXPECT_EQ(outputs_of(strayDir), outputs_of(plainDir)) << c.what;
    std::string out = stray.out;
    const size_t at = out.find(c.warnings);
    ASSERT_NE(at, std::string::npos) << c.what << "\n" << out;
    out.erase(at, c.warnings.size());
    // The paths of the two runs differ only by their folders.
    std::string expected = plain.out;
    for (size_t p; (p = expected.find(plainDir.path())) != std::string::npos;) {
      expected.replace(p, plainDir.path().size(), strayDir.path());
    }
    EXPECT_EQ(without_echo(out, c.tool), without_echo(expected, c.tool)) << c.what;
  }
}

// Words the run uses are never warned about: values, file names, and words
// that only look like option words at a file position.
TEST(CommandLine, UsedWordsPassInSilence) {
  TempDir dir;
  const std::string links = input_of("linksift", dir);
  const auto sift = run_tool("linksift", {"-name", "-3", "-fastq", "0", links, "-out"}, {dir.path(), ""});
  EXPECT_EQ(sift.status, 0);
  EXPECT_EQ(sift.err, "");
  const auto split = run_tool("scafsplit", {fixture("scafsplit/worked.fq"), "-c.fq", "-a.agp", "-SCG", "-kmer2", "-", "-5"},
                              {dir.path(), ""});
  EXPECT_EQ(split.status, 0);
  EXPECT_EQ(split.err, run_warnings(split.out));
  EXPECT_EQ(split.out.find("Warning: scafsplit"), std::string::npos);
}

}  // namespace
