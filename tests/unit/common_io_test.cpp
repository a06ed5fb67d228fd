// Line-file reader, record fields, option values, buffered output and the
// same-file check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "run/process.h"
#include "lines/line_passes.h"
#include "lines/linefile.h"
#include "tables/mark_bits.h"
#include "io/output_file.h"
#include "lines/record_fields.h"
#include "io/same_file.h"
#include "scratch_dir.h"

namespace {

// Checks the line reader, record parser, mark table, option reader, output files and same-file
// test, partly with fixed cases and partly with random input compared against strtof, parse_int32
// or split_fields. Tests that read lines usually write their bytes to a TempFile, open it with a
// LineFile and run a pass over it, through read_lines and count where only the lines or their
// number matter. A test that runs a second pass on the same LineFile opens it again first. Record
// and copy passes return their message as text, empty on success, so the tests compare the whole
// message.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    // The process id keeps test programs running side by side apart, and the counter keeps several
    // files of one test apart: process 412 would name its first two files lf_412_0 and lf_412_1.
    path_ = (std::filesystem::temp_directory_path() / ("lf_" + std::to_string(::getpid()) + "_" +
                                                       std::to_string(counter_++)))
                .string();
    write(content);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  // Replaces the whole content in place under the same path. The stream closes when the function
  // returns, so the new bytes are in the file before the caller goes on; the tests for changed
  // files rely on that.
  void write(const std::string& content) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << content;
  }
  // The pointer stays valid as long as the object lives, since path_ is not altered after
  // construction.
  const char* path() const { return path_.c_str(); }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

// One line as the reader hands it over, without its newline. terminated is false only for a last
// line that the file ends without a newline; the defaulted comparison lets a test compare whole
// vectors.
struct Line {
  std::string text;
  bool terminated;
  bool operator==(const Line&) const = default;
};

// Copies each view into a string because the reader is local and gone when the function returns.
// The checks are EXPECT, as gtest's ASSERT macros need a function returning void; after a failed
// open the pass is therefore still tried.
std::vector<Line> read_lines(const char* path) {
  lines::LineFile f;
  EXPECT_EQ(f.open(path), lines::OpenStatus::ok);
  std::vector<Line> lines;
  EXPECT_EQ(f.for_each_line([&](std::string_view t, bool term) { lines.push_back({std::string(t), term}); }),
            lines::PassStatus::ok);
  return lines;
}

int64_t count(const char* path) {
  lines::LineFile f;
  EXPECT_EQ(f.open(path), lines::OpenStatus::ok);
  // Starts at -1 so that a count that was never stored cannot pass for the 0 of an empty file.
  int64_t n = -1;
  EXPECT_EQ(f.count_lines(n), lines::PassStatus::ok);
  return n;
}

// In a line past kLongLine, the record pass's reader cuts each field that
// holds a NUL byte to that byte: the line keeps its fields and blanks, and
// every field without a NUL, whole. Shorter lines are handed over as they are.
TEST(LineFile, LongLinesKeepNulFieldsAsOneByte) {
  // Any one field of this length already puts its line past the limit, whatever value kLongLine
  // has.
  const size_t big = lines::LineFile::kLongLine + 1000;
  std::string zeros(big, '\0');
  std::string word(big, 'w');
  std::string mixed = std::string(big / 2, 'x') + '\0' + std::string(big / 2, 'y');
  struct Case {
    std::string content;
    std::string expected;  // what the pass hands over, all lines together
  };
  // In the third case x bytes stand before the NUL, y bytes after it, and a z follows the second
  // run of zeros: the bytes on both sides of a NUL go with it, while the blank and tab between the
  // fields stay. In the fourth, the long field without a NUL stays whole although its neighbour is
  // cut.
  const std::vector<Case> cases = {
      {zeros, std::string(1, '\0')},
      {zeros + "\n1 2\n", std::string(1, '\0') + "\n1 2\n"},
      {"a\t" + mixed + " \tb " + zeros + "z\n", "a\t" + std::string(1, '\0') + " \tb " + std::string(1, '\0') + "\n"},
      {word + " " + zeros + "\n", word + " " + std::string(1, '\0') + "\n"},
      {"short\t" + std::string(3, '\0') + "\n", "short\t" + std::string(3, '\0') + "\n"},
  };
  for (const Case& c : cases) {
    TempFile file(c.content);
    lines::LineFile f;
    ASSERT_EQ(f.open(file.path()), lines::OpenStatus::ok);
    std::string got;
    // Pieces are joined with nothing between them, so the result does not depend on how many
    // blocks the pass makes of the file.
    EXPECT_EQ(f.for_each_block([&](std::string_view t, bool) { got.append(t); }), lines::PassStatus::ok);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both very long strings on a
    // failure; the sizes are enough to start from.
    EXPECT_TRUE(got == c.expected) << got.size() << " bytes, expected " << c.expected.size();
  }
}

