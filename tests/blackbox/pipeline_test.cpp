// Black-box tests of the tools in a pipeline: the data of the hit filters in
// a file of its own (-o FILE, -o -), input read once from a pipe, a FIFO or
// standard input, and error lines that also reach standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/gzip_fixtures.h"
#include "harness.h"

namespace {

using blackbox::read_file;
using blackbox::run_tool;
using blackbox::RunOptions;
using blackbox::RunResult;
using blackbox::startup_lines;
using blackbox::TempDir;

const char* const kHitTools[] = {"hitsieve", "hitsieve_merge", "hitsieve_rc"};

// A hit file of `groups` read groups with few subjects, lengths either side
// of 5000 and positions near the subjects' ends, so that every rule has
// lines to drop, junctions and strand majorities to find. Blank lines and a
// missing last line feed come in now and then.
std::string random_hits(std::mt19937& rng, int groups) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string text;
  int number = 0;
  for (int g = 0; g < groups; ++g) {
    const std::string read = "read_" + std::to_string(pick(groups / 2 + 1));
    const int hits = 1 + pick(14);
    for (int h = 0; h < hits; ++h) {
      const std::string subject = "ctg_" + std::to_string(pick(4));
      const int length = 4000 + pick(3) * 1000 + pick(2);
      const int pos = pick(2) == 0 ? pick(900) : length - pick(1900);
      text += std::to_string(++number) + "\t" + std::to_string(pick(900)) + "\t" + read + "\t" + subject + "\t" +
              std::to_string(pick(100)) + " " + std::to_string(100 + pick(500)) + " " + std::to_string(pos) + " " +
              std::to_string(pos + pick(50)) + " " + (pick(2) == 0 ? "F" : "R") + " 300 98.5 1500 " +
              std::to_string(length) + "\n";
      if (pick(17) == 0) text += pick(2) == 0 ? "\n" : " \t\n";
    }
  }
  if (pick(3) == 0 && !text.empty()) text.pop_back();
  return text;
}

std::string random_links(std::mt19937& rng, int n) {
  std::string text;
  for (int k = 0; k < n; ++k) {
    const auto v = [&rng](int m) { return std::to_string(rng() % static_cast<unsigned>(m)); };
    text += "L ctg_" + v(9) + " r" + v(5) + " " + v(3) + " " + v(4) + " " + v(4) + " 1 2 3 4 5 6 7\n";
    if (rng() % 13 == 0) text += "\n";
  }
  return text;
}

std::string last_line(const std::string& text) {
  const size_t end = text.size() - (text.empty() || text.back() != '\n' ? 0 : 1);
  const size_t from = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(from == std::string::npos || end == 0 ? 0 : from + 1);
}

