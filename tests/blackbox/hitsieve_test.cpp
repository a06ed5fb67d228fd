// Black-box tests of the hit filter family: hitsieve, hitsieve_merge and
// hitsieve_rc, built from one source. Exact console output and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "../support/gzip_fixtures.h"
#include "harness.h"

using blackbox::fixture;
using blackbox::read_file;
using blackbox::run_tool;
using blackbox::startup_lines;
using blackbox::TempDir;

namespace {

// A hit line with the columns the rules read; the others fixed.
struct Hit {
  // The tests fill hits by position, as in Hit{read, subject, strand, subjectLength, locus1,
  // locus2, ...}, so moving a member here would silently change the cases that use braces.
  std::string read;
  std::string subject;
  std::string strand = "F";
  // Column 13. The default is above the 5000 that hitsieve compares with, so a test that wants a
  // short subject has to say so.
  int subjectLength = 10000;
  int locus1 = 100;
  int locus2 = 300;
  int score = 50;
  int read1 = 1;
  int read2 = 200;
  int length = 200;
};

// Writes the 13 columns with one space between them; read1 fills both column 1 and column 5.
// Hit{"r1", "X"} becomes "1 50 r1 X 1 200 100 300 F 200 97.5 1500 10000", and with_column counts
// on the single spaces.
std::string line_of(const Hit& h) {
  return std::to_string(h.read1) + " " + std::to_string(h.score) + " " + h.read + " " + h.subject + " " +
         std::to_string(h.read1) + " " + std::to_string(h.read2) + " " + std::to_string(h.locus1) + " " +
         std::to_string(h.locus2) + " " + h.strand + " " + std::to_string(h.length) + " 97.5 1500 " +
         std::to_string(h.subjectLength);
}

// Ends each line with a line feed, the last one too, so an empty string in `lines` makes a blank
// line.
std::string text_of(const std::vector<std::string>& lines) {
  std::string t;
  for (const auto& l : lines) t += l + "\n";
  return t;
}

// The path shown is argument 0 of the tool that ran, so it differs between the builds although the
// start-up lines do not.
std::string usage(const std::string& tool) {
  return "Usage: " + blackbox::tool_path(tool) + " [-edge 2000] <vantor_output file>\n";
}

// Counts lines, blank ones included, where reads() counts records; a file with 7 lines of which 4
// are blank gives 7 here and 3 there.
std::string www(int lines, const std::string& path) { return "www: " + std::to_string(lines) + " " + path + "\n"; }
std::string reads(int records, const std::string& path) {
  return "reads: " + std::to_string(records) + " " + path + "\n";
}
// The number is the line count, in spite of the word in the message.
std::string finished(int lines) { return "Job finished for " + std::to_string(lines) + " reads!\n"; }

// What hitsieve prints for a file of `lines` lines and `records` records
// when `kept` is the text of the lines it keeps.
std::string sieve_output(const std::string& path, int lines, int records, const std::string& kept) {
  // Both counts stand before the kept lines, so the tool has to know them before it prints a hit;
  // a bad record can then stop the run ahead of the first one.
  return startup_lines("hitsieve") + www(lines, path) + reads(records, path) + kept + finished(lines);
}

// Test names from the cases' descriptions.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
  // GoogleTest takes only letters, digits and underscores in these names and needs them unique, so
  // the index leads and other characters become underscores: case 1 of hitsieve starts
  // "1_two_hits_on_a_6000".
  std::string name = std::to_string(info.index) + "_";
  for (const char* p = info.param.what; *p != '\0'; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

const char* const kTools[] = {"hitsieve", "hitsieve_merge", "hitsieve_rc"};

// ---------------------------------------------------------------- hitsieve

struct MaskCase {
  const char* what;
  std::vector<Hit> hits;
  std::vector<int> kept;  // indices of `hits` expected on standard output
};

class HitsieveRule : public testing::TestWithParam<MaskCase> {};

TEST_P(HitsieveRule, KeepsTheUnmaskedLines) {
  const MaskCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> lines;
  for (const auto& h : c.hits) lines.push_back(line_of(h));
  std::string kept;
  for (int k : c.kept) kept += lines[static_cast<size_t>(k)] + "\n";
  const auto in = dir.write("hits.txt", text_of(lines));
  const auto r = run_tool("hitsieve", {in});
  const int n = static_cast<int>(lines.size());
  EXPECT_EQ(r.out, sieve_output(in, n, n, kept)) << c.what;
  EXPECT_EQ(r.status, 0) << c.what;
  EXPECT_EQ(r.err, "") << c.what;
}

// `length` is the subject's length, not the hit's; the remaining columns keep their defaults.
Hit on(const std::string& read, const std::string& subject, int length) { return Hit{read, subject, "F", length}; }

// Together the cases fix the rule: in a block of consecutive lines of one read with more than one
// hit, a hit goes when its own column 13 is above 5000 and its subject has fewer than four hits in
// the block. In "5001 is longer than 5000" the hit on X goes though X occurs once, because the
// read has a second hit on Y; Y stays because 5000 is not above the limit. In A B A A A B, A
// counts 4 and stays, B counts 2 and goes.
INSTANTIATE_TEST_SUITE_P(
    Cases, HitsieveRule,
    testing::Values(
        MaskCase{"a read with one hit is kept, however long its subject", {on("r1", "X", 900000)}, {0}},
        MaskCase{"two hits on a 6000 subject are dropped", {on("r1", "X", 6000), on("r1", "X", 6000)}, {}},
        MaskCase{"two hits on a 5000 subject are kept", {on("r1", "X", 5000), on("r1", "X", 5000)}, {0, 1}},
        MaskCase{"5001 is longer than 5000", {on("r1", "X", 5001), on("r1", "Y", 5000)}, {1}},
        MaskCase{"three hits on one long subject are dropped",
                 {on("r1", "X", 100000), on("r1", "X", 100000), on("r1", "X", 100000)},
                 {}},
        MaskCase{"four hits on one long subject are kept",
                 {on("r1", "X", 100000), on("r1", "X", 100000), on("r1", "X", 100000), on("r1", "X", 100000)},
                 {0, 1, 2, 3}},
        MaskCase{"A B A A A B: the four A hits stay, both B hits go",
                 {on("r1", "A", 9000), on("r1", "B", 9000), on("r1", "A", 9000), on("r1", "A", 9000),
                  on("r1", "A", 9000), on("r1", "B", 9000)},
                 {0, 2, 3, 4}},
        MaskCase{"one read name in two blocks is judged per block",
                 {on("r1", "X", 8000), on("r1", "X", 8000), on("r2", "X", 8000), on("r1", "X", 8000),
                  on("r1", "X", 8000), on("r1", "X", 8000)},
                 {2}},
        MaskCase{"equal subjects of different reads never share a run",
                 {on("r1", "X", 8000), on("r1", "X", 8000), on("r2", "X", 8000), on("r2", "X", 8000)},
                 {}},
        MaskCase{"names that extend one another are different subjects",
                 {on("r1", "ctg1", 8000), on("r1", "ctg10", 8000), on("r1", "ctg1", 8000), on("r1", "ctg1", 8000),
                  on("r1", "ctg10", 8000), on("r1", "ctg1", 8000)},
                 {0, 2, 3, 5}},
        MaskCase{"a large group is sorted whole: C and A have four hits, B, D, E fewer",
                 {on("r1", "C", 7000), on("r1", "A", 7000), on("r1", "B", 7000), on("r1", "C", 7000),
                  on("r1", "A", 7000), on("r1", "D", 7000), on("r1", "C", 7000), on("r1", "B", 7000),
                  on("r1", "C", 7000), on("r1", "E", 7000), on("r1", "A", 7000), on("r1", "A", 7000)},
                 {0, 1, 3, 4, 6, 8, 10, 11}},
        MaskCase{"the last read's group is judged too",
                 {on("r1", "X", 7000), on("r2", "Y", 7000), on("r2", "Y", 7000)},
                 {0}},
        MaskCase{"a subject's length is read from each hit",
                 {on("r1", "X", 9000), on("r1", "X", 100)},
                 {1}}),
    case_name<MaskCase>);

TEST(Hitsieve, NoArgumentsPrintsUsage) {
  for (const char* tool : kTools) {
    const auto r = run_tool(tool, {});
    EXPECT_EQ(r.out, startup_lines("hitsieve") + usage(tool)) << tool;
    EXPECT_EQ(r.status, 1) << tool;
  }
}

TEST(Hitsieve, EmptyFile) {
  TempDir dir;
  const auto in = dir.write("empty.txt", "");
  const auto r = run_tool("hitsieve", {in});
  EXPECT_EQ(r.out, sieve_output(in, 0, 0, ""));
  EXPECT_EQ(r.status, 0);
}

TEST(Hitsieve, OptionsOnlyTakePositions) {
  TempDir dir;
  // The two r1 hits share a long subject and are dropped, c is alone in its read and stays; the
  // same result for the three argument lists shows that the option values do not change the rule.
  const std::string a = line_of(on("r1", "X", 9000)), b = line_of(on("r1", "X", 9000)),
                    c = line_of(on("r2", "Y", 9000));
  const auto in = dir.write("hits.txt", text_of({a, b, c}));
  const std::string expected = sieve_output(in, 3, 3, c + "\n");
  // A value that is not a number is warned about after the start-up lines.
  const std::string notANumber = "Warning: hitsieve: option -map needs a number, not 'x'; left at 2\n";
  // The warning belongs between the start-up lines and the counts, so the expected text is cut at
  // this place and joined around it.
  const size_t afterStartup = startup_lines("hitsieve").size();
  // In the third list -3 follows -file and is taken as its value, not as an option.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-edge", "500", in}, {"-mod", "1", "-type", "2", "-tile", "3", in},
        {"-map", "x", "-max", "7", "-file", "-3", in}}) {
    const auto r = run_tool("hitsieve", args);
    const std::string warning = args[1] == "x" ? notANumber : "";
    EXPECT_EQ(r.out, expected.substr(0, afterStartup) + warning + expected.substr(afterStartup)) << args[0];
    // The warning appears on both streams, once on standard output and once on standard error.
    EXPECT_EQ(r.err, warning);
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Hitsieve, OptionsStandAnywhereAndUnknownWordsAreLeftOut) {
  TempDir dir;
  const auto in = dir.write("hits.txt", line_of(on("r1", "X", 10)) + "\n");
  const auto plain = run_tool("hitsieve", {in});
  ASSERT_EQ(plain.status, 0);
  const std::string afterStartup = plain.out.substr(startup_lines("hitsieve").size());
  // An option after the file is an option.
  EXPECT_EQ(run_tool("hitsieve", {in, "-edge", "500"}).out, plain.out);
  // An unknown word is warned about and left out; its value, if any, is then
  // a file name. Options are case-sensitive whole words.
  EXPECT_EQ(run_tool("hitsieve", {"-x", in}).out,
            startup_lines("hitsieve") + "Warning: hitsieve: unknown option -x ignored\n" + afterStartup);
  // The unknown word is dropped but its 5 stays, becomes the first file name and is not found; the
  // run ends there although `in` follows.
  for (const auto& args : {std::vector<std::string>{"-EDGE", "5", in}, {"-edgex", "5", in}}) {
    const auto r = run_tool("hitsieve", args);
    EXPECT_EQ(r.out, startup_lines("hitsieve") + "Warning: hitsieve: unknown option " + args[0] +
                         " ignored\nERROR main:: args 5: No such file or directory\n")
        << args[0];
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Hitsieve, OptionWithoutValuePrintsUsage) {
  TempDir dir;
  const auto in = dir.write("hits.txt", line_of(on("r1", "X", 10)) + "\n");
  for (const char* tool : kTools) {
    // The last option must be one this build knows, or it would be warned about instead:
    // hitsieve_rc does not know -max, and hitsieve_merge does not know -rc.
    const std::string last = std::string(tool) == "hitsieve_rc" ? "-rc" : "-max";
    // An option at the very end has no value, and this gives the usage text even when a file name
    // stands before it.
    for (const auto& args : {std::vector<std::string>{in, last}, {"-edge"}, {"-mod", "1", in, "-file"}}) {
      const auto r = run_tool(tool, args);
      EXPECT_EQ(r.out, startup_lines("hitsieve") + usage(tool)) << tool << " " << args.back();
      EXPECT_EQ(r.status, 1);
    }
  }
}

TEST(Hitsieve, MissingFile) {
  TempDir dir;
  for (const char* tool : kTools) {
    const auto r = run_tool(tool, {dir.file("absent.txt")});
    EXPECT_EQ(r.out, startup_lines("hitsieve") + "ERROR main:: args " + dir.file("absent.txt") +
                         ": No such file or directory\n")
        << tool;
    EXPECT_EQ(r.status, 1);
    // Options use up the only argument: nothing stands at the file position.
    const auto noFile = run_tool(tool, {"-edge", "5"});
    // With no file name there is no system error either, so the message ends after "args " without
    // a reason.
    EXPECT_EQ(noFile.out, startup_lines("hitsieve") + "ERROR main:: args \n") << tool;
    EXPECT_EQ(noFile.status, 1);
  }
}

TEST(Hitsieve, RefusesInputThatIsNotARegularFile) {
  TempDir dir;
  const auto fifo = dir.file("fifo");
  // No process opens this FIFO for writing, so the file type has to be known before any plain
  // blocking open for reading, which would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* tool : kTools) {
    for (const std::string& in : {dir.path(), std::string("/dev/null")}) {
      const auto r = run_tool(tool, {in});
      EXPECT_EQ(r.out, startup_lines("hitsieve") + "ERROR main:: " + in + " is not a regular file \n") << tool;
      EXPECT_EQ(r.status, 1);
    }
    // A pipe could be read once: the message names the way.
    const auto r = run_tool(tool, {fifo});
    EXPECT_EQ(r.out, startup_lines("hitsieve") + "ERROR main:: " + fifo +
                         " is a pipe: it can be read only once, with -o FILE \n")
        << tool;
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Hitsieve, KeptLinesAreCopiedByteForByte) {
  TempDir dir;
  // Runs of spaces and tabs separate columns here and the line ends in a space, yet it still has
  // 13 fields.
  const std::string spaced = "7 \t 50\tr1  X 1 200\t100 300 F 200 97.5 1500   9000 ";
  // The carriage return touches column 13, which must still be read as an integer while the output
  // keeps the byte.
  const std::string crlf = "8 50 r2 X 1 200 100 300 F 200 97.5 1500 9000\r";
  const auto in = dir.write("hits.txt", spaced + "\n" + crlf + "\n");
  const auto r = run_tool("hitsieve", {in});
  EXPECT_EQ(r.out, sieve_output(in, 2, 2, spaced + "\n" + crlf + "\n"));
}

TEST(Hitsieve, UnterminatedLastLineIsALine) {
  TempDir dir;
  const std::string a = line_of(on("r1", "X", 100)), b = line_of(on("r2", "X", 9000)),
                    c = line_of(on("r2", "X", 9000));
  // The last line has no line feed in the file, but the expected output adds one.
  const auto kept = dir.write("kept.txt", a + "\n" + line_of(on("r9", "Q", 9)));
  auto r = run_tool("hitsieve", {kept});
  EXPECT_EQ(r.out, sieve_output(kept, 2, 2, a + "\n" + line_of(on("r9", "Q", 9)) + "\n"));
  // The unterminated line is parsed: it joins its read group and is dropped.
  const auto dropped = dir.write("dropped.txt", a + "\n" + b + "\n" + c);
  r = run_tool("hitsieve", {dropped});
  // Had the last line been passed over, b would be the only hit of r2 and would be kept.
  EXPECT_EQ(r.out, sieve_output(dropped, 3, 3, a + "\n"));
  EXPECT_EQ(r.status, 0);
}

TEST(Hitsieve, BlankLinesAreKeptAndSkippedByTheRule) {
  TempDir dir;
  const std::string a = line_of(on("r1", "X", 9000)), b = line_of(on("r1", "X", 9000)),
                    c = line_of(on("r2", "Y", 9000));
  // The two r1 hits form one group across the blank lines and are dropped.
  const std::string text = "\n" + a + "\n \t\n\n" + b + "\n" + c + "\n   ";
  const auto in = dir.write("hits.txt", text);
  const auto r = run_tool("hitsieve", {in});
  EXPECT_EQ(r.out, sieve_output(in, 7, 3, "\n \t\n\n" + c + "\n   \n"));
  EXPECT_EQ(r.status, 0);
}

TEST(Hitsieve, MixedFixture) {
  // Blank lines, CRLF, tabs and an unterminated last line together.
  const auto in = fixture("hitsieve/mixed.txt");
  const auto r = run_tool("hitsieve", {in});
  EXPECT_EQ(r.out, sieve_output(in, 11, 9, read_file(fixture("hitsieve/mixed.kept"))));
  EXPECT_EQ(r.status, 0);
}

TEST(Hitsieve, LongLinesStayWhole) {
  TempDir dir;
  Hit h = on("r1", "X", 9000);
  std::string longLine = line_of(h);
  longLine.replace(0, 1, std::string(5000, '1'));  // column 1 is a free word
  const auto in = dir.write("hits.txt", longLine + "\n" + line_of(on("r2", "X", 9000)) + "\n");
  const auto r = run_tool("hitsieve", {in});
  EXPECT_EQ(r.out, sieve_output(in, 2, 2, longLine + "\n" + line_of(on("r2", "X", 9000)) + "\n"));
}

// A last line without a line feed around and past 64 KiB (where the record
// pass starts to split its runs of lines between two threads), alone or
// after another line, plain and gzip-compressed.
TEST(Hitsieve, LongUnterminatedLastLine) {
  TempDir dir;
  const std::string first = line_of(on("r1", "X", 100));
  // Lengths one below, at and one above 64 KiB, then further past it and 3 bytes past 1 MiB; the
  // length does not count a line feed.
  for (const size_t length : {size_t{65535}, size_t{65536}, size_t{65537}, size_t{70000}, (size_t{1} << 20) + 3}) {
    std::string last = line_of(on("r9", "Q", 9));
    // One character goes and length - size + 1 come, which makes the line exactly `length` long.
    // The plain line has 41 characters, so for 65535 it is 65495 sevens and the other 40.
    last.replace(0, 1, std::string(length - last.size() + 1, '7'));  // column 1 is a free word
    for (const bool alone : {true, false}) {
      const std::string text = alone ? last : first + "\n" + last;
      for (const bool gz : {false, true}) {
        const auto in = dir.write(gz ? "hits.txt.gz" : "hits.txt", gz ? gzfix::gzip_member(text) : text);
        const auto r = run_tool("hitsieve", {in});
        const int lines = alone ? 1 : 2;
        // Not EXPECT_EQ: a failure would print megabytes.
        EXPECT_TRUE(r.out == sieve_output(in, lines, lines, text + "\n"))
            << length << (alone ? " alone" : " second") << (gz ? " gzip" : "") << ": " << r.out.substr(0, 300);
        EXPECT_EQ(r.status, 0);
      }
    }
  }
}

TEST(Hitsieve, SixtyCharacterNamesAreAccepted) {
  TempDir dir;
  const std::string name60(60, 'n');
  const std::string a = line_of(on(name60, name60, 9000)), b = line_of(on(name60, name60, 9000));
  const auto in = dir.write("hits.txt", a + "\n" + b + "\n");
  const auto r = run_tool("hitsieve", {in});
  // Both are dropped as two hits on one long subject, so the names were not just accepted but also
  // compared as equal. 61 characters are refused in the bad record cases.
  EXPECT_EQ(r.out, sieve_output(in, 2, 2, ""));
  EXPECT_EQ(r.status, 0);
}

// ------------------------------------------------ bad records, all builds

struct BadRecord {
  const char* what;
  std::string line;
  // The text between "line N: " and the closing space of the message.
  std::string reason;
};

// The line is "1 50 r0 X 1 200 100 300 F 200 97.5 1500 100"; its subject is short, so the rule of
// hitsieve keeps it wherever it stands.
std::string good() { return line_of(on("r0", "X", 100)); }

// good() with column `column` (from 1) replaced by `value`.
std::string with_column(int column, const std::string& value, std::string line = good()) {
  // Precondition: `line` has at least `column` columns split by single spaces; past the last space
  // find gives npos, and adding 1 wraps to 0, the start of the line.
  size_t start = 0;
  // For column 3 `start` goes from 0 to 2 and then 5, where "r0" begins.
  for (int c = 1; c < column; ++c) start = line.find(' ', start) + 1;
  const size_t end = line.find(' ', start);
  // The last column has no space after it, so the replacement runs to the end of the line.
  return line.replace(start, end == std::string::npos ? std::string::npos : end - start, value);
}

class HitsieveBadRecord : public testing::TestWithParam<BadRecord> {};

TEST_P(HitsieveBadRecord, StopsBeforeAnyHitLine) {
  const BadRecord& c = GetParam();
  TempDir dir;
  // Line 3 is bad; the blank line 2 still counts in its number.
  const auto in = dir.write("hits.txt", good() + "\n\n" + c.line + "\n" + good() + "\n");
  const std::string message = "ERROR main:: " + in + " line 3: " + c.reason + " \n";
  for (const char* tool : kTools) {
    const auto r = run_tool(tool, {in});
    const std::string head = std::string(tool) == "hitsieve_merge" ? "" : www(4, in);
    EXPECT_EQ(r.out, startup_lines("hitsieve") + head + message) << tool << ": " << c.what;
    EXPECT_EQ(r.status, 1) << tool;
  }
}

// The numbers sit just past the limits: 2147483648 and -2147483649 are one outside 32-bit signed
// integers, 61 characters one above the longest name. Values with a NUL are built with an explicit
// length, since a std::string made from the bare literal would stop before it. A NUL is refused in
// column 1 too, where otherwise any word will do.
INSTANTIATE_TEST_SUITE_P(
    Cases, HitsieveBadRecord,
    testing::Values(BadRecord{"12 fields", "1 2 r X 1 2 3 4 F 5 0.5 6", "expected 13 fields, found 12"},
                    BadRecord{"14 fields", good() + " 7", "expected 13 fields, found 14"},
                    BadRecord{"one field", "garbage", "expected 13 fields, found 1"},
                    BadRecord{"letters in column 5", with_column(5, "12a"), "column 5 is not an integer"},
                    BadRecord{"a decimal in column 6", with_column(6, "1.5"), "column 6 is not an integer"},
                    BadRecord{"a lone sign in column 7", with_column(7, "-"), "column 7 is not an integer"},
                    BadRecord{"hex in column 8", with_column(8, "0x10"), "column 8 is not an integer"},
                    BadRecord{"2^31 in column 10", with_column(10, "2147483648"), "column 10 is out of range"},
                    BadRecord{"below -2^31 in column 12", with_column(12, "-2147483649"),
                              "column 12 is out of range"},
                    BadRecord{"a NUL in the read name", with_column(3, std::string("r\0A", 3)),
                              "column 3 holds a NUL byte"},
                    BadRecord{"a NUL in the subject name", with_column(4, std::string("X\0", 2)),
                              "column 4 holds a NUL byte"},
                    BadRecord{"a NUL in the strand", with_column(9, std::string("F\0", 2)),
                              "column 9 holds a NUL byte"},
                    BadRecord{"a NUL in the first column", with_column(1, std::string("\0", 1)),
                              "column 1 holds a NUL byte"},
                    BadRecord{"a word in column 13", with_column(13, "long"), "column 13 is not an integer"},
                    BadRecord{"trailing text in column 11", with_column(11, "97.5%"), "column 11 is not a number"},
                    BadRecord{"a word in column 11", with_column(11, "high"), "column 11 is not a number"},
                    BadRecord{"61-character read name", with_column(3, std::string(61, 'r')),
                              "column 3 is longer than 60 characters"},
                    BadRecord{"61-character subject name", with_column(4, std::string(61, 's')),
                              "column 4 is longer than 60 characters"}),
    case_name<BadRecord>);

TEST(Hitsieve, ExtremeButValidNumbersAreAccepted) {
  TempDir dir;
  // The calls nest: the inner one changes column 6, the outer one column 5 of its result, so this
  // line tests both ends of the 32-bit range.
  const std::string l = with_column(5, "-2147483648", with_column(6, "+2147483647"));
  const std::string a = with_column(11, "1e-3", with_column(13, "007")), b = with_column(10, "-0");
  const auto in = dir.write("hits.txt", l + "\n" + a + "\n" + b + "\n");
  for (const char* tool : kTools) {
    const auto r = run_tool(tool, {in});
    EXPECT_EQ(r.status, 0) << tool << r.out;
  }
}

TEST(Hitsieve, WriteErrorOnStandardOutputFailsTheRun) {
  TempDir dir;
  const auto hits = dir.write("hits.txt", line_of(on("r1", "X", 9000)) + "\n");
  Hit p{"r1", "A", "F", 8000, 10, 7950}, k{"r1", "B", "F", 8000, 12, 400};
  const auto scored = dir.write("scored.txt", text_of({line_of(p), line_of(k), line_of(on("r1", "C", 1)),
                                                       line_of(on("r1", "D", 1))}));
  for (const char* tool : kTools) {
    const auto in = std::string(tool) == "hitsieve_merge" ? scored : hits;
    // The braces set cwd to empty and stdoutPath to /dev/full, a Linux device that opens normally
    // and fails writes with ENOSPC.
    const auto r = run_tool(tool, {in}, {"", "/dev/full"});
    EXPECT_EQ(r.status, 1) << tool;
    // The start-up command's own complaints come first.
    const std::string message = std::string(tool) + ": write error on standard output: No space left on device\n";
    // A shorter text would make the subtraction below wrap and substr throw, so the test stops
    // here first.
    ASSERT_GE(r.err.size(), message.size()) << tool;
    EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message) << tool;
  }
}

// ----------------------------------------------------------- hitsieve_merge

std::string merge_output(const std::string& path, int lines, int records, const std::string& report) {
  // This build prints no "www:" line, which is the difference from sieve_output.
  return startup_lines("hitsieve") + reads(records, path) + report + finished(lines);
}

struct MergeCase {
  const char* what;
  std::vector<Hit> hits;
  // After "merge-N:" come the read and, from the current hit, its subject and length; then
  // previous and current score, previous and current strand (1 for reverse), the previous read2,
  // current read1, previous locus2 and current locus1. N is 1 for a reverse previous hit plus 2
  // for a reverse current one: "merge-2" with strands "0 1" has just the current hit reversed.
  std::string report;
};

// Positions a junction must meet in the cases below: the previous hit ends less than 2000 from its
// subject's end, |subjectLength - locus2|, or has locus2 below 2000 when reverse; the current hit
// has locus1 below 1000, or |subjectLength - locus1| below 1000 when reverse. 8000 - 6001 = 1999
// passes, 8000 - 6000 = 2000 does not. For 2147483647 and -2147483647 the difference is
// 4294967294; cut to 32 bits it would be -2 and pass.
class HitsieveMergeRule : public testing::TestWithParam<MergeCase> {};

TEST_P(HitsieveMergeRule, ReportsJunctions) {
  const MergeCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> lines;
  for (const auto& h : c.hits) lines.push_back(line_of(h));
  const auto in = dir.write("scored.txt", text_of(lines));
  const auto r = run_tool("hitsieve_merge", {in});
  const int n = static_cast<int>(lines.size());
  EXPECT_EQ(r.out, merge_output(in, n, n, c.report)) << c.what;
  EXPECT_EQ(r.status, 0) << c.what;
}

// Hits near the subject ends, so every examined junction reports: the
// previous hit ends 50 short of its subject's end, the next starts at 12.
Hit tail(const std::string& read, const std::string& subject) {
  // Scores of 70 here, 80 in head() and 90 in both() tell in the report which hit a number came
  // from.
  return Hit{read, subject, "F", 8000, 7100, 7950, 70, 1, 850, 850};
}
Hit head(const std::string& read, const std::string& subject) {
  return Hit{read, subject, "F", 8000, 12, 900, 80, 851, 1700, 889};
}
// Both ends near the subject's ends, so a hit of this shape passes either test.
Hit both(const std::string& read, const std::string& subject) {
  return Hit{read, subject, "F", 2000, 12, 1950, 90, 1, 1900, 1939};
}

std::vector<Hit> join(std::initializer_list<std::vector<Hit>> parts) {
  std::vector<Hit> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<Hit> times(const Hit& h, int n) { return std::vector<Hit>(static_cast<size_t>(n), h); }

// The junction under test comes after a one-hit lead run, so it is the
// second junction of its read, with two more runs after it.
std::vector<Hit> framed(const Hit& previous, const Hit& current) {
  // Only the junction under test can print. Z to `previous` fails because the first run has one
  // hit, not ten; `current` to C fails because a lone hit follows C; C to D fails because D is a
  // last run of one.
  return {both("r1", "Z"), previous, current, both("r1", "C"), both("r1", "D")};
}

// The first cases test where a junction stands: the run before it needs another run in front of it
// or ten hits of its own, and the run after it needs two more hits behind it or, as the last run,
// ten hits. So in A to E the step from B to C is reported: A stands in front of B, and D and E
// behind C. With nine hits in place of ten nothing is printed.
INSTANTIATE_TEST_SUITE_P(
    Cases, HitsieveMergeRule,
    testing::Values(
        MergeCase{"one hit", {tail("r1", "A")}, ""},
        MergeCase{"all hits on one subject", {tail("r1", "A"), head("r1", "A"), head("r1", "A")}, ""},
        MergeCase{"A then B: nothing follows B", {tail("r1", "A"), head("r1", "B")}, ""},
        MergeCase{"the second run needs a first run of ten",
                  {tail("r1", "A"), head("r1", "B"), both("r1", "C"), both("r1", "D")}, ""},
        MergeCase{"a junction after the second run",
                  {both("r1", "Z"), tail("r1", "A"), head("r1", "B"), both("r1", "C"), both("r1", "D")},
                  "merge-0: r1 B 889 70 80 0 0 850 851 7950 12\n"},
        MergeCase{"single hits on A to E: only the junction before C",
                  {both("r1", "A"), both("r1", "B"), both("r1", "C"), both("r1", "D"), both("r1", "E")},
                  "merge-0: r1 C 1939 90 90 0 0 1900 1 1950 12\n"},
        MergeCase{"ten hits on A then B, C, D: only the junction before B",
                  join({times(both("r1", "A"), 10), {both("r1", "B"), both("r1", "C"), both("r1", "D")}}),
                  "merge-0: r1 B 1939 90 90 0 0 1900 1 1950 12\n"},
        MergeCase{"nine hits on A then B, C, D: none",
                  join({times(both("r1", "A"), 9), {both("r1", "B"), both("r1", "C"), both("r1", "D")}}), ""},
        MergeCase{"ten hits on A then one on B: nothing follows B",
                  join({times(both("r1", "A"), 10), {both("r1", "B")}}), ""},
        MergeCase{"ten hits on A then ten on B",
                  join({times(both("r1", "A"), 10), times(both("r1", "B"), 10)}),
                  "merge-0: r1 B 1939 90 90 0 0 1900 1 1950 12\n"},
        MergeCase{"a last run of ten after the second is examined",
                  join({{both("r1", "A"), both("r1", "B")}, times(both("r1", "C"), 10)}),
                  "merge-0: r1 C 1939 90 90 0 0 1900 1 1950 12\n"},
        MergeCase{"a last run of nine is not",
                  join({{both("r1", "A"), both("r1", "B")}, times(both("r1", "C"), 9)}), ""},
        MergeCase{"hits split by another subject form two runs",
                  {both("r1", "Z"), both("r1", "A"), both("r1", "B"), both("r1", "A"), both("r1", "C"),
                   both("r1", "D")},
                  "merge-0: r1 B 1939 90 90 0 0 1900 1 1950 12\n"
                  "merge-0: r1 A 1939 90 90 0 0 1900 1 1950 12\n"},
        MergeCase{"groups are bounded by the read name",
                  {both("r1", "A"), both("r1", "B"), both("r2", "C"), both("r2", "D"), both("r2", "E")}, ""},
        MergeCase{"forward current hit at 999 passes", framed(tail("r1", "A"), Hit{"r1", "B", "F", 8000, 999, 1500}),
                  "merge-0: r1 B 200 70 50 0 0 850 1 7950 999\n"},
        MergeCase{"forward current hit at 1000 fails", framed(tail("r1", "A"), Hit{"r1", "B", "F", 8000, 1000, 1500}),
                  ""},
        MergeCase{"forward previous hit 1999 short of its end passes",
                  framed(Hit{"r1", "A", "F", 8000, 10, 6001}, head("r1", "B")),
                  "merge-0: r1 B 889 50 80 0 0 200 851 6001 12\n"},
        MergeCase{"forward previous hit 2000 short of its end fails",
                  framed(Hit{"r1", "A", "F", 8000, 10, 6000}, head("r1", "B")), ""},
        MergeCase{"forward previous hit 1999 past its end passes",
                  framed(Hit{"r1", "A", "F", 8000, 10, 9999}, head("r1", "B")),
                  "merge-0: r1 B 889 50 80 0 0 200 851 9999 12\n"},
        MergeCase{"reverse previous hit: locus2 at most 1999, loci printed as read",
                  framed(Hit{"r1", "A", "R", 20000, 2500, 1999}, head("r1", "B")),
                  "merge-1: r1 B 889 50 80 1 0 200 851 1999 12\n"},
        MergeCase{"reverse previous hit with locus2 2000 fails",
                  framed(Hit{"r1", "A", "R", 20000, 2500, 2000}, head("r1", "B")), ""},
        MergeCase{"reverse current hit 999 from its subject's end passes",
                  framed(tail("r1", "A"), Hit{"r1", "B", "R", 15000, 14001, 13000}),
                  "merge-2: r1 B 200 70 50 0 1 850 1 7950 14001\n"},
        MergeCase{"reverse current hit 999 past its subject's end passes",
                  framed(tail("r1", "A"), Hit{"r1", "B", "R", 15000, 15999, 13000}),
                  "merge-2: r1 B 200 70 50 0 1 850 1 7950 15999\n"},
        MergeCase{"reverse current hit 1000 from its subject's end fails",
                  framed(tail("r1", "A"), Hit{"r1", "B", "R", 15000, 14000, 13000}), ""},
        MergeCase{"both reverse",
                  framed(Hit{"r1", "A", "R", 9000, 1500, 781, 700, 1, 720, 720},
                         Hit{"r1", "B", "R", 5800, 5600, 4881, 690, 721, 1440, 720}),
                  "merge-3: r1 B 720 700 690 1 1 720 721 781 5600\n"},
        MergeCase{"a strand word starting with f is reverse",
                  framed(Hit{"r1", "A", "fwd", 20000, 2500, 1999}, head("r1", "B")),
                  "merge-1: r1 B 889 50 80 1 0 200 851 1999 12\n"},
        MergeCase{"differences beyond 32 bits are not wrapped",
                  framed(tail("r1", "A"), Hit{"r1", "B", "R", 2147483647, -2147483647, 0}), ""}),
    case_name<MergeCase>);

TEST(HitsieveMerge, EmptyFileAndBlankLines) {
  TempDir dir;
  const auto empty = dir.write("empty.txt", "");
  auto r = run_tool("hitsieve_merge", {empty});
  EXPECT_EQ(r.out, merge_output(empty, 0, 0, ""));
  EXPECT_EQ(r.status, 0);
  // Blank lines count as lines, not records, and do not split a read group.
  const auto blanks = dir.write("blanks.txt", line_of(both("r1", "Z")) + "\n" + line_of(tail("r1", "A")) +
                                                  "\n\n" + line_of(head("r1", "B")) + "\n \n" +
                                                  line_of(both("r1", "C")) + "\n" + line_of(both("r1", "D")));
  r = run_tool("hitsieve_merge", {blanks});
  // 7 lines, two of them blank, and 5 records; the blank line between A and B leaves their
  // junction whole.
  EXPECT_EQ(r.out, merge_output(blanks, 7, 5, "merge-0: r1 B 889 70 80 0 0 850 851 7950 12\n"));
  EXPECT_EQ(r.status, 0);
}

TEST(HitsieveMerge, ScoreColumnMustBeAnInteger) {
  TempDir dir;
  const auto in = dir.write("scored.txt", line_of(tail("r1", "A")) + "\n" + with_column(2, "s12") + "\n");
  const auto r = run_tool("hitsieve_merge", {in});
  EXPECT_EQ(r.out, startup_lines("hitsieve") + "ERROR main:: " + in + " line 2: column 2 is not an integer \n");
  EXPECT_EQ(r.status, 1);
  // hitsieve and hitsieve_rc take any word there.
  for (const char* tool : {"hitsieve", "hitsieve_rc"}) EXPECT_EQ(run_tool(tool, {in}).status, 0) << tool;
}

TEST(HitsieveMerge, OptionsAsHitsieve) {
  TempDir dir;
  const auto in = dir.write("scored.txt", text_of({line_of(both("r1", "Z")), line_of(tail("r1", "A")),
                                                   line_of(head("r1", "B")), line_of(both("r1", "C")),
                                                   line_of(both("r1", "D"))}));
  const std::string expected = merge_output(in, 5, 5, "merge-0: r1 B 889 70 80 0 0 850 851 7950 12\n");
  // Numbers given to -max and -edge leave the report as it is without them.
  EXPECT_EQ(run_tool("hitsieve_merge", {"-max", "1", "-edge", "3", in}).out, expected);
  // An option of another build is an unknown word: warned about, and its
  // value is then the first file name.
  EXPECT_EQ(run_tool("hitsieve_merge", {"-rc", "1", in}).out,
            startup_lines("hitsieve") + "Warning: hitsieve_merge: unknown option -rc ignored\n" +
                "ERROR main:: args 1: No such file or directory\n");
}

// -------------------------------------------------------------- hitsieve_rc

std::string rc_output(const std::string& path, int lines, int records, const std::string& listed) {
  // The layout is that of sieve_output; only the middle part differs, with read names in place of
  // hit lines.
  return startup_lines("hitsieve") + www(lines, path) + reads(records, path) + listed + finished(lines);
}

Hit strand(const std::string& read, const std::string& s) { return Hit{read, "X", s, 9000}; }

struct StrandCase {
  const char* what;
  std::vector<std::string> options;
  std::vector<Hit> hits;
  std::string listed;
};

class HitsieveRcRule : public testing::TestWithParam<StrandCase> {};

TEST_P(HitsieveRcRule, ListsMajorityReads) {
  const StrandCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> lines;
  for (const auto& h : c.hits) lines.push_back(line_of(h));
  const auto in = dir.write("hits.txt", text_of(lines));
  auto args = c.options;
  args.push_back(in);
  const auto r = run_tool("hitsieve_rc", args);
  const int n = static_cast<int>(lines.size());
  EXPECT_EQ(r.out, rc_output(in, n, n, c.listed)) << c.what;
  EXPECT_EQ(r.status, 0) << c.what;
}

// A read is listed, once for each block, when it has at least two hits there and more than half
// lie on the wanted strand: 2 of 3 and 3 of 4 pass, 1 of 2 and 2 of 4 do not. The wanted strand is
// forward for no option or -rc 0 and reverse for -rc 1; -rc 2 matches no hit. The first letter of
// column 9 decides and case counts, so "f" and "Rev" are reverse, "Fwd" is forward.
INSTANTIATE_TEST_SUITE_P(
    Cases, HitsieveRcRule,
    testing::Values(
        StrandCase{"forward by default: 2 of 3 listed, 1 of 2 not",
                   {},
                   {strand("r1", "F"), strand("r1", "F"), strand("r1", "R"), strand("r2", "F"), strand("r2", "R")},
                   "r1\n"},
        StrandCase{"-rc 1: two reverse hits listed, a single one never",
                   {"-rc", "1"},
                   {strand("r1", "R"), strand("r1", "R"), strand("r2", "R"), strand("r3", "F")},
                   "r1\n"},
        StrandCase{"-rc 1: 3 of 4 listed, 2 of 4 not",
                   {"-rc", "1"},
                   {strand("r1", "R"), strand("r1", "F"), strand("r1", "R"), strand("r1", "R"), strand("r2", "R"),
                    strand("r2", "F"), strand("r2", "F"), strand("r2", "R")},
                   "r1\n"},
        StrandCase{"any first letter but F is reverse",
                   {"-rc", "1"},
                   {strand("r1", "f"), strand("r1", "Rev"), strand("r2", "Fwd"), strand("r2", "F")},
                   "r1\n"},
        StrandCase{"-rc 2 lists nothing", {"-rc", "2"}, {strand("r1", "R"), strand("r1", "R")}, ""},
        StrandCase{"-rc 0 after other options",
                   {"-edge", "9", "-rc", "0", "-file", "1"},
                   {strand("r1", "F"), strand("r1", "F")},
                   "r1\n"},
        StrandCase{"one read name in two blocks is listed per block",
                   {},
                   {strand("r1", "F"), strand("r1", "F"), strand("r2", "F"), strand("r1", "F"), strand("r1", "F")},
                   "r1\nr1\n"},
        StrandCase{"every read with a single hit", {}, {strand("r1", "F"), strand("r2", "F")}, ""}),
    case_name<StrandCase>);

TEST(HitsieveRc, MaxIsNotAnOption) {
  TempDir dir;
  const auto in = dir.write("hits.txt", line_of(strand("r1", "F")) + "\n");
  const auto r = run_tool("hitsieve_rc", {"-max", "5", in});
  EXPECT_EQ(r.out, startup_lines("hitsieve") + "Warning: hitsieve_rc: unknown option -max ignored\n" +
                       "ERROR main:: args 5: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
}

TEST(HitsieveRc, EmptyFileAndBlankLines) {
  TempDir dir;
  const auto empty = dir.write("empty.txt", "");
  auto r = run_tool("hitsieve_rc", {empty});
  EXPECT_EQ(r.out, rc_output(empty, 0, 0, ""));
  EXPECT_EQ(r.status, 0);
  // Blank lines do not split a read group, and the unterminated last line
  // is a record.
  const auto blanks = dir.write("blanks.txt", line_of(strand("r1", "R")) + "\n\t\n" + line_of(strand("r1", "R")));
  r = run_tool("hitsieve_rc", {"-rc", "1", blanks});
  // One line is a tab only, so 3 lines hold 2 records. Split at that line, the read would be two
  // blocks of one hit, and a single hit is not listed.
  EXPECT_EQ(r.out, rc_output(blanks, 3, 2, "r1\n"));
}

TEST(HitsieveFamily, SampleFilesRun) {
  const std::string examples = std::string(FIXTURE_DIR) + "/../../examples/";
  for (const auto& [tool, file] : {std::pair<std::string, std::string>{"hitsieve", "hits.txt"},
                                   {"hitsieve_rc", "hits.txt"},
                                   {"hitsieve_merge", "hits_scored.txt"}}) {
    const auto r = run_tool(tool, {examples + file});
    EXPECT_EQ(r.status, 0) << tool << r.out;
  }
}


// ------------------------------------------------ streaming, all builds

// Sets the test build's first line and record number for one scope, so a
// small file drives every count past 2^31 (and 2^32).
class FirstNumber {
 public:
  // setenv changes the test process itself; run_tool's child inherits it through fork, so the
  // object must exist before the run starts.
  explicit FirstNumber(int64_t first) {
    ::setenv("LINEFILTER_TEST_FIRST_NUMBER", std::to_string(first).c_str(), 1);
  }
  // Removes the variable without bringing back an earlier value, so two of these must not overlap.
  ~FirstNumber() { ::unsetenv("LINEFILTER_TEST_FIRST_NUMBER"); }
};

// 4294967294, two below 2^32. Four lines on top give 4294967298, which a 32-bit counter would
// print as 2.
constexpr int64_t kPast32Bits = (int64_t{1} << 32) - 2;

std::string n64(int64_t base, int64_t n) { return std::to_string(base + n); }

TEST(HitsieveFamily, CountsPast32BitsArePrintedInFull) {
  const FirstNumber first(kPast32Bits);
  TempDir dir;
  // A dropped pair, a blank line, a kept single hit; for hitsieve_merge a
  // junction after a run of ten; for hitsieve_rc a forward majority.
  const auto hits = dir.write("hits.txt", text_of({line_of(on("r1", "X", 9000)), line_of(on("r1", "X", 9000)), "",
                                                   line_of(on("r2", "Y", 9000))}));
  auto r = run_tool("hitsieve", {hits});
  // The blank line counts as a line but not a record (4 against 3) and is kept, hence the empty
  // line before the r2 hit.
  EXPECT_EQ(r.out, startup_lines("hitsieve") + "www: " + n64(kPast32Bits, 4) + " " + hits + "\nreads: " +
                       n64(kPast32Bits, 3) + " " + hits + "\n\n" + line_of(on("r2", "Y", 9000)) +
                       "\nJob finished for " + n64(kPast32Bits, 4) + " reads!\n");
  EXPECT_EQ(r.status, 0);

  r = run_tool("hitsieve_rc", {hits});
  EXPECT_EQ(r.out, startup_lines("hitsieve") + "www: " + n64(kPast32Bits, 4) + " " + hits + "\nreads: " +
                       n64(kPast32Bits, 3) + " " + hits + "\nr1\nJob finished for " + n64(kPast32Bits, 4) +
                       " reads!\n");

  Hit previous = on("m", "A", 10000);
  // 10000 - 9000 = 1000 is inside the 2000 allowed for the end of the previous hit.
  previous.locus2 = 9000;
  std::vector<std::string> lines(10, line_of(previous));
  // B starts at 100 and two hits follow it, so A to B is reported. C is a last run of two and is
  // not.
  for (const char* subject : {"B", "C", "C"}) lines.push_back(line_of(on("m", subject, 10000)));
  const auto scored = dir.write("scored.txt", text_of(lines));
  r = run_tool("hitsieve_merge", {scored});
  EXPECT_EQ(r.out, startup_lines("hitsieve") + "reads: " + n64(kPast32Bits, 13) + " " + scored +
                       "\nmerge-0: m B 200 50 50 0 0 200 1 9000 100\nJob finished for " + n64(kPast32Bits, 13) +
                       " reads!\n");

  // Line numbers of a fault run on too.
  const auto bad = dir.write("bad.txt", text_of({line_of(on("r1", "X", 9000)), "", "broken"}));
  for (const char* tool : kTools) {
    r = run_tool(tool, {bad});
    const std::string head = std::string(tool) == "hitsieve_merge" ? "" : "www: " + n64(kPast32Bits, 3) + " " + bad + "\n";
    EXPECT_EQ(r.out, startup_lines("hitsieve") + head + "ERROR main:: " + bad + " line " + n64(kPast32Bits, 3) +
                         ": expected 13 fields, found 1 \n")
        << tool;
    EXPECT_EQ(r.status, 1) << tool;
  }
}

TEST(HitsieveFamily, AFaultAfterManyGroupsPrintsNothingButTheMessage) {
  TempDir dir;
  // Thousands of groups that would drop hits, print merge lines and list
  // reads, then one bad line: the rule's results never reach the output.
  Hit tailHit = on("", "A", 10000);
  // 1000 short of the subject's end, so A to B would be reported in each of the 3000 groups.
  tailHit.locus2 = 9000;
  std::string text;
  int lines = 0;
  for (int g = 0; g < 3000; ++g) {
    const std::string read = "read" + std::to_string(g);
    // 13 lines a group: ten on A, one on B, two on C. With the bad one the file has 3000 * 13 + 1
    // = 39001 lines, the number in both the count and the message.
    for (int k = 0; k < 10; ++k, ++lines) {
      tailHit.read = read;
      text += line_of(tailHit) + "\n";
    }
    for (const char* subject : {"B", "C", "C"}) {
      text += line_of(on(read, subject, 10000)) + "\n";
      ++lines;
    }
  }
  text += with_column(13, "x") + "\n";
  ++lines;
  const auto in = dir.write("hits.txt", text);
  const std::string message = "ERROR main:: " + in + " line " + std::to_string(lines) + ": column 13 is not an integer \n";
  for (const char* tool : kTools) {
    const auto r = run_tool(tool, {in});
    const std::string head = std::string(tool) == "hitsieve_merge" ? "" : www(lines, in);
    EXPECT_EQ(r.out, startup_lines("hitsieve") + head + message) << tool;
    EXPECT_EQ(r.status, 1) << tool;
  }
}

TEST(HitsieveFamily, ALargeReadGroupIsJudgedWhole) {
  TempDir dir;
  // One read of 20000 hits over 2000 subjects: subject s is hit 1 + s % 5
  // times, spread across the whole group, and is long when s is even.
  constexpr int kSubjects = 2000;
  std::vector<Hit> hits;
  for (int round = 0; round < 5; ++round) {
    for (int s = 0; s < kSubjects; ++s) {
      // The rounds spread a subject's hits over the whole group: s8 has 8 % 5 = 3 and is added in
      // rounds 0 to 3, four times, while s5 appears in round 0 alone.
      if (round <= s % 5) hits.push_back(on("big", "s" + std::to_string(s), s % 2 == 0 ? 9000 : 4000));
    }
  }
  // A lone hit of another read ends the group. It stays although s0 is long here, and would go if
  // it were judged together with the hits of "big".
  hits.push_back(on("after", "s0", 9000));
  std::string text, kept;
  int forward = 0;
  for (size_t i = 0; i < hits.size(); ++i) {
    const int s = std::stoi(hits[i].subject.substr(1));
    // One hit in three is reverse, which leaves a clear forward majority in the big group.
    if (i % 3 == 0) hits[i].strand = "R";
    forward += hits[i].read == "big" && hits[i].strand == "F";
    text += line_of(hits[i]) + "\n";
    // s2 is long and has 3 hits, so they go; s8 is long with 4 and stays; s7 is short (4000) and
    // stays with its 3.
    const bool dropped = hits[i].read == "big" && s % 2 == 0 && 1 + s % 5 <= 3;
    if (!dropped) kept += line_of(hits[i]) + "\n";
  }
  const int n = static_cast<int>(hits.size());
  const auto in = dir.write("hits.txt", text);
  auto r = run_tool("hitsieve", {in});
  EXPECT_EQ(r.out, sieve_output(in, n, n, kept));
  EXPECT_EQ(r.status, 0);
  // The last hit is not part of "big", so n - 1 is the size of that group. This checks the test's
  // own data before the majority is relied on.
  ASSERT_GT(forward, (n - 1) / 2);
  r = run_tool("hitsieve_rc", {in});
  EXPECT_EQ(r.out, rc_output(in, n, n, "big\n"));
  r = run_tool("hitsieve_rc", {"-rc", "1", in});
  EXPECT_EQ(r.out, rc_output(in, n, n, ""));
}

// ---------------------------------------------- reports read back by offset

// Many reports: the places of their lines outgrow memory and go to a
// temporary file (hitsieve_rc), or are many pairs of lines apart
// (hitsieve_merge). Blank lines between the groups shift the offsets. With
// no folder for the temporary the whole file is read again: same output.
TEST(HitsieveReports, ManyReportsReadBackByOffsetAreExact) {
  TempDir dir;
  constexpr int kGroups = 60000;
  std::string rcText, rcListed;
  int rcLines = 0;
  for (int g = 0; g < kGroups; ++g) {
    const std::string read = "r" + std::to_string(g);
    // Every third group has a majority on the reverse strand.
    const std::string s = g % 3 == 0 ? "R" : "F";
    // Groups with s = "R" have 1 forward hit of 3 and are not listed, the others have 3 of 3. This
    // gives 40000 names from 60000 groups, the list the output must match in order.
    rcText += line_of(strand(read, s)) + "\n" + line_of(strand(read, s)) + "\n" + line_of(strand(read, "F")) + "\n";
    rcLines += 3;
    if (g % 5 == 0) {
      // One blank line for every fifth group, 12000 in all: 192000 lines hold 180000 records.
      rcText += "\n";
      ++rcLines;
    }
    if (s == "F") rcListed += read + "\n";
  }
  const int rcRecords = 3 * kGroups;
  const auto rcIn = dir.write("strands.txt", rcText);

  std::string mergeText, report;
  int mergeLines = 0;
  for (int g = 0; g < 3000; ++g) {
    const std::string read = "m" + std::to_string(g);
    Hit before{read, "a"};
    before.locus2 = 9500;  // near the end of a (length 10000)
    // Score, read2 and locus1 change with periods of 7, 11 and 13, so values taken from a
    // neighbouring group would show in the report.
    before.score = 50 + g % 7;
    before.read2 = 200 + g % 11;
    for (int i = 0; i < 10; ++i) mergeText += line_of(before) + "\n";
    if (g % 4 == 0) {
      // Falls between the two hits of the junction, so they are not always neighbouring lines.
      mergeText += "\n";
      ++mergeLines;
    }
    Hit junction{read, "b"};
    junction.locus1 = 100 + g % 13;
    junction.score = 60;
    junction.read1 = 3;
    Hit far{read, "c"};
    // Too far from the start of c (5000 against a limit of 1000) for b to c to be reported; the
    // two far hits are what must follow b.
    far.locus1 = 5000;
    mergeText += line_of(junction) + "\n" + line_of(far) + "\n" + line_of(far) + "\n";
    mergeLines += 13;
    // For g = 8 this is "merge-0: m8 b 200 51 60 0 0 208 3 9500 108", from 50 + 8 % 7, 200 + 8 %
    // 11 and 100 + 8 % 13.
    report += "merge-0: " + read + " b 200 " + std::to_string(before.score) + " 60 0 0 " +
              std::to_string(before.read2) + " 3 9500 " + std::to_string(junction.locus1) + "\n";
  }
  const auto mergeIn = dir.write("merges.txt", mergeText);

  for (const bool withTemporary : {true, false}) {
    SCOPED_TRACE(withTemporary ? "temporary file" : "no folder for it");
    blackbox::RunOptions options;
    // The setting reaches the tool alone; this process still makes its own folders in the usual
    // place.
    if (!withTemporary) options.env.push_back("TMPDIR=" + dir.file("missing"));
    auto r = run_tool("hitsieve_rc", {rcIn}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == rc_output(rcIn, rcLines, rcRecords, rcListed)) << r.out.substr(0, 2000);
    r = run_tool("hitsieve_merge", {mergeIn}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == merge_output(mergeIn, mergeLines, 13 * 3000, report)) << r.out.substr(0, 2000);
  }
}

}  // namespace
