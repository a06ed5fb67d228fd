// Black-box tests of the standard streams and the console of every tool:
// "-" as an input and as the one output a stream fits, from a pipe and to a
// pipe (with seqkit and samtools at the other end); the start-up listing and
// SIEVES_NO_LISTING; quiet runs (-q) and their summary line.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

using blackbox::fixture;
using blackbox::read_file;
using blackbox::run_shell;
using blackbox::run_tool;
using blackbox::startup_lines;
using blackbox::TempDir;

namespace {

const std::string kLinks =
    "L ctg_a a 1 0 3 11 12 13 14 15 16 17\nL ctg_b b 2 3 6 11 12 13 14 15 16 17\nL ctg_c c 2 6 9 1 2 3 4 5 6 7\n";

// The files every case reads, in one folder: hits.txt, links.txt, the
// scaffolds of the examples and their split (a.agp, c.fa), made with the
// tools themselves.
struct Inputs {
  TempDir dir;
  Inputs() {
    dir.write("hits.txt", read_file(fixture("hitsieve/mixed.txt")));
    dir.write("scored.txt", read_file(std::string(SOURCE_DIR) + "/examples/hits_scored.txt"));
    dir.write("links.txt", kLinks);
    dir.write("s.fa", read_file(std::string(SOURCE_DIR) + "/examples/scaffolds.fa"));
    const auto split = shell("scafsplit s.fa c.fa a.agp");
    EXPECT_EQ(split.status, 0) << split.out;
  }
  blackbox::RunResult shell(const std::string& command) const {
    return run_shell("export SIEVES_NO_LISTING=1; " + command, dir.path());
  }
  std::string file(const std::string& name) const { return read_file(dir.file(name)); }
};

struct StreamCase {
  const char* what;
  std::string byName;     // the run with files; its data in `data`
  std::string streamed;   // the same run through "-": data on standard output to d.out, console to e.txt
  std::string data;       // the data file of the run by name
  std::string alsoSame;   // a further output both runs write, by name in each ("" for none)
  std::string consoleLine;  // a console line the streamed run shows on standard error
};

// "-" reads standard input and writes standard output: the data are the
// bytes of the run with files, and the console moves to standard error.
TEST(Streams, DashIsStandardInputAndOutput) {
  Inputs in;
  const std::vector<StreamCase> cases = {
      {"scafsplit contigs to a pipe", "scafsplit s.fa c1.fq a1.agp", "cat s.fa | scafsplit - - a2.agp", "c1.fq",
       "a1.agp:a2.agp", "All jobs finished"},
      {"scafsplit FASTA contigs", "scafsplit s.fa c1.fa a1.agp", "scafsplit -fastq 0 s.fa - a2.agp", "c1.fa",
       "a1.agp:a2.agp", "All jobs finished"},
      {"scafjoin AGP from a pipe, scaffolds to a pipe", "scafjoin a.agp c.fa j.fa", "cat a.agp | scafjoin - c.fa -",
       "j.fa", "", "Job finished"},
      {"scafjoin contigs from a pipe", "scafjoin a.agp c.fa j.fa", "cat c.fa | scafjoin a.agp - -", "j.fa", "",
       "Contig file: - (FASTA, read in AGP order)"},
      {"linksift both ways", "linksift links.txt k.txt", "cat links.txt | linksift - -", "k.txt", "", "reads: 3 0 0 - -"},
      {"linksift output only", "linksift links.txt k.txt", "linksift links.txt -", "k.txt", "", "reads: 3 0 0"},
      {"hitsieve", "hitsieve -o k.txt hits.txt", "cat hits.txt | hitsieve - -o -", "k.txt", "", "Job finished for"},
      {"hitsieve_merge", "hitsieve_merge -o k.txt scored.txt", "cat scored.txt | hitsieve_merge -o - -", "k.txt", "",
       "Job finished for"},
      {"hitsieve_rc", "hitsieve_rc -rc 0 -o k.txt hits.txt", "hitsieve_rc -o - -rc 0 - < hits.txt", "k.txt", "",
       "Job finished for"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto byName = in.shell(c.byName + " > console.txt");
    ASSERT_EQ(byName.status, 0) << byName.out;
    const auto streamed = in.shell(c.streamed + " > d.out 2> e.txt");
    ASSERT_EQ(streamed.status, 0) << streamed.out << in.file("e.txt");
    EXPECT_EQ(in.file("d.out"), in.file(c.data));
    EXPECT_FALSE(in.file(c.data).empty());
    EXPECT_FALSE(blackbox::file_exists(in.dir.file("-"))) << "no file named -";
    if (!c.alsoSame.empty()) {
      const size_t colon = c.alsoSame.find(':');
      EXPECT_EQ(in.file(c.alsoSame.substr(colon + 1)), in.file(c.alsoSame.substr(0, colon)));
    }
    EXPECT_NE(in.file("e.txt").find(c.consoleLine), std::string::npos) << in.file("e.txt");
  }
}

// The pipes a user writes, with the peers at the other end.
TEST(Streams, PipesIntoSeqkitAndSamtools) {
  Inputs in;
  // The examples' contigs: the same count and bases as the file.
  const auto stats = in.shell("scafsplit s.fa - a2.agp 2>/dev/null | seqkit stats -T | cut -f4,5");
  EXPECT_EQ(stats.status, 0) << stats.out;
  const auto named = in.shell("seqkit stats -T c.fa | cut -f4,5");
  EXPECT_EQ(stats.out, named.out);
  EXPECT_NE(stats.out.find("num_seqs\tsum_len\n"), std::string::npos) << stats.out;

  const auto joined = in.shell("cat a.agp | scafjoin - c.fa - 2>/dev/null > j.fa && samtools faidx j.fa && cut -f1,2 j.fa.fai");
  EXPECT_EQ(joined.status, 0) << joined.out;
  const auto byName = in.shell("scafjoin a.agp c.fa j2.fa > /dev/null && samtools faidx j2.fa && cut -f1,2 j2.fa.fai");
  EXPECT_EQ(joined.out, byName.out);
  EXPECT_NE(joined.out.find("scaffold_1\t275\n"), std::string::npos) << joined.out;

  const auto sifted = in.shell("cat links.txt | linksift - - 2>/dev/null | wc -l");
  EXPECT_EQ(sifted.out, "2\n");
}

struct ListingCase {
  std::string tool;
  std::vector<std::string> args;  // "DIR/" for the run's folder
  int listings;                   // how often the listing runs
  std::string name;               // the name it lists
};

std::vector<std::string> in_dir(std::vector<std::string> args, const TempDir& dir) {
  for (std::string& a : args) {
    if (a.rfind("DIR/", 0) == 0) a = dir.file(a.substr(4));
  }
  return args;
}

// Every run of the five older tools lists the processes (scafsplit twice),
// unless SIEVES_NO_LISTING=1; scafjoin never does.
TEST(Listing, LeftOutWithSievesNoListing) {
  Inputs in;
  const std::vector<ListingCase> cases = {
      {"hitsieve", {"DIR/hits.txt"}, 1, "hitsieve"},
      {"hitsieve_merge", {"DIR/scored.txt"}, 1, "hitsieve"},
      {"hitsieve_rc", {"-o", "DIR/r.txt", "DIR/hits.txt"}, 1, "hitsieve"},
      {"linksift", {"DIR/links.txt", "DIR/k.txt"}, 1, "linksift"},
      {"scafsplit", {"DIR/s.fa", "DIR/c2.fa", "DIR/a2.agp"}, 2, "scafsplit"},
      {"scafjoin", {"DIR/a.agp", "DIR/c.fa", "DIR/j.fa"}, 0, "scafjoin"},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.tool);
    const auto args = in_dir(c.args, in.dir);
    blackbox::RunOptions off;
    off.env = {"SIEVES_NO_LISTING=1"};
    blackbox::RunOptions other;
    other.env = {"SIEVES_NO_LISTING=0"};
    const auto listed = run_tool(c.tool, args);
    const auto quiet = run_tool(c.tool, args, off);
    const auto zero = run_tool(c.tool, args, other);
    ASSERT_EQ(listed.status, 0) << listed.out;
    EXPECT_EQ(quiet.status, 0);
    std::string without = listed.out;
    for (int k = 0; k < c.listings; ++k) {
      const size_t at = without.find(startup_lines(c.name));
      ASSERT_NE(at, std::string::npos) << listed.out;
      without.erase(at, startup_lines(c.name).size());
    }
    EXPECT_EQ(without.find("grep-stub"), std::string::npos) << listed.out;
    EXPECT_EQ(quiet.out, without);
    EXPECT_EQ(zero.out, listed.out) << "only 1 leaves it out";
  }
}

struct QuietCase {
  std::string tool;
  std::vector<std::string> args;  // "DIR/" for the run's folder
  std::string data;               // the data file ("" : standard output)
  std::string summary;            // the summary line up to its time
};

std::string without_time(const std::string& line) {
  static const std::regex time(", [0-9]+\\.[0-9][0-9] s\n$");
  return std::regex_replace(line, time, "");
}

// -q: the data as without it, nothing on the console, no listing, and one
// summary line on standard error; warnings still on standard error.
TEST(Quiet, OneSummaryLineAndTheSameData) {
  Inputs in;
  const std::string d = in.dir.path() + "/";
  const std::vector<QuietCase> cases = {
      {"hitsieve", {"DIR/hits.txt"}, "", "hitsieve: 1 input (" + d + "hits.txt), 9 records, 9 lines written"},
      {"hitsieve", {"-o", "DIR/q.txt", "DIR/hits.txt"}, "q.txt",
       "hitsieve: 1 input (" + d + "hits.txt), 9 records, 9 lines written"},
      {"hitsieve_merge", {"-o", "DIR/q.txt", "DIR/scored.txt"}, "q.txt", "hitsieve_merge: 1 input (" + d + "scored.txt)"},
      {"hitsieve_rc", {"DIR/hits.txt", "-rc", "0"}, "", "hitsieve_rc: 1 input (" + d + "hits.txt), 9 records, 2 lines written"},
      {"linksift", {"DIR/links.txt", "DIR/q.txt"}, "q.txt", "linksift: 1 input (" + d + "links.txt), 3 records, 2 lines written"},
      {"linksift", {"DIR/links.txt", "-"}, "", "linksift: 1 input (" + d + "links.txt), 3 records, 2 lines written"},
      {"scafsplit", {"DIR/s.fa", "DIR/q.fa", "DIR/q.agp"}, "q.fa",
       "scafsplit: 1 input (" + d + "s.fa), 4 records, 558 bases written"},
      {"scafsplit", {"DIR/s.fa", "-", "DIR/q.agp", "-fastq", "0"}, "",
       "scafsplit: 1 input (" + d + "s.fa), 4 records, 558 bases written"},
      {"scafjoin", {"DIR/a.agp", "DIR/c.fa", "DIR/q.fa"}, "q.fa",
       "scafjoin: 2 inputs (" + d + "a.agp, " + d + "c.fa), 12 records, 601 bases written"},
      {"scafjoin", {"-check", "DIR/a.agp", "DIR/c.fa"}, "",
       "scafjoin: 2 inputs (" + d + "a.agp, " + d + "c.fa), 12 records, 0 bases written"},
  };
  for (const QuietCase& c : cases) {
    for (const char* word : {"-q", "--quiet"}) {
      SCOPED_TRACE(c.tool + " " + word + " " + c.args.back());
      const auto loud = run_tool(c.tool, in_dir(c.args, in.dir));
      const std::string loudData = c.data.empty() ? loud.out : read_file(in.dir.file(c.data));
      std::vector<std::string> args = in_dir(c.args, in.dir);
      args.insert(args.begin(), word);
      const auto quiet = run_tool(c.tool, args);
      EXPECT_EQ(quiet.status, 0) << quiet.err;
      EXPECT_EQ(without_time(quiet.err).rfind(c.summary, 0), 0u) << quiet.err;
      EXPECT_EQ(std::count(quiet.err.begin(), quiet.err.end(), '\n'), 1) << quiet.err;
      if (c.data.empty()) {
        // Standard output holds only the data: the loud run's data lines.
        EXPECT_EQ(quiet.out.find("grep-stub"), std::string::npos);
        if (c.tool == "scafjoin") {
          EXPECT_EQ(quiet.out, "");
        } else if (c.tool == "scafsplit") {
          EXPECT_EQ(quiet.out, read_file(in.dir.file("c.fa")));
        } else {
          EXPECT_NE(loud.out.find(quiet.out), std::string::npos) << quiet.out;
        }
      } else {
        EXPECT_EQ(quiet.out, "");
        EXPECT_EQ(read_file(in.dir.file(c.data)), loudData);
      }
    }
  }
  // A warning still shows, on standard error, before the summary.
  const auto warned = run_tool("linksift", {"-q", in.dir.file("links.txt"), in.dir.file("w.txt"), "-fastq", "x"});
  EXPECT_EQ(warned.out, "");
  EXPECT_EQ(warned.err.rfind("Warning: linksift: option -fastq needs a number, not 'x'; left at 1\nlinksift: 1 input", 0),
            0u)
      << warned.err;
  // An error too, and no summary after it.
  const auto failed = run_tool("scafjoin", {"-q", in.dir.file("none.agp"), in.dir.file("c.fa"), in.dir.file("x.fa")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err.rfind("ERROR scafjoin: " + in.dir.file("none.agp") + ": No such file or directory\n", 0), 0u)
      << failed.err;
  EXPECT_EQ(failed.err.find("0 bases written"), std::string::npos);
}

}  // namespace