TEST(LineFile, SplitsLinesAndKeepsAnUnterminatedLastOne) {
  struct Case {
    std::string content;
    std::vector<Line> lines;
  };
  // An empty file has no line, while a lone newline is one empty line. Only the newline ends a
  // line: the carriage return of "x\r\n" stays in the text, for the field splitter to treat as a
  // blank.
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {{"", true}}},
      {"a\nbb\n", {{"a", true}, {"bb", true}}},
      {"a\n\nc", {{"a", true}, {"", true}, {"c", false}}},
      {"x\r\n", {{"x\r", true}}},
  };
  for (const auto& c : cases) {
    TempFile file(c.content);
    EXPECT_EQ(read_lines(file.path()), c.lines) << testing::PrintToString(c.content);
    // The count includes an unterminated last line, so "a\n\nc" counts as 3, the same number that
    // for_each_line delivers.
    EXPECT_EQ(count(file.path()), static_cast<int64_t>(c.lines.size()));
  }
}

TEST(LineFile, LinesLongerThanTheBufferStayWhole) {
  // 3 << 20 is 3,145,728 bytes. The short lines on either side show that the reader finds the line
  // starts again after the long one.
  const std::string huge(3 << 20, 'q');
  TempFile file("a\n" + huge + "\nb");
  const auto lines = read_lines(file.path());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].text, huge);
  EXPECT_EQ(lines[2], (Line{"b", false}));
  EXPECT_EQ(count(file.path()), 3);
}

TEST(LineFile, ManyLinesAcrossBufferBoundaries) {
  std::string text;
  // Lines grow from 15 to 20 bytes as the number gains digits, so line ends drift against any
  // fixed buffer size. The text comes to 5,888,890 bytes.
  for (int i = 0; i < 300000; ++i) text += std::to_string(i) + " some padding\n";
  TempFile file(text);
  const auto lines = read_lines(file.path());
  ASSERT_EQ(lines.size(), 300000u);
  for (int i = 0; i < 300000; i += 997) EXPECT_EQ(lines[static_cast<size_t>(i)].text, std::to_string(i) + " some padding");
  EXPECT_EQ(count(file.path()), 300000);
}

TEST(LineFile, RefusesWhatIsNotARegularFile) {
  lines::LineFile f;
  // The three paths fail differently: the first cannot be opened, the second is a directory and
  // the third a character device. The last two exist, so success in opening is not enough to
  // accept a file.
  EXPECT_EQ(f.open("/nonexistent/file"), lines::OpenStatus::cannotOpen);
  EXPECT_EQ(f.open("/tmp"), lines::OpenStatus::notRegular);
  EXPECT_EQ(f.open("/dev/null"), lines::OpenStatus::notRegular);
}

TEST(LineFile, NoticesAFileThatChangedBetweenPasses) {
  TempFile file("a\nb\n");
  lines::LineFile f;
  ASSERT_EQ(f.open(file.path()), lines::OpenStatus::ok);
  // The stamp is a copy, so it can still be compared after the reader is closed.
  const lines::FileStamp stamp = f.stamp();
  f.close();
  EXPECT_EQ(f.open(file.path(), &stamp), lines::OpenStatus::ok);
  // The file grows from 4 to 6 bytes, so the two states differ in size even if the clock has not
  // moved on between the writes.
  file.write("a\nb\nc\n");
  EXPECT_EQ(f.open(file.path(), &stamp), lines::OpenStatus::changed);
}

TEST(LineFile, NoticesAFileThatChangedDuringAPass) {
  TempFile file("a\nb\n");
  lines::LineFile f;
  ASSERT_EQ(f.open(file.path()), lines::OpenStatus::ok);
  // Rewritten after the open and before the pass. The open itself succeeded, so only the pass can
  // report the change, and a caller must check its status before using the count.
  file.write("a\nb\nc\n");
  int64_t n = 0;
  EXPECT_EQ(f.count_lines(n), lines::PassStatus::changed);
}