// The default run's standard output is the -o run's console with the data
// put in just before its last line ("Job finished ...").
void expect_console_plus_data(const std::string& whole, const std::string& console, const std::string& data) {
  const std::string job = last_line(console);
  ASSERT_EQ(job.rfind("Job finished for ", 0), 0u) << console;
  EXPECT_EQ(whole, console.substr(0, console.size() - job.size()) + data + job);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

std::string in_dir(const std::string& text, const std::string& dir) { return replace_all(text, "{dir}", dir); }

struct Variant {
  const char* name;
  bool gzip;
};

class HitFilterOutput : public testing::TestWithParam<Variant> {};

TEST_P(HitFilterOutput, DataFileHoldsTheDataLinesAndPipesGiveTheSame) {
  std::mt19937 rng(GetParam().gzip ? 11 : 7);
  for (int round = 0; round < 4; ++round) {
    const std::string text = random_hits(rng, 5 + round * 40);
    for (const char* tool : kHitTools) {
      SCOPED_TRACE(std::string(tool) + " round " + std::to_string(round));
      TempDir dir;
      const std::string stored = GetParam().gzip ? gzfix::gzip_member(text) : text;
      const std::string in = dir.write(GetParam().gzip ? "hits.txt.gz" : "hits.txt", stored);
      const RunResult whole = run_tool(tool, {in});
      ASSERT_EQ(whole.status, 0) << whole.out;

      const RunResult toFile = run_tool(tool, {"-o", dir.file("data.txt"), in});
      ASSERT_EQ(toFile.status, 0) << toFile.out;
      EXPECT_EQ(toFile.err, "");
      const std::string data = read_file(dir.file("data.txt"));
      expect_console_plus_data(whole.out, toFile.out, data);

      // Standard input through a pipe, "-": the same data; the console
      // names the input as typed.
      RunOptions piped;
      piped.stdinIsPipe = true;
      piped.stdinText = stored;
      const RunResult fromPipe = run_tool(tool, {"-o", dir.file("piped.txt"), "-"}, piped);
      ASSERT_EQ(fromPipe.status, 0) << fromPipe.out;
      EXPECT_EQ(read_file(dir.file("piped.txt")), data);
      EXPECT_EQ(fromPipe.out, replace_all(toFile.out, " " + in + "\n", " -\n"));

      // "-o -": the data alone on standard output, the console on standard
      // error, start-up lines included.
      const RunResult dash = run_tool(tool, {"-o", "-", in});
      ASSERT_EQ(dash.status, 0) << dash.err;
      EXPECT_EQ(dash.out, data);
      EXPECT_EQ(dash.err, toFile.out);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, HitFilterOutput, testing::Values(Variant{"plain", false}, Variant{"gzip", true}),
                         [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

TEST(HitFilterDataFile, FifoIsReadOnce) {
  TempDir dir;
  std::mt19937 rng(3);
  const std::string text = random_hits(rng, 60);
  const std::string in = dir.write("hits.txt", text);
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* tool : kHitTools) {
    SCOPED_TRACE(tool);
    ASSERT_EQ(run_tool(tool, {"-o", dir.file("file.txt"), in}).status, 0);
    // The writer comes after the reader has started: the reader waits for it.
    std::thread writer([&] { blackbox::write_file(fifo, text); });
    const RunResult r = run_tool(tool, {"-o", dir.file("fifo.txt"), fifo});
    writer.join();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir.file("fifo.txt")), read_file(dir.file("file.txt")));
  }
}

TEST(HitFilterDataFile, CompressedDataFileIsBgzf) {
  TempDir dir;
  std::mt19937 rng(5);
  const std::string in = dir.write("hits.txt", random_hits(rng, 50));
  ASSERT_EQ(run_tool("hitsieve", {"-o", dir.file("kept.txt"), in}).status, 0);
  ASSERT_EQ(run_tool("hitsieve", {"-o", dir.file("kept.txt.gz"), in}).status, 0);
  EXPECT_TRUE(gzfix::is_bgzf(dir.file("kept.txt.gz")));
  EXPECT_EQ(gzfix::gunzip_file(dir.file("kept.txt.gz")), read_file(dir.file("kept.txt")));
}

// A malformed line anywhere leaves the data file as it was, also when the
// input comes through a pipe and the data before the line was written.
TEST(HitFilterDataFile, MalformedLineLeavesTheDataFile) {
  std::mt19937 rng(9);
  std::string text = random_hits(rng, 400);
  if (text.back() != '\n') text += "\n";
  const auto lineCount = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  const std::string bad = text + "1 2 r c 4 5 6 7 F 9 1.5 11\n" + text;
  for (const char* tool : kHitTools) {
    SCOPED_TRACE(tool);
    TempDir dir;
    const std::string out = dir.write("data.txt", "old data\n");
    const std::string message =
        "ERROR main:: - line " + std::to_string(lineCount + 1) + ": expected 13 fields, found 12 \n";
    RunOptions piped;
    piped.stdinIsPipe = true;
    piped.stdinText = bad;
    const RunResult r = run_tool(tool, {"-o", out, "-"}, piped);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.out), message);
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(read_file(out), "old data\n");
    const std::string in = dir.write("bad.txt", bad);
    const RunResult fromFile = run_tool(tool, {"-o", out, in});
    EXPECT_EQ(fromFile.status, 1);
    EXPECT_EQ(read_file(out), "old data\n");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2u) << "a temporary was left behind";
  }
}

