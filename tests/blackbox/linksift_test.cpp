// Black-box tests of linksift: exact console output, exit status and output file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

using blackbox::read_file;
using blackbox::run_tool;
using blackbox::startup_lines;
using blackbox::TempDir;

namespace {

// One merge link with the columns that matter to the rule; the rest fixed.
std::string link(const std::string& read, int c4, int c5, int c6) {
  // The record has 13 fields: "L", the contig name, the read name, the three numbers given here as
  // columns 4 to 6, and seven fixed integers. Numbers go through std::to_string, so they are
  // written in plain decimal without a plus sign.
  return "L ctg_" + read + " " + read + " " + std::to_string(c4) + " " + std::to_string(c5) + " " +
         std::to_string(c6) + " 11 12 13 14 15 16 17";
}

std::string header(int lines, const std::string& in, const std::string& out) {
  // `lines` counts every line of the input, blank ones included, and not just records. The tool
  // prints this line before any mark or record fault, so it also opens the output of runs that
  // stop at a bad record.
  return "reads: " + std::to_string(lines) + " 0 0 " + in + " " + out + "\n";
}

const std::string kUsage = "Usage: " + blackbox::tool_path("linksift") + " <merge_link_file> <output_link_file>\n";

TEST(Linksift, StartupCommandTextReachesTheShell) {
  // The stubs echo their arguments: grep was called with the tool's name,
  // fed by "ps aux", and date ran after the pipe.
  TempDir dir;
  // An empty input is enough, because only the first startup_lines().size() bytes of the output
  // are compared.
  const auto in = dir.write("in.txt", "");
  const auto r = run_tool("linksift", {in, dir.file("out.txt")});
  // The stub lines are spelled out here, while the other tests take them from startup_lines().
  // This ties that helper to real text: if it returned a different length, the cut would no longer
  // match the literal.
  EXPECT_EQ(r.out.substr(0, startup_lines("linksift").size()), "grep-stub linksift\nps-stub aux\ndate-stub\n");
}

TEST(Linksift, NoArgumentsPrintsUsage) {
  const auto r = run_tool("linksift", {});
  EXPECT_EQ(r.out, startup_lines("linksift") + kUsage);
  EXPECT_EQ(r.status, 1);
}

TEST(Linksift, MarksLinkThatBreaksTheChain) {
  TempDir dir;
  // A record is dropped when its column 4 differs from that of the record before and its column 5
  // equals that record's column 6. Here r1 has 8 after 7 and 5 after 5, so it goes. r2 has 9 after
  // 9 but its column 4 is still 8, so it stays.
  const std::string l0 = link("r0", 7, 1, 5), l1 = link("r1", 8, 5, 9), l2 = link("r2", 8, 9, 12);
  const auto in = dir.write("in.txt", l0 + "\n" + l1 + "\n" + l2 + "\n");
  const auto out = dir.file("out.txt");
  const auto r = run_tool("linksift", {in, out});
  // A mark line holds the read name, the record's number counted from 0, its column 4, the
  // previous column 4, its column 6 and its column 5: r1, 1, 8, 7, 9, 5.
  EXPECT_EQ(r.out, startup_lines("linksift") + header(3, in, out) + "reads: r1 1 8 7 9 5\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(out), l0 + "\n" + l2 + "\n");
}

// One input for the rule and what must come of it. Blank lines have an index in `lines` too, so
// they must be listed in `kept` to be expected in the output.
struct CopyCase {
  const char* what;
  std::vector<std::string> lines;
  std::vector<int> kept;  // indices of `lines` expected in the output
  std::string marks;      // expected mark lines
};

class LinksiftRule : public testing::TestWithParam<CopyCase> {};

TEST_P(LinksiftRule, KeepsAndReports) {
  const CopyCase& c = GetParam();
  TempDir dir;
  std::string text, expected;
  // Each line gets its line feed here, so cases give their lines without one. The expected file is
  // built from the same strings, which makes the comparison one of exact bytes.
  for (const auto& l : c.lines) text += l + "\n";
  for (int k : c.kept) expected += c.lines[static_cast<size_t>(k)] + "\n";
  const auto in = dir.write("in.txt", text);
  const auto out = dir.file("out.txt");
  const auto r = run_tool("linksift", {in, out});
  EXPECT_EQ(r.status, 0) << c.what;
  EXPECT_EQ(r.out, startup_lines("linksift") + header(static_cast<int>(c.lines.size()), in, out) + c.marks) << c.what;
  EXPECT_EQ(read_file(out), expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinksiftRule,
    testing::Values(
        CopyCase{"single record is copied whole", {link("a", 1, 2, 3)}, {0}, ""},
        CopyCase{"column 4 changes but column 5 differs", {link("a", 1, 2, 3), link("b", 2, 4, 5)}, {0, 1}, ""},
        CopyCase{"column 4 equal, chain link kept", {link("a", 1, 2, 3), link("b", 1, 3, 5)}, {0, 1}, ""},
        CopyCase{"a marked record is still the previous one",
                 {link("a", 1, 0, 3), link("b", 2, 3, 6), link("c", 3, 6, 9)},
                 {0},
                 "reads: b 1 2 1 6 3\nreads: c 2 3 2 9 6\n"},
        CopyCase{"blank and whitespace lines are copied and skipped by the rule",
                 {link("a", 1, 0, 3), "", " \t\r", link("b", 2, 3, 6), link("c", 2, 6, 9)},
                 {0, 1, 2, 4},
                 "reads: b 1 2 1 6 3\n"},
        CopyCase{"signs and the 32-bit extremes are integers",
                 {link("a", -2147483648, 0, 2147483647), link("b", +5, 2147483647, 1)},
                 {0},
                 "reads: b 1 5 -2147483648 1 2147483647\n"}),
    [](const testing::TestParamInfo<CopyCase>& info) { return "case" + std::to_string(info.index); });

TEST(Linksift, AcceptedLinesAreCopiedByteForByte) {
  // Tabs, runs of blanks and a CR are kept; a 60-character name is accepted.
  for (const std::string& line : {std::string("L\tctg  r \t 1 2 3 4 5 6 7 8 9 10  \r"),
                                  "L " + std::string(60, 'c') + " r 1 2 3 4 5 6 7 8 9 10"}) {
    // Both lines come to 13 fields, as runs of blanks and tabs separate like one blank and the
    // final CR adds no field. The 60-character name is the longest accepted in column 2; the fault
    // cases below refuse 61.
    TempDir dir;
    const auto in = dir.write("in.txt", line + "\n");
    const auto out = dir.file("out.txt");
    EXPECT_EQ(run_tool("linksift", {in, out}).status, 0);
    EXPECT_EQ(read_file(out), line + "\n");
  }
}

TEST(Linksift, EmptyFileGivesEmptyOutput) {
  TempDir dir;
  const auto in = dir.write("in.txt", "");
  // The output starts with old content so that the test tells an emptied file from one that was
  // never touched.
  const auto out = dir.write("out.txt", "old content\n");
  const auto r = run_tool("linksift", {in, out});
  EXPECT_EQ(r.out, startup_lines("linksift") + header(0, in, out));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(out), "");
}

TEST(Linksift, OptionsOnlyTakePositions) {
  TempDir dir;
  const auto in = dir.write("in.txt", link("a", 1, 0, 3) + "\n" + link("b", 2, 3, 6) + "\n");
  const auto out = dir.file("out.txt");
  // The run without options is the reference. Each option takes the word after it as its value,
  // even the unusable "zz", so the two file names are still found as input and output.
  const auto plain = run_tool("linksift", {in, out});
  const auto withOptions = run_tool("linksift", {"-name", "3", "-fastq", "zz", in, out});
  EXPECT_EQ(withOptions.status, 0);
  const std::string warning = "Warning: linksift: option -fastq needs a number, not 'zz'; left at 1\n";
  // The warning comes right after the startup lines and everything after it equals the plain run,
  // so the reference is cut behind its startup lines and the warning put in between.
  EXPECT_EQ(withOptions.out, startup_lines("linksift") + warning + plain.out.substr(startup_lines("linksift").size()));
}

TEST(Linksift, OptionsAfterTheFilesAreOptions) {
  TempDir dir;
  dir.write("in.txt", link("a", 1, 0, 3) + "\n");
  // The tool runs inside the temporary folder, so the relative names are found there and the
  // console line shows them just as they were given.
  const auto r = run_tool("linksift", {"in.txt", "out.txt", "-fastq", "1"}, {dir.path(), ""});
  EXPECT_EQ(r.out, startup_lines("linksift") + "reads: 1 0 0 in.txt out.txt\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("out.txt")), link("a", 1, 0, 3) + "\n");
}

TEST(Linksift, UnterminatedLastLineIsALine) {
  TempDir dir;
  const std::string l0 = link("a", 1, 0, 3), l1 = link("b", 1, 3, 6);
  const auto in = dir.write("in.txt", l0 + "\n" + l1);
  const auto out = dir.file("out.txt");
  const auto r = run_tool("linksift", {in, out});
  EXPECT_EQ(r.out, startup_lines("linksift") + header(2, in, out));
  // The output ends in a line feed although the input did not: each kept line is written with one.
  EXPECT_EQ(read_file(out), l0 + "\n" + l1 + "\n");
}

TEST(Linksift, LongLinesStayWhole) {
  TempDir dir;
  const std::string longWord(5000, 'x');
  // The middle line has 13 fields with 5000 characters in columns 1 and 3; the limit of 60 is
  // tested on column 2 alone. It is marked (2 after 1, 3 equals 3), which shows that the long name
  // is printed in full. The last line has the same column 4 and stays.
  const std::string l0 = link("a", 1, 0, 3), l1 = longWord + " c " + longWord + " 2 3 6 0 0 0 0 0 0 0",
                    l2 = link("c", 2, 6, 9);
  const auto in = dir.write("in.txt", l0 + "\n" + l1 + "\n" + l2 + "\n");
  const auto out = dir.file("out.txt");
  const auto r = run_tool("linksift", {in, out});
  EXPECT_EQ(r.out, startup_lines("linksift") + header(3, in, out) + "reads: " + longWord + " 1 2 1 6 3\n");
  EXPECT_EQ(read_file(out), l0 + "\n" + l2 + "\n");
}

// A last line without a line feed, past the 64 KiB at which the record pass
// splits its runs of lines between two threads.
TEST(Linksift, LongUnterminatedLastLineIsALine) {
  TempDir dir;
  const std::string l0 = link("a", 1, 0, 3);
  for (const size_t length : {size_t{65536}, size_t{65537}, size_t{200000}}) {
    // Both link() calls give texts of the same size, so padding by length - l0.size() makes the
    // last line exactly `length` bytes: 65536, one byte more, and several times that. The padding
    // is blanks, which add no field but must be copied.
    const std::string l1 = link("b", 1, 3, 6) + std::string(length - l0.size(), ' ');
    const auto in = dir.write("in.txt", l0 + "\n" + l1);
    const auto out = dir.file("out.txt");
    const auto r = run_tool("linksift", {in, out});
    EXPECT_EQ(r.out, startup_lines("linksift") + header(2, in, out)) << length;
    EXPECT_EQ(r.status, 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of up to 200000 bytes.
    EXPECT_TRUE(read_file(out) == l0 + "\n" + l1 + "\n") << length;
  }
}

// `reason` is the message text between the line number and the closing blank and line feed.
struct BadRecord {
  std::string line;
  std::string reason;
};

class LinksiftBadRecord : public testing::TestWithParam<BadRecord> {};

TEST_P(LinksiftBadRecord, StopsBeforeTouchingTheOutput) {
  TempDir dir;
  const auto in = dir.write("in.txt", link("a", 1, 0, 3) + "\n\n" + GetParam().line + "\n" + link("c", 2, 6, 9) + "\n");
  const auto out = dir.write("out.txt", "keep me\n");
  const auto r = run_tool("linksift", {in, out});
  EXPECT_EQ(r.out, startup_lines("linksift") + header(4, in, out) + "ERROR main:: " + in + " line 3: " +
                       GetParam().reason + " \n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(out), "keep me\n");
}

// The integer limits are tried one step outside the 32-bit range, at 2147483648 and -2147483649;
// the rule cases above accept the values just inside. The two records with a NUL give their
// length, 28 and 27 bytes, because a std::string made from the bare literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Faults, LinksiftBadRecord,
    testing::Values(BadRecord{"L c r 1 2 3 4 5 6 7 8 9", "expected 13 fields, found 12"},
                    BadRecord{"L c r 1 2 3 4 5 6 7 8 9 10 11", "expected 13 fields, found 14"},
                    BadRecord{"L c r 1 2x 3 4 5 6 7 8 9 10", "column 5 is not an integer"},
                    BadRecord{"L c r 1 2 3 4 5 6 7 8 9 1.5", "column 13 is not an integer"},
                    BadRecord{"L c r 2147483648 2 3 4 5 6 7 8 9 10", "column 4 is out of range"},
                    BadRecord{"L c r 1 2 3 4 5 6 7 8 9 -2147483649", "column 13 is out of range"},
                    BadRecord{std::string("L c r\0B 1 2 3 4 5 6 7 8 9 10", 28), "column 3 holds a NUL byte"},
                    BadRecord{std::string("L c\0 r 1 2 3 4 5 6 7 8 9 10", 27), "column 2 holds a NUL byte"},
                    BadRecord{"L c r 1 2 3 4 5 6 7 8 - 10", "column 12 is not an integer"},
                    BadRecord{"L " + std::string(61, 'c') + " r 1 2 3 4 5 6 7 8 9 10",
                              "column 2 is longer than 60 characters"}),
    [](const testing::TestParamInfo<BadRecord>& info) { return "case" + std::to_string(info.index); });

TEST(Linksift, RefusesInputThatIsNotARegularFile) {
  TempDir dir;
  // A FIFO is read once (see pipeline_test.cpp); a directory holds no lines.
  for (const std::string& in : {dir.path()}) {
    const auto r = run_tool("linksift", {in, dir.file("out.txt")});
    EXPECT_EQ(r.out, startup_lines("linksift") + "ERROR main:: " + in + " is not a regular file \n");
    EXPECT_EQ(r.status, 1);
    // The refusal must come before the output is opened, otherwise an empty file would be left
    // behind.
    EXPECT_FALSE(blackbox::file_exists(dir.file("out.txt")));
  }
}

TEST(Linksift, MissingFilesAndValues) {
  TempDir dir;
  const auto in = dir.write("in.txt", link("a", 1, 0, 3) + "\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // An option without its value gives the usage text, with or without a file name before it.
  // "-name 3" is a complete option but leaves no input name, which gives the error with nothing
  // after "file".
  const std::vector<Case> cases = {
      {{in}, kUsage},
      {{"-name"}, kUsage},
      {{in, "-name"}, kUsage},
      {{"-name", "3"}, "ERROR main:: reads group file \n"},
      {{dir.file("absent.txt"), dir.file("out.txt")},
       "ERROR main:: reads group file " + dir.file("absent.txt") + ": No such file or directory\n"},
      // Known before the input is read.
      {{in, dir.file("no/such/dir/out.txt")}, "ERROR Memory_Allocate:: reads group file " +
                                                  dir.file("no/such/dir/out.txt") + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_tool("linksift", c.args);
    EXPECT_EQ(r.out, startup_lines("linksift") + c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
  }
}

TEST(Linksift, RefusesToOverwriteItsInput) {
  TempDir dir;
  const std::string text = link("a", 1, 0, 3) + "\n" + link("b", 2, 3, 6) + "\n";
  const auto in = dir.write("in.txt", text);
  // The leading :: selects the system call; a plain link() here would be the helper that builds
  // records.
  ASSERT_EQ(::link(in.c_str(), dir.file("hard.txt").c_str()), 0);
  ASSERT_EQ(::symlink(in.c_str(), dir.file("soft.txt").c_str()), 0);
  // Four names for one file. A comparison of the path texts would catch only the first, so the
  // tool has to compare the files themselves.
  for (const std::string& out : {in, dir.file("hard.txt"), dir.file("soft.txt"), dir.path() + "/./in.txt"}) {
    const auto r = run_tool("linksift", {in, out});
    EXPECT_EQ(r.out, startup_lines("linksift") + "ERROR main:: output file is the input file \n") << out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(in), text);
  }
}

// The output is replaced whole: through a symbolic link the file it points
// to gets the new content and keeps its permission bits, the link stays, and
// no temporary is left beside it.
TEST(Linksift, ReplacesTheOutputThroughALinkKeepingItsMode) {
  TempDir dir;
  const std::string text = link("a", 1, 0, 3) + "\n";
  const auto in = dir.write("in.txt", text);
  const auto target = dir.write("target.txt", "old\n");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // The link holds a relative name, which is resolved from the folder the link is in and not from
  // the current folder of the tool.
  ASSERT_EQ(::symlink("target.txt", dir.file("out.txt").c_str()), 0);
  const auto r = run_tool("linksift", {in, dir.file("out.txt")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(target), text);
  struct stat st;
  // lstat looks at the link itself, to show that it was not replaced by a regular file; the stat
  // below follows it to the target for the mode.
  ASSERT_EQ(::lstat(dir.file("out.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The three entries are in.txt, target.txt and out.txt; a temporary left behind would make four.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

// An output name in a loop of symbolic links names no file: refused as the
// system refuses to open it, the links left as they are.
TEST(Linksift, OutputInASymbolicLinkLoopIsRefused) {
  TempDir dir;
  const auto in = dir.write("in.txt", link("a", 1, 0, 3) + "\n");
  ASSERT_EQ(::symlink("loop_b", dir.file("loop_a").c_str()), 0);
  ASSERT_EQ(::symlink("loop_a", dir.file("loop_b").c_str()), 0);
  const auto r = run_tool("linksift", {in, dir.file("loop_a")});
  EXPECT_EQ(r.out, startup_lines("linksift") + "ERROR Memory_Allocate:: reads group file " + dir.file("loop_a") +
                       ": Too many levels of symbolic links\n");
  EXPECT_EQ(r.status, 1);
  struct stat st;
  // lstat is needed here, as stat would follow the loop and fail.
  ASSERT_EQ(::lstat(dir.file("loop_a").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

// An output name for the file standard output is open on (its own name, or
// /dev/stdout to a file or a pipe) is refused before anything is opened: the
// data would overwrite the console lines or be mixed with them, and an
// appended log would be cut.
TEST(Linksift, OutputThatIsStandardOutputIsRefused) {
  TempDir dir;
  const auto in = dir.write("in.txt", link("a", 1, 0, 3) + "\n");
  const auto log = dir.file("log.txt");
  const std::string message = "ERROR main:: output file is standard output \n";
  for (const std::string& out : {log, std::string("/dev/stdout"), std::string("/proc/self/fd/1")}) {
    blackbox::RunOptions toFile;
    toFile.stdoutPath = log;
    auto r = run_tool("linksift", {in, out}, toFile);
    EXPECT_EQ(r.status, 1) << out;
    // The log must hold the startup lines and the message and nothing else, which shows that it
    // was neither cut nor given any records.
    EXPECT_EQ(read_file(log), startup_lines("linksift") + message) << out;
    // With standard output on a pipe, the log is an ordinary file and a valid output, so only the
    // two names that mean standard output are tried again.
    if (out == log) continue;
    r = run_tool("linksift", {in, out});  // standard output is a pipe
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_EQ(r.out, startup_lines("linksift") + message) << out;
  }
  // A terminal or /dev/null is still written as it goes.
  const auto r = run_tool("linksift", {in, "/dev/null"});
  EXPECT_EQ(r.status, 0);
}

TEST(Linksift, WriteErrorsFailTheRun) {
  TempDir dir;
  const auto in = dir.write("in.txt", link("a", 1, 0, 3) + "\n" + link("b", 2, 3, 6) + "\n");
  // /dev/full fails each write with "No space left on device", so the error arises while writing
  // and not on opening.
  const auto toFullDisk = run_tool("linksift", {in, "/dev/full"});
  EXPECT_EQ(toFullDisk.status, 1);
  EXPECT_EQ(toFullDisk.err, "linksift: write error on /dev/full: No space left on device\n");

  // Here the output file is an ordinary one and the console lines go to /dev/full: losing those
  // must fail the run as well.
  const auto stdoutFull = run_tool("linksift", {in, dir.file("out.txt")}, {"", "/dev/full"});
  EXPECT_EQ(stdoutFull.status, 1);
  EXPECT_NE(stdoutFull.err.find("linksift: write error on standard output: No space left on device\n"),
            std::string::npos);
}


TEST(Linksift, CountsPast32BitsArePrintedInFull) {
  // The test build numbers the first line and record from this value.
  const int64_t first = (int64_t{1} << 32) - 2;
  ::setenv("LINEFILTER_TEST_FIRST_NUMBER", std::to_string(first).c_str(), 1);
  TempDir dir;
  const std::string l0 = link("r0", 7, 1, 5), l1 = link("r1", 8, 5, 9), l2 = link("r2", 8, 9, 12);
  const auto in = dir.write("in.txt", l0 + "\n\n" + l1 + "\n" + l2 + "\n");
  const auto out = dir.file("out.txt");
  auto r = run_tool("linksift", {in, out});
  // The base is 4294967294. Four lines give a total of 4294967298, which would wrap to 2 in 32
  // bits. The blank line is in that total but not in the record number, so r1 is record base + 1.
  EXPECT_EQ(r.out, startup_lines("linksift") + "reads: " + std::to_string(first + 4) + " 0 0 " + in + " " + out +
                       "\nreads: r1 " + std::to_string(first + 1) + " 8 7 9 5\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(out), l0 + "\n\n" + l2 + "\n");

  const auto bad = dir.write("bad.txt", l0 + "\n\nbroken\n");
  r = run_tool("linksift", {bad, out});
  EXPECT_EQ(r.out, startup_lines("linksift") + "reads: " + std::to_string(first + 3) + " 0 0 " + bad + " " + out +
                       "\nERROR main:: " + bad + " line " + std::to_string(first + 3) +
                       ": expected 13 fields, found 1 \n");
  ::unsetenv("LINEFILTER_TEST_FIRST_NUMBER");
}

TEST(Linksift, AFaultAfterManyMarksLeavesTheOutputAlone) {
  TempDir dir;
  // Every other link breaks the chain; its mark line is printed as it is
  // found, and the fault at the end still keeps the output file untouched.
  std::string text, marks;
  int lines = 0;
  for (int k = 0; k < 20000; ++k, ++lines) {
    // Records come in pairs with the same column 4. An even k opens a pair: its column 4 is one
    // more than before and its column 5, 1, equals the previous column 6, so it is marked. An odd
    // k shares column 4 with its partner and stays. Record 0 has no predecessor, which leaves 9999
    // marks.
    const int c4 = k / 2;
    text += link("r" + std::to_string(k), c4, k % 2 == 0 ? 1 : 3, k % 2 == 0 ? 3 : 1) + "\n";
    if (k > 0 && k % 2 == 0) {
      marks += "reads: r" + std::to_string(k) + " " + std::to_string(k) + " " + std::to_string(c4) + " " +
               std::to_string(c4 - 1) + " 3 1\n";
    }
  }
  text += link("bad", 1, 2, 3) + " 18\n";
  ++lines;
  const auto in = dir.write("in.txt", text);
  const auto out = dir.write("out.txt", "keep me\n");
  const auto r = run_tool("linksift", {in, out});
  EXPECT_EQ(r.out, startup_lines("linksift") + header(lines, in, out) + marks + "ERROR main:: " + in + " line " +
                       std::to_string(lines) + ": expected 13 fields, found 14 \n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(out), "keep me\n");
}

}  // namespace