TEST(LineFile, NamesSameFile) {
  TempFile file("a\n");
  lines::LineFile f;
  ASSERT_EQ(f.open(file.path()), lines::OpenStatus::ok);
  // Here a path is compared with the stamp of a file already open. A path that does not exist is
  // simply another file, not an error.
  EXPECT_TRUE(lines::names_same_file(file.path(), f.stamp()));
  EXPECT_FALSE(lines::names_same_file("/nonexistent/out", f.stamp()));
  EXPECT_FALSE(lines::names_same_file("/dev/null", f.stamp()));
}

TEST(InputPasses, RecordPassStopsAtTheFirstFault) {
  using lines::Column;
  const lines::Schema<2> schema = {Column::word, Column::integer};
  TempFile file("a 1\n\nb 2\nc x\nd 4\n");
  lines::LineFile f;
  std::vector<int32_t> seen;
  auto collect = [&](int32_t row, const lines::Record<2>& rec) {
    EXPECT_EQ(row, static_cast<int32_t>(seen.size()));
    seen.push_back(rec.integer[1]);
  };
  ASSERT_EQ(f.open(file.path()), lines::OpenStatus::ok);
  EXPECT_EQ(lines::record_pass(f, file.path(), 5, schema, collect),
            std::string("ERROR main:: ") + file.path() + " line 4: column 2 is not an integer ");
  // Records before the fault have already reached the callback when the message comes back, and "d
  // 4" behind it never does. A caller must not take delivered records as proof that the input is
  // good.
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2}));

  // More lines than the count pass saw: the file grew under us.
  seen.clear();
  TempFile good("a 1\nb 2\nc 3\n");
  ASSERT_EQ(f.open(good.path()), lines::OpenStatus::ok);
  EXPECT_EQ(lines::record_pass(f, good.path(), 2, schema, collect),
            std::string("ERROR main:: ") + good.path() + " changed while being read ");
  EXPECT_EQ(seen.size(), 2u);
}

TEST(InputPasses, CopyUnmarkedKeepsBlankLinesAndRowsWithMaskZero) {
  TempFile in("r0\n\t\nr1\nr2");
  const auto outPath = std::string(in.path()) + ".out";
  // The mask is indexed by record, not by line. The line with only a tab uses no entry, so entry 1
  // belongs to "r1", which is dropped, and entry 2 to "r2", which gains the newline it lacked.
  const int32_t mask[] = {0, 1, 0};
  lines::LineFile f;
  ASSERT_EQ(f.open(in.path()), lines::OpenStatus::ok);
  io::OutputFile out;
  ASSERT_TRUE(out.open(outPath.c_str()));
  EXPECT_EQ(lines::copy_unmarked(f, in.path(), 3, mask, out), "");
  ASSERT_TRUE(out.close());
  std::ifstream copy(outPath, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>()), "r0\n\t\nr2\n");
  std::remove(outPath.c_str());

  ASSERT_EQ(f.open(in.path()), lines::OpenStatus::ok);
  io::OutputFile sink;
  ASSERT_TRUE(sink.open("/dev/null"));
  // With room for 2 rows announced, the third record has no mask entry; it must end the copy with
  // a message and not be looked up.
  EXPECT_EQ(lines::copy_unmarked(f, in.path(), 2, mask, sink),
            std::string("ERROR main:: ") + in.path() + " changed while being read ");
}

TEST(RecordFields, SplitsAtEveryFieldSpace) {
  std::string_view f[4];
  EXPECT_EQ(lines::split_fields("", f, 4), 0);
  EXPECT_EQ(lines::split_fields(" \t\r\v\f", f, 4), 0);
  // Leading, repeated and trailing separators make no empty fields. The views point into the
  // string literal, which is why they can be read after the call.
  ASSERT_EQ(lines::split_fields("\ta  b\r\vc\f", f, 4), 3);
  EXPECT_EQ(f[0], "a");
  EXPECT_EQ(f[1], "b");
  EXPECT_EQ(f[2], "c");
  // Fields beyond the room are counted, not stored.
  EXPECT_EQ(lines::split_fields("1 2 3 4 5 6", f, 4), 6);
  // The return value may exceed the room, so a caller must compare it with the room before using
  // it as an index bound. The fourth slot keeps "4" and is not overwritten by later fields.
  EXPECT_EQ(f[3], "4");
}