TEST(HitFilterDataFile, OptionStandsBeforeOrAfterTheFile) {
  TempDir dir;
  const std::string in = dir.write("hits.txt", "1 2 r c 4 5 6 7 F 9 1.5 11 12\n");
  for (const char* tool : kHitTools) {
    SCOPED_TRACE(tool);
    const RunResult before = run_tool(tool, {"-o", dir.file("y.txt"), in});
    const RunResult after = run_tool(tool, {in, "-o", dir.file("x.txt")});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out, before.out);
    EXPECT_EQ(read_file(dir.file("x.txt")), read_file(dir.file("y.txt")));
    std::filesystem::remove(dir.file("x.txt"));
    EXPECT_EQ(run_tool(tool, {"-o", dir.file("x.txt")}).out, startup_lines("hitsieve") + "ERROR main:: args \n");
    const RunResult dangling = run_tool(tool, {in, "-o"});
    EXPECT_EQ(dangling.status, 1);
    EXPECT_NE(dangling.out.find("Usage: "), std::string::npos);
    EXPECT_FALSE(blackbox::file_exists(dir.file("x.txt")));
    // The data file may not be the input.
    const RunResult same = run_tool(tool, {"-o", in, in});
    EXPECT_EQ(last_line(same.out), "ERROR main:: output file " + in + " is the input file \n");
    EXPECT_EQ(read_file(in), "1 2 r c 4 5 6 7 F 9 1.5 11 12\n");
  }
}

// A data file that is the file standard output is open on (by its name, or
// /dev/stdout) would mix data and console lines: refused before anything is
// written; "-o -" is the way to put the data on standard output.
TEST(HitFilterDataFile, DataFileThatIsStandardOutputIsRefused) {
  TempDir dir;
  const std::string in = dir.write("hits.txt", "1 2 r c 4 5 6 7 F 9 1.5 11 12\n");
  const std::string log = dir.file("log.txt");
  for (const char* tool : kHitTools) {
    for (const std::string& out : {log, std::string("/dev/stdout")}) {
      SCOPED_TRACE(std::string(tool) + " -o " + out);
      RunOptions toFile;
      toFile.stdoutPath = log;
      const RunResult r = run_tool(tool, {"-o", out, in}, toFile);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(read_file(log), startup_lines("hitsieve") + "ERROR main:: output file " + out + " is standard output \n");
    }
  }
}

// Without -o a pipe cannot be read three times: the message names the way.
TEST(HitFilterDataFile, PipeWithoutOutputFileNamesTheOption) {
  RunOptions piped;
  piped.stdinIsPipe = true;
  piped.stdinText = "1 2 r c 4 5 6 7 F 9 1.5 11 12\n";
  for (const char* tool : kHitTools) {
    const RunResult r = run_tool(tool, {"-"}, piped);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, startup_lines("hitsieve") + "ERROR main:: - is a pipe: it can be read only once, with -o FILE \n");
  }
}

// --------------------------------------------------------------- linksift

TEST(LinksiftPipe, StandardInputGivesTheFileRunsOutput) {
  std::mt19937 rng(21);
  for (const bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    TempDir dir;
    const std::string text = random_links(rng, 300);
    const std::string stored = gzip ? gzfix::gzip_member(text) : text;
    const std::string in = dir.write("links.txt", stored);
    const RunResult file = run_tool("linksift", {in, dir.file("a.txt")});
    ASSERT_EQ(file.status, 0) << file.out;
    RunOptions piped;
    piped.stdinIsPipe = true;
    piped.stdinText = stored;
    const RunResult pipe = run_tool("linksift", {"-", dir.file("b.txt")}, piped);
    ASSERT_EQ(pipe.status, 0) << pipe.out;
    EXPECT_EQ(read_file(dir.file("b.txt")), read_file(dir.file("a.txt")));
    // The "reads: <lines> 0 0 ..." line moves behind the reports of the
    // dropped links: only the end of the pipe gives the line count.
    const std::string head = startup_lines("linksift");
    const size_t headEnd = file.out.find('\n', head.size()) + 1;
    const std::string countLine = file.out.substr(head.size(), headEnd - head.size());
    const std::string reports = file.out.substr(headEnd);
    const std::string moved = replace_all(replace_all(countLine, in, "-"), dir.file("a.txt"), dir.file("b.txt"));
    EXPECT_EQ(pipe.out, head + reports + moved);
  }
}