TEST(RecordFields, IntegersAreStrict) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
  // The first values past either end are refused, not clamped.
  const Case cases[] = {
      {"0", true, 0},           {"-0", true, 0},
      {"+17", true, 17},        {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0}, {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},           {"-", false, 0},
      {"+", false, 0},          {"1x", false, 0},
      {"1.0", false, 0},        {"0x10", false, 0},
      {"--1", false, 0},        {"1e3", false, 0},
  };
  for (const auto& c : cases) {
    // A value no case uses, so the check below shows that a refused text leaves the caller's
    // variable untouched.
    int32_t v = 12345;
    EXPECT_EQ(lines::parse_int32(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
  }
}

TEST(RecordFields, RealsMustBeConsumedWhole) {
  float v = 0;
  EXPECT_TRUE(lines::parse_real("98.5", v));
  EXPECT_FLOAT_EQ(v, 98.5f);
  EXPECT_TRUE(lines::parse_real("-1e-3", v));
  // A hundred digits, about 1.1e99, exceed the float range, yet strtof consumes them all, so the
  // text is accepted: overflow is no reason to refuse a real.
  EXPECT_TRUE(lines::parse_real(std::string(100, '1'), v));
  EXPECT_FALSE(lines::parse_real("98.5%", v));
  EXPECT_FALSE(lines::parse_real("abc", v));
  EXPECT_FALSE(lines::parse_real("", v));
  // A NUL byte ends strtof's text early; the rest of the field still counts.
  EXPECT_FALSE(lines::parse_real(std::string_view("1.5e\0x", 6), v));
  // The explicit length of 4 keeps the NUL in the view. strtof would stop there after reading a
  // complete 1.5, so success depends on comparing the bytes consumed with the field's full length,
  // here 3 against 4.
  EXPECT_FALSE(lines::parse_real(std::string_view("1.5\0", 4), v));
  EXPECT_FALSE(lines::parse_real(std::string(70, '1') + std::string(1, '\0'), v));
}

TEST(RecordFields, RealsAgreeWithStrtofBitForBit) {
  std::mt19937 rng(11);
  const char* forms[] = {"%u.%u", "-%u.%u", "+%u", "%u.", ".%u", "0.%u", "%u.%u0"};
  for (int i = 0; i < 200000; ++i) {
    char text[64];
    // Even rounds draw up to 29,999,999, past 16,777,216, above which a float cannot hold every
    // integer; odd rounds stay below 100,000. As 7 is odd, each form meets both ranges. Forms with
    // one %u ignore the extra argument.
    std::snprintf(text, sizeof text, forms[i % 7], rng() % (i % 2 ? 100000u : 30000000u), rng() % 100000u);
    float parsed = 0;
    ASSERT_TRUE(lines::parse_real(text, parsed)) << text;
    const float expected = std::strtof(text, nullptr);
    // Comparing bytes tells -0 from 0, which == would treat as equal.
    ASSERT_EQ(std::memcmp(&parsed, &expected, sizeof parsed), 0) << text;
  }
  // 16777217 is 2^24 + 1, halfway between two floats, so it must round as strtof does, to
  // 16777216. "-0" checks that the sign survives.
  for (const char* text : {"-0", "0.000000000001", "16777216", "16777217", "1.0000000001", "9999999.5"}) {
    float parsed = 0;
    ASSERT_TRUE(lines::parse_real(text, parsed)) << text;
    const float expected = std::strtof(text, nullptr);
    EXPECT_EQ(std::memcmp(&parsed, &expected, sizeof parsed), 0) << text;
  }
  float v = 0;
  for (const char* text : {".", "-", "+.", "1.2.3", "1,5", "1e", "--1"}) EXPECT_FALSE(lines::parse_real(text, v)) << text;
}

TEST(RecordFields, ParseRecordReportsTheFirstFault) {
  using lines::Column;
  const lines::Schema<4> schema = {Column::word, Column::name, Column::integer, Column::real};
  lines::Record<4> rec;
  std::string reason;
  EXPECT_TRUE(lines::parse_record("w n -5 0.5", schema, rec, reason));
  // Values are stored by column, not by their order among the numbers: the only integer is the
  // third column and so sits at index 2.
  EXPECT_EQ(rec.integer[2], -5);
  EXPECT_FLOAT_EQ(rec.real[3], 0.5f);
  // The third line has faults in columns 2, 3 and 4, and only the leftmost is named. Within a
  // name, a NUL is reported ahead of excess length. An integer field with a letter in it is not an
  // integer however many digits it has; only a pure digit string can be out of range. Texts with a
  // NUL are built with an explicit length, which a plain literal would lose.
  const std::pair<std::string, std::string> faults[] = {
      {"w n 1", "expected 4 fields, found 3"},
      {"w n 1 2 3", "expected 4 fields, found 5"},
      {"w " + std::string(61, 'n') + " x y", "column 2 is longer than 60 characters"},
      {"w n x y", "column 3 is not an integer"},
      {"w n 1 y", "column 4 is not a number"},
      {"w n 2147483648 1", "column 3 is out of range"},
      {"w n -2147483649 1", "column 3 is out of range"},
      {"w n +99999999999 1", "column 3 is out of range"},
      {"w n -99x99999999999 1", "column 3 is not an integer"},
      {std::string("w\0x n 1 1", 10), "column 1 holds a NUL byte"},
      {std::string("w n\0 1 1", 9), "column 2 holds a NUL byte"},
      {"w " + std::string(61, 'n') + std::string("\0 1 1", 5), "column 2 holds a NUL byte"},
      {std::string("w n 1\0 1", 9), "column 3 is not an integer"},
      {std::string("w n 1 1\0", 9), "column 4 is not a number"},
  };
  for (const auto& [line, expected] : faults) {
    EXPECT_FALSE(lines::parse_record(line, schema, rec, reason)) << line;
    EXPECT_EQ(reason, expected);
  }
}

TEST(RecordFields, UnusedColumnsAreRefusedWhereUsedOnesAre) {
  using lines::Column;
  const lines::Schema<3> used = {Column::word, Column::integer, Column::real};
  const lines::Schema<3> unused = {Column::word, Column::unused_integer, Column::unused_real};
  // The list does not say which lines are accepted, only that both schemas must agree. A column no
  // rule reads still has to be well formed: "w 2147483648 1" may not slip through because its
  // number is unused.
  const std::string lines[] = {
      "w 1 2",          "w -0 .5",        "w +7 5.",          "w 007 1e5",         "w 0000000000012 1E-3",
      "w 2147483647 1", "w 2147483648 1", "w -2147483648 1",  "w -2147483649 1",   "w 99999999999 1",
      "w 1.0 1",        "w 1x 1",         "w - 1",            "w + 1",             "w 0x10 1",
      "w 1 0x1p3",      "w 1 inf",        "w 1 nan",          "w 1 1e",            "w 1 1.5e+",
      "w 1 .",          "w 1 -",          "w 1 97.5%",        "w 1 1e99999",       "w 1 " + std::string(80, '9'),
      "w 1",            "w 1 2 3",        "w\t1\v2\r",        std::string(300, ' ') + "w 1 2",
  };
  for (const auto& line : lines) {
    lines::Record<3> a, b;
    std::string reasonA = "-", reasonB = "-";
    const bool okA = lines::parse_record(line, used, a, reasonA);
    const bool okB = lines::parse_record(line, unused, b, reasonB);
    EXPECT_EQ(okA, okB) << line;
    if (!okA) {
      EXPECT_EQ(reasonA, reasonB) << line;
    }
  }
}

TEST(RecordFields, IntegerColumnsAgreeWithParseInt32) {
  // The record parser reads short integers eight digits at a time; it must
  // take and refuse exactly what parse_int32 does, at every length and at
  // the end of a line as well as inside it.
  using lines::Column;
  const lines::Schema<2> last = {Column::word, Column::integer};
  const lines::Schema<3> inside = {Column::word, Column::integer, Column::unused_integer};
  std::mt19937 rng(3);
  // The first 20 characters are digits, so three rounds in four draw digits only and the fourth
  // may draw from all 46. '/' and ':' are the neighbours of '0' and '9' in ASCII and catch a range
  // check that is off by one.
  const std::string alphabet = "0123456789012345678901234567890123456789+-:/ x";
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    // Lengths 1 to 12 lie on both sides of the eight-digit step and of the ten digits of the
    // largest int32_t.
    const size_t length = 1 + rng() % 12;
    for (size_t k = 0; k < length; ++k) text += alphabet[rng() % (i % 4 == 0 ? alphabet.size() : 20)];
    // A blank would split the text into two fields and change the column count, which is not what
    // is compared here.
    if (text.find(' ') != std::string::npos) continue;
    int32_t expected = 0;
    const bool ok = lines::parse_int32(text, expected);
    lines::Record<2> a;
    lines::Record<3> b;
    std::string reason;
    ASSERT_EQ(lines::parse_record("w " + text, last, a, reason), ok) << text;
    if (ok) {
      ASSERT_EQ(a.integer[1], expected) << text;
    }
    // The text is used twice, so it is parsed once before another field and once as an unused
    // integer at the end of the line.
    ASSERT_EQ(lines::parse_record("w " + text + " " + text, inside, b, reason), ok) << text;
    if (ok) {
      ASSERT_EQ(b.integer[1], expected) << text;
    }
  }
}