TEST(LinksiftPipe, FifoIsReadOnce) {
  TempDir dir;
  std::mt19937 rng(4);
  const std::string text = random_links(rng, 200);
  const std::string in = dir.write("links.txt", text);
  ASSERT_EQ(run_tool("linksift", {in, dir.file("a.txt")}).status, 0);
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { blackbox::write_file(fifo, text); });
  const RunResult r = run_tool("linksift", {fifo, dir.file("b.txt")});
  writer.join();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir.file("b.txt")), read_file(dir.file("a.txt")));
}

TEST(LinksiftPipe, MalformedLineLeavesTheOutput) {
  TempDir dir;
  const std::string out = dir.write("kept.txt", "old\n");
  RunOptions piped;
  piped.stdinIsPipe = true;
  std::mt19937 rng(2);
  piped.stdinText = random_links(rng, 2000) + "L c r 1 2x 3 4 5 6 7 8 9 10\n";
  const RunResult r = run_tool("linksift", {"-", out}, piped);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(last_line(r.out).rfind("ERROR main:: - line ", 0), 0u) << r.out;
  EXPECT_EQ(read_file(out), "old\n");
}

// A FIFO's size and time move with every write: a malformed line read from
// one is named as in a regular file, not taken for a file rewritten while it
// was read.
TEST(LinesFromAFifo, MalformedLineIsNamed) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;  // "{in}" stands for the input
    std::string good;               // eleven good lines
    std::string bad;                // the twelfth
  };
  std::mt19937 rng(12);
  std::string links = random_links(rng, 200);
  std::string hits = random_hits(rng, 40);
  auto first_lines = [](const std::string& text) {
    size_t at = 0;
    for (int n = 0; n < 11; ++n) at = text.find('\n', at) + 1;
    return text.substr(0, at);
  };
  const std::vector<Case> cases = {
      {"linksift", {"{in}", "out.txt"}, first_lines(links), "L c r 1 2 3 4 5 x 7 8 9 10\n"},
      {"hitsieve", {"-o", "out.txt", "{in}"}, first_lines(hits), "1 2 r s x 2 3 4 F 5 6.0 7 8\n"},
      {"hitsieve_rc", {"-o", "out.txt", "{in}"}, first_lines(hits), "1 2 r s x 2 3 4 F 5 6.0 7 8\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    TempDir dir;
    const std::string text = c.good + c.bad;
    auto args_for = [&](const std::string& in) {
      std::vector<std::string> args = c.args;
      std::replace(args.begin(), args.end(), std::string("{in}"), in);
      return args;
    };
    const std::string file = dir.write("in.txt", text);
    const RunResult fromFile = run_tool(c.tool, args_for(file), {dir.path(), ""});
    ASSERT_EQ(last_line(fromFile.out).rfind("ERROR main:: " + file + " line 12: ", 0), 0u) << fromFile.out;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writes come after the tool has opened the FIFO and looked at it.
    std::thread writer([&] {
      std::ofstream out(fifo, std::ios::binary);
      out << c.good << std::flush;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      out << c.bad << std::flush;
    });
    const RunResult fromFifo = run_tool(c.tool, args_for(fifo), {dir.path(), ""});
    writer.join();
    EXPECT_EQ(fromFifo.status, 1);
    EXPECT_EQ(last_line(fromFifo.out), replace_all(last_line(fromFile.out), file, fifo)) << fromFifo.out;
    EXPECT_FALSE(blackbox::file_exists(dir.file("out.txt")));
  }
}

// --------------------------------------------------------------- scafsplit