TEST(RecordFields, FieldsSplitAlikeAtEveryLengthAndSpace) {
  // Short lines are split through bit masks, long ones byte by byte; both
  // must find the same fields, at every position of a 16-byte chunk and of
  // a 64-bit word.
  using lines::Column;
  // With word columns only, and no NUL in the generated text, the number of fields is the one
  // thing that can refuse a line. That is why success must equal found == 3.
  const lines::Schema<3> schema = {Column::word, Column::word, Column::word};
  std::mt19937 rng(5);
  const char spaces[] = {' ', '\t', '\r', '\v', '\f'};
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    const size_t length = rng() % 300;
    for (size_t k = 0; k < length; ++k) {
      // About one byte in eight is a separator; the others run from '!' to 'z', none of them a
      // blank.
      line += rng() % 8 == 0 ? spaces[rng() % 5] : static_cast<char>('!' + rng() % 90);
    }
    std::string_view expected[4];
    const int found = lines::split_fields(line, expected, 4);
    lines::Record<3> rec;
    std::string reason;
    ASSERT_EQ(lines::parse_record(line, schema, rec, reason), found == 3) << line;
    if (found == 3) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(rec.field[static_cast<size_t>(c)], expected[c]) << line;
      }
    }
  }
}

TEST(MarkBits, MarksRowsPast32Bits) {
  const int64_t first = (int64_t{1} << 31) - 70;
  const int64_t end = (int64_t{1} << 32) + 70;
  tables::MarkBits marks;
  ASSERT_TRUE(marks.make(first, end));
  // Rows close to both ends of the table and to 2^31 and 2^32. Were a row cut to 32 bits, 2^32 + 1
  // would turn into 1, far below the first row.
  const int64_t set[] = {first, (int64_t{1} << 31) - 2, (int64_t{1} << 31) + 1, (int64_t{1} << 32) + 1, end - 1};
  for (int64_t row : set) marks.set(row);
  for (int64_t row : set) {
    EXPECT_TRUE(marks[row]) << row;
    // Checks the row after each marked one, except for the last row, whose successor lies outside
    // the table; there the row before it is taken.
    EXPECT_FALSE(marks[row + (row + 1 < end ? 1 : -1)]) << row;
  }
  EXPECT_FALSE(marks[first + 64]);
}

TEST(MarkBits, GrowsAsRowsComeAndKeepsItsMarks) {
  // Read once, the rows are known only as they come: the table grows under
  // marks already set, and new rows start unmarked.
  const int64_t first = (int64_t{1} << 31) - 3;
  tables::MarkBits marks;
  // An empty range: the table starts with no rows, and each row must be announced with hold before
  // it is set.
  ASSERT_TRUE(marks.make(first, first));
  std::vector<int64_t> set;
  for (int64_t row = first; row < first + 3000000; row += 9973) {
    ASSERT_TRUE(marks.hold(row));
    marks.set(row);
    set.push_back(row);
  }
  // A single jump of 2^33 rows. The marks set before it must survive the growth, and the new row
  // must read as unmarked until it is set.
  const int64_t far = first + (int64_t{1} << 33);
  ASSERT_TRUE(marks.hold(far));
  for (int64_t row : set) {
    EXPECT_TRUE(marks[row]) << row;
    EXPECT_FALSE(marks[row + 1]) << row;
  }
  EXPECT_FALSE(marks[far]);
  marks.set(far);
  EXPECT_TRUE(marks[far]);
  EXPECT_TRUE(marks[set.back()]);
}

TEST(InputPasses, RecordPassOverManyBlocksKeepsOrderAndFindsTheFirstFault) {
  // Large enough for the reader's runs of lines to be split between two
  // threads; records must still arrive in file order, and the first fault
  // (not a later one in the other half) must be the one reported.
  using lines::Column;
  const lines::Schema<2> schema = {Column::word, Column::integer};
  std::string text;
  const int kLines = 200000;
  // k is both the line number, counted from 1, and the value on a good line, so a record out of
  // order shows up in its value.
  for (int k = 1; k <= kLines; ++k) {
    if (k % 1000 == 0) {
      text += "\n";
    } else if (k == 150001 || k == 180000) {
      text += "x y\n";
    } else {
      text += "w " + std::to_string(k) + "\n";
    }
  }
  TempFile file(text);
  lines::LineFile f;
  std::vector<int32_t> seen;
  ASSERT_EQ(f.open(file.path()), lines::OpenStatus::ok);
  int64_t rows = -1;
  EXPECT_EQ(lines::record_pass(
                f, file.path(), kLines, schema,
                [&](int64_t row, const lines::Record<2>& rec) {
                  EXPECT_EQ(row, static_cast<int64_t>(seen.size()));
                  seen.push_back(rec.integer[1]);
                },
                &rows),
            std::string("ERROR main:: ") + file.path() + " line 150001: column 2 is not an integer ");
  // 150,000 lines precede the faulty one, and 150 of them, one in each thousand, are blank and
  // give no record.
  ASSERT_EQ(seen.size(), 150000u - 150u);
  // The row count is filled in even when the pass ends with a message, and counts the records
  // delivered.
  EXPECT_EQ(rows, static_cast<int64_t>(seen.size()));
  int32_t expected = 1;
  for (int32_t v : seen) {
    // Steps over the blank lines: after 999 expected becomes 1000, which has no record, and moves
    // on to 1001.
    if (expected % 1000 == 0) ++expected;
    ASSERT_EQ(v, expected);
    ++expected;
  }
}