TEST(ScafsplitPipe, StandardInputAndFifoGiveTheFileRunsOutputs) {
  const std::string fasta = read_file(blackbox::fixture("scafsplit/worked.fa"));
  for (const bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    TempDir dir;
    const std::string stored = gzip ? gzfix::gzip_member(fasta) : fasta;
    const std::string in = dir.write("in.fa", stored);
    const RunResult file = run_tool("scafsplit", {in, dir.file("a.fq"), dir.file("a.agp")});
    RunOptions piped;
    piped.stdinIsPipe = true;
    piped.stdinText = stored;
    const RunResult pipe = run_tool("scafsplit", {"-", dir.file("b.fq"), dir.file("b.agp")}, piped);
    EXPECT_EQ(pipe.status, file.status);
    EXPECT_EQ(read_file(dir.file("b.fq")), read_file(dir.file("a.fq")));
    EXPECT_EQ(read_file(dir.file("b.agp")), read_file(dir.file("a.agp")));
    const std::string console =
        replace_all(replace_all(replace_all(file.out, in, "-"), "/a.fq", "/b.fq"), "/a.agp", "/b.agp");
    EXPECT_EQ(pipe.out, console);

    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { blackbox::write_file(fifo, stored); });
    const RunResult viaFifo = run_tool("scafsplit", {fifo, dir.file("c.fq"), dir.file("c.agp")});
    writer.join();
    EXPECT_EQ(viaFifo.status, file.status);
    EXPECT_EQ(read_file(dir.file("c.fq")), read_file(dir.file("a.fq")));
  }
}

TEST(ScafsplitPipe, EmptyPipeSaysNoData) {
  TempDir dir;
  RunOptions piped;
  piped.stdinIsPipe = true;
  const RunResult r = run_tool("scafsplit", {"-", dir.file("c.fq"), dir.file("c.agp")}, piped);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("error decodeFastq: no data in -\nERROR pileup: no data found\n"), std::string::npos) << r.out;
  EXPECT_FALSE(blackbox::file_exists(dir.file("c.fq")));
}

// -------------------------------------------------- messages on standard error

struct MessageCase {
  std::string tool;
  std::vector<std::string> args;  // {dir} stands for the test's folder
  std::string message;            // the last console line; {dir} as above
};


class Messages : public testing::TestWithParam<MessageCase> {};

// Each message that names a file with the system's reason: on standard output
// and standard error when they differ, once when they are one file.
TEST_P(Messages, ReachStandardErrorOnce) {
  const MessageCase& c = GetParam();
  TempDir dir;
  dir.write("links.txt", "L ctg r 1 2 3 4 5 6 7 8 9 10\n");
  dir.write("in.fa", ">s\nACGTACGTACGTACGT\n");
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(in_dir(a, dir.path()));
  const std::string message = in_dir(c.message, dir.path()) + "\n";

  const RunResult apart = run_tool(c.tool, args);
  EXPECT_EQ(apart.status, 1);
  EXPECT_EQ(last_line(apart.out), message) << apart.out;
  EXPECT_EQ(apart.err, message);

  RunOptions together;
  together.stderrToStdout = true;
  const RunResult same = run_tool(c.tool, args, together);
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(same.out, apart.out) << "the line shows once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Messages,
    testing::Values(
        MessageCase{"hitsieve", {"{dir}/nosuch.txt"}, "ERROR main:: args {dir}/nosuch.txt: No such file or directory"},
        MessageCase{"hitsieve_rc", {"{dir}/nosuch.txt"}, "ERROR main:: args {dir}/nosuch.txt: No such file or directory"},
        MessageCase{"linksift",
                    {"{dir}/nosuch.txt", "{dir}/out.txt"},
                    "ERROR main:: reads group file {dir}/nosuch.txt: No such file or directory"},
        MessageCase{"linksift",
                    {"{dir}/links.txt", "{dir}/no/out.txt"},
                    "ERROR Memory_Allocate:: reads group file {dir}/no/out.txt: No such file or directory"},
        MessageCase{"scafsplit",
                    {"{dir}/in.fa", "{dir}/no/c.fq", "{dir}/c.agp"},
                    "Unable to open file for fastq out {dir}/no/c.fq: No such file or directory"},
        MessageCase{"hitsieve",
                    {"-o", "{dir}/no/kept.txt", "{dir}/links.txt"},
                    "ERROR main:: output file {dir}/no/kept.txt: No such file or directory"}),
    [](const testing::TestParamInfo<MessageCase>& info) { return "case" + std::to_string(info.index); });

// With "-o -" the console is standard error: an error line shows there once.
TEST(ConsoleOnStandardError, ErrorLineShowsThereOnce) {
  TempDir dir;
  const RunResult r = run_tool("hitsieve", {"-o", "-", dir.file("nosuch.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, startup_lines("hitsieve") + "ERROR main:: args " + dir.file("nosuch.txt") +
                       ": No such file or directory\n");
}

}  // namespace