TEST(Cli, ScanIntReadsLikeAPercentDConversion) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Looser than parse_int32: leading blanks are skipped, text after the digits is ignored and a
  // value too large is clamped to 2147483647 yet still reported as read. Without a digit the
  // variable keeps its 7.
  const Case cases[] = {
      {"25", true, 25},  {"  -3", true, -3}, {"+4", true, 4},   {"12abc", true, 12},
      {"abc", false, 7}, {"", false, 7},     {"-", false, 7},   {"99999999999", true, 2147483647},
  };
  for (const auto& c : cases) {
    int32_t v = 7;
    EXPECT_EQ(run::scan_int(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(OutputFile, WritesLargeAndSmallPieces) {
  const auto path = (std::filesystem::temp_directory_path() / ("of_" + std::to_string(::getpid()))).string();
  io::OutputFile out;
  ASSERT_TRUE(out.open(path.c_str()));
  const std::string big(3 << 20, 'b');
  out.write_line("first");
  out.write(big);
  // An empty line adds just a newline, which here ends the large piece written without one.
  out.write_line("");
  ASSERT_TRUE(out.close());
  std::ifstream in(path, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "first\n" + big + "\n");
  std::remove(path.c_str());
}

TEST(OutputFile, ReportsAFullDisk) {
  io::OutputFile out;
  // On Linux this device opens normally and refuses every write for lack of space. The error
  // therefore shows at close, whose result a caller must check before trusting the output, and the
  // text can still be read afterwards.
  ASSERT_TRUE(out.open("/dev/full"));
  out.write_line("anything");
  EXPECT_FALSE(out.close());
  EXPECT_EQ(out.error_text(), "No space left on device");
}

TEST(SameFile, ComparesIdentityWhenBothExistAndPathsOtherwise) {
  ScratchDir dir;
  const std::string a = dir.file("a");
  const std::string b = dir.file("b");
  // Both files hold the same byte, so the check further down that they differ shows that identity
  // counts, not content. Each stream is a temporary and closes at the end of its statement.
  std::ofstream(a) << "x";
  std::ofstream(b) << "x";
  ASSERT_EQ(::link(a.c_str(), dir.file("hard").c_str()), 0);
  ASSERT_EQ(::symlink(a.c_str(), dir.file("soft").c_str()), 0);

  EXPECT_TRUE(io::same_file(a.c_str(), a.c_str()));
  EXPECT_TRUE(io::same_file(a.c_str(), dir.file("hard").c_str()));
  EXPECT_TRUE(io::same_file(dir.file("soft").c_str(), a.c_str()));
  EXPECT_FALSE(io::same_file(a.c_str(), b.c_str()));
  // Files still to be created.
  EXPECT_TRUE(io::same_file(dir.file("new").c_str(), dir.file("./new").c_str()));
  EXPECT_FALSE(io::same_file(dir.file("new").c_str(), dir.file("new2").c_str()));
  // The working directory belongs to the whole process, so it is put back for later tests. Only
  // EXPECT checks stand in between; an ASSERT could return before the restoring line.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.file(""));
  EXPECT_TRUE(io::same_file("new", dir.file("new").c_str()));
  EXPECT_TRUE(io::same_file("hard", a.c_str()));
  std::filesystem::current_path(cwd);
  // One path exists and the other does not, so they cannot be the same file.
  EXPECT_FALSE(io::same_file(dir.file("new").c_str(), a.c_str()));
}

}  // namespace

// Runs of lines are parsed one run ahead of the rule; a run that holds a
// line longer than the reader keeps two of (LineFile::kLongLine) is handed
// on before the next is read. Whatever the mix, every record arrives once,
// in file order, with the spot of its own line, and the only pass hands
// back the file's bytes line by line.
TEST(InputPasses, ParsedAheadRecordsArriveInOrderAroundLongLines) {
  using lines::Column;
  const lines::Schema<2> schema = {Column::word, Column::integer};
  // Blanks at the end of a line add no field, so a padded record parses to the same values while
  // its line is past the limit.
  const std::string longPad(lines::LineFile::kLongLine + 4096, ' ');
  struct Case {
    const char* name;
    std::vector<int> longAt;  // record numbers whose line is padded past kLongLine
    // Since 0 means no fault, record 0 cannot be the malformed one.
    int faultAt;              // record number of a malformed line, or 0
  };
  const std::vector<Case> cases = {
      {"short lines only, many runs", {}, 0},
      {"one long line in the middle", {30000}, 0},
      {"two long lines close together", {30000, 30003}, 0},
      {"a long last line", {59999}, 0},
      {"a fault just after a long line", {30000}, 30001},
      {"a fault in a late run", {}, 55000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    std::vector<std::string> lines;
    const int kRecords = 60000;
    for (int k = 0; k < kRecords; ++k) {
      // 60 to 99 bytes: some 5 MiB in all, several of the reader's runs.
      const std::string gap(static_cast<size_t>(58 + k % 40), ' ');
      std::string line = "w" + gap + (c.faultAt != 0 && k == c.faultAt ? std::string("x") : std::to_string(k));
      for (int at : c.longAt) {
        if (at == k) line += longPad;
      }
      // Holds record lines only, without the blank ones, so a row number is a direct index into
      // it.
      lines.push_back(line);
      text += line + "\n";
      if (k % 7 == 0) text += "\n";  // blank lines between runs of records
    }
    TempFile file(text);
    lines::LineFile f;
    ASSERT_EQ(f.open(file.path()), lines::OpenStatus::ok);
    std::vector<int32_t> seen;
    bool spotsMatch = true;
    const std::string problem = lines::record_pass(
        f, file.path(), lines::kLinesUncounted, schema,
        [&](int64_t row, const lines::Record<2>& rec, lines::LineSpot spot) {
          // The offset counts bytes from the start of the file, and the size covers the padding
          // but not the newline. The result is gathered in one flag, so a shifted offset gives one
          // failure and not thousands.
          spotsMatch = spotsMatch && text.compare(static_cast<size_t>(spot.offset), static_cast<size_t>(spot.size),
                                                  lines[static_cast<size_t>(row)]) == 0;
          seen.push_back(rec.integer[1]);
        });
    // Records are numbered from 0, so a fault in record 30001 leaves exactly 30001 records, 0 to
    // 30000, delivered before it.
    const int expected = c.faultAt == 0 ? kRecords : c.faultAt;
    ASSERT_EQ(seen.size(), static_cast<size_t>(expected)) << problem;
    for (int k = 0; k < expected; ++k) ASSERT_EQ(seen[static_cast<size_t>(k)], k);
    EXPECT_TRUE(spotsMatch);
    EXPECT_EQ(problem.empty(), c.faultAt == 0) << problem;

    std::string handedBack;
    int64_t lineCount = 0;
    int64_t rows = 0;
    ASSERT_EQ(f.open_once(file.path()), lines::OpenStatus::ok);
    // The first callback gets each record with its line, the second the lines without a record,
    // such as blank ones. Both views include the newline: the pieces are joined as they come and
    // must equal the file.
    const std::string onceProblem = lines::record_pass_once(
        f, file.path(), schema, [&](int64_t, const lines::Record<2>&, std::string_view line) { handedBack += line; },
        [&](std::string_view line) { handedBack += line; }, lineCount, rows);
    EXPECT_EQ(onceProblem, problem);
    if (c.faultAt == 0) {
      EXPECT_TRUE(handedBack == text) << handedBack.size() << " bytes of " << text.size();
      EXPECT_EQ(rows, kRecords);
    } else {
      // After a fault, what was handed back must still be an unbroken start of the file, with
      // nothing skipped or repeated.
      EXPECT_EQ(text.compare(0, handedBack.size(), handedBack), 0);
      EXPECT_EQ(rows, c.faultAt);
    }
  }
}
