// The record scanner against the line reader's split and parse_record, at
// every level of vector instructions this CPU has (the plain code included).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "lines/line_passes.h"
#include "lines/record_fields.h"
#include "lines/record_scan.h"

namespace {

using namespace std::string_literals;
using lines::Column;
using lines::ScanLevel;

// Parses texts with lines::parse_lines and compares the outcome with a reference that by_line
// makes by cutting at line feeds and calling parse_record on each line. Every text is parsed with
// the columns given as a run-time value and again with the columns fixed in a type, each at every
// scan level the CPU offers. Parsing ends at the first faulty line, so the results hold the
// records before it, its number and the reason. The scan level is a shared setting, put back when
// the EachLevel object goes.
constexpr size_t kColumns = 13;
// Must list the same columns in the same order as FixedTestSchema, since one reference result
// serves both.
const lines::Schema<kColumns> kSchema = {Column::word,           Column::integer,        Column::name,
                                           Column::name,           Column::unused_integer, Column::unused_integer,
                                           Column::integer,        Column::unused_integer, Column::word,
                                           Column::unused_integer, Column::unused_real,    Column::real,
                                           Column::integer};

// The same columns fixed at build time: the scanner's unrolled path.
using FixedTestSchema =
    lines::FixedSchema<Column::word, Column::integer, Column::name, Column::name, Column::unused_integer,
                         Column::unused_integer, Column::integer, Column::unused_integer, Column::word,
                         Column::unused_integer, Column::unused_real, Column::real, Column::integer>;

// The levels this CPU runs, each set in turn; the best is set again after.
class EachLevel {
 public:
  // Runs as well when a failed ASSERT leaves the function early, so a lowered level does not carry
  // over into later tests.
  ~EachLevel() { lines::set_scan_level(ScanLevel::best); }
  std::vector<ScanLevel> levels() const {
    std::vector<ScanLevel> out;
    for (const ScanLevel l : {ScanLevel::scalar, ScanLevel::sse2, ScanLevel::avx2, ScanLevel::avx512}) {
      // Relies on the values of ScanLevel rising from scalar to avx512.
      if (l <= lines::best_scan_level()) out.push_back(l);
    }
    return out;
  }
};

// What parse_lines must find: the lines taken one by one.
lines::ParsedLines<kColumns> by_line(const std::string& text) {
  lines::ParsedLines<kColumns> want;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t stop = text.find('\n', pos);
    // A last line without a line feed ends with the text. Then pos becomes size + 1 and the loop
    // stops; a text that does end in a line feed gets no extra empty line.
    if (stop == std::string::npos) stop = text.size();
    const std::string_view line(text.data() + pos, stop - pos);
    pos = stop + 1;
    ++want.lines;
    if (lines::is_blank(line)) continue;
    lines::Record<kColumns> rec;
    if (!lines::parse_record(line, kSchema, rec, want.reason)) {
      // Line numbers start at 1, which leaves 0 to mean no fault. The faulty line is included in
      // lines but not in count.
      want.fault = want.lines;
      break;
    }
    want.record.push_back(rec);
    want.line.push_back(want.lines);
    // The offset is the distance from the start of the text, and the size leaves out the line feed
    // but keeps blanks at either end.
    want.spot.push_back({static_cast<int64_t>(line.data() - text.data()), static_cast<int64_t>(line.size())});
    ++want.count;
  }
  return want;
}

template <typename SchemaT>
void expect_same_parse_by(const std::string& text, const SchemaT& schema);

void expect_same_parse(const std::string& text) {
  // If the two column lists drifted apart, the reference made with kSchema would be wrong for the
  // fixed one, so this is checked before any parse.
  ASSERT_EQ(static_cast<const lines::Schema<kColumns>&>(FixedTestSchema{}), kSchema);
  expect_same_parse_by(text, kSchema);
  expect_same_parse_by(text, FixedTestSchema{});
}

template <typename SchemaT>
void expect_same_parse_by(const std::string& text, const SchemaT& schema) {
  SCOPED_TRACE((std::is_same_v<SchemaT, FixedTestSchema> ? "fixed schema" : "schema read at run time"));
  const lines::ParsedLines<kColumns> want = by_line(text);
  EachLevel each;
  for (const ScanLevel level : each.levels()) {
    SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)));
    // The call returns the level now in use. Anything other than the one asked for would mean
    // testing another level under this one's name.
    ASSERT_EQ(lines::set_scan_level(level), level);
    // New for each level, so no record of an earlier level can hide one that is missing.
    lines::ParsedLines<kColumns> got;
    lines::parse_lines(std::string_view(text), schema, got);
    // Has to hold before the loop below, which indexes got by the reference's count.
    ASSERT_EQ(got.count, want.count);
    EXPECT_EQ(got.lines, want.lines);
    EXPECT_EQ(got.fault, want.fault);
    // Without a fault the reason carries no meaning and is not compared.
    if (want.fault != 0) {
      EXPECT_EQ(got.reason, want.reason);
    }
    for (size_t i = 0; i < want.count; ++i) {
      EXPECT_EQ(got.line[i], want.line[i]) << i;
      EXPECT_EQ(got.spot[i].offset, want.spot[i].offset) << i;
      EXPECT_EQ(got.spot[i].size, want.spot[i].size) << i;
      for (size_t c = 0; c < kColumns; ++c) {
        // Field text is compared for all 13 columns, but converted numbers only for the integer
        // and real kinds; the unused kinds only have their form checked. Reals must be equal
        // exactly, not just close.
        ASSERT_EQ(got.record[i].field[c], want.record[i].field[c]) << "record " << i << " column " << c + 1;
        if (kSchema[c] == Column::integer) {
          EXPECT_EQ(got.record[i].integer[c], want.record[i].integer[c]);
        }
        if (kSchema[c] == Column::real) {
          EXPECT_EQ(got.record[i].real[c], want.record[i].real[c]);
        }
      }
    }
  }
}

// Thirteen fields matching kSchema, with no line feed, so that each case can choose how the line
// ends.
const std::string kGood = "h1 -42 read_a subj_b 1 22 +333 4444 F 55555 97.25 1e-3 123456789";

TEST(RecordScan, FindsTheLinesFieldsAndFaultsOfParseRecord) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::string longName(61, 'n');
  // The NUL case needs the s suffix, as a plain literal would stop at the NUL. Of the ten-digit
  // integers, 1234567890 fits in 32 signed bits (the limit is 2147483647) and 4294967296 does not,
  // so the number of digits cannot decide alone.
  const Case cases[] = {
      {"empty", ""},
      {"one good line with its line feed", kGood + "\n"},
      {"one good line without one", kGood},
      {"blank lines of every field space", "\n \t\r\v\f\n" + kGood + "\n\n   "},
      {"every separator between fields", "\th1\v-42\fread_a\rsubj_b  1 22 +333 4444 F 55555 97.25 1e-3 7\r\n"},
      {"a NUL inside a name", "h1 -42 re\0ad subj_b 1 22 +333 4444 F 55555 97.25 1e-3 7\n"s + kGood},
      {"too few fields", kGood + "\nh1 2 3\n"},
      {"too many fields", kGood + " extra\n"},
      {"not an integer", "h1 -4x2 read_a subj_b 1 22 +333 4444 F 55555 97.25 1e-3 7\n"},
      {"an unused integer of ten digits", "h1 1 r s 1234567890 22 3 4 F 5 9.5 1 7\n"},
      {"an unused integer out of range", "h1 1 r s 99999999999 22 3 4 F 5 9.5 1 7\n"},
      {"an unused integer of ten digits out of range", "h1 1 r s 4294967296 22 3 4 F 5 9.5 1 7\n"},
      {"an unused integer of a sign only", "h1 1 r s - 22 3 4 F 5 9.5 1 7\n"},
      {"a used integer of nine digits", "h1 123456789 r s 1 22 3 4 F 5 9.5 1 7\n"},
      {"unused reals of odd forms", "h1 1 r s 1 2 3 4 F 5 .5 1 7\nh1 1 r s 1 2 3 4 F 5 5. 1 7\n"
                                    "h1 1 r s 1 2 3 4 F 5 -1.5e+3 1 7\nh1 1 r s 1 2 3 4 F 5 inf 1 7\n"
                                    "h1 1 r s 1 2 3 4 F 5 1..2 1 7\n"},
      {"an unused real of a point only", "h1 1 r s 1 2 3 4 F 5 . 1 7\n"},
      {"a name too long", "h1 1 r " + longName + " 1 2 3 4 F 5 1.5 1 7\n"},
      {"a line longer than a window", kGood + std::string(20000, ' ') + "\n" + kGood + "\n"},
      {"a field longer than a window", "h1 1 r s 1 2 3 4 " + std::string(17000, 'F') + " 5 1.5 1 7\n" + kGood},
      {"a last line longer than a window, unterminated", kGood + "\n" + std::string(20000, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_same_parse(c.text);
  }
}

// Lines of random fields, cut at every kind of place: 64-byte blocks,
// windows, and lines longer than a window now and then.
TEST(RecordScan, RandomTextsAgreeWithTheLinesOneByOne) {
  // The fixed seed gives the same sequence of numbers on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(7);
  // Odd does not always mean faulty: "x" is a good word and "inf" a good real. What each piece
  // does in its column is left to parse_record, through by_line.
  const std::vector<std::string> odd = {"x", "12345678901", "ab" + std::string(1, '\0') + "c", "-", "0x10", "1..2",
                                        std::string(61, 'n'), "inf"};
  auto good_piece = [&](Column kind) -> std::string {
    switch (kind) {
      case Column::word:
      case Column::name:
        return rng() % 2 == 0 ? "read_" + std::to_string(rng() % 1000) : "F";
      case Column::integer:
        // Gives -100000 to 99999, so both signs occur.
        return std::to_string(static_cast<int>(rng() % 200000) - 100000);
      case Column::unused_integer:
        return rng() % 3 == 0 ? "+123456789" : std::to_string(rng() % 1000000);
      case Column::real:
        return rng() % 2 == 0 ? "9.5" : "1e-3";
      case Column::unused_real:
        return rng() % 3 == 0 ? ".5" : rng() % 2 == 0 ? "97.25" : "5.";
    }
    return "";
  };
  const char seps[] = {' ', '\t', '\r', '\v', '\f'};
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const int lines = 1 + static_cast<int>(rng() % 600);
    for (int l = 0; l < lines; ++l) {
      // About one line in 50 gets 0 to 15 fields instead of 13. None at all makes an empty line,
      // and more than 13 tests the upper bound.
      const int fields = rng() % 50 == 0 ? static_cast<int>(rng() % 16) : 13;
      for (int f = 0; f < fields; ++f) {
        // Fields after the first always get one or two separators before them; the first gets some
        // only one time in four, so most lines start directly with a field.
        if (rng() % 4 == 0 || f > 0) text.append(1 + rng() % 2, seps[rng() % 5]);
        // The test of f comes first to keep the index inside kSchema. With one field in 100 odd,
        // about 12% of full lines contain one, so a text of hundreds of lines usually stops at an
        // early fault.
        text += f < 13 && rng() % 100 != 0 ? good_piece(kSchema[static_cast<size_t>(f)]) : odd[rng() % odd.size()];
      }
      // Joined to the last field without a separator, so such a line is always faulty: with 13
      // fields the last one is an integer and can no longer be read, and otherwise the number of
      // fields is wrong.
      if (rng() % 200 == 0) text += std::string(17000, 'q');
      if (l + 1 < lines || rng() % 2 == 0) text += '\n';
    }
    SCOPED_TRACE(round);
    // A fault ends the pass: parse a good prefix too, by dropping lines
    // that parse_record refuses.
    expect_same_parse(text);
    std::string good;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t stop = text.find('\n', pos);
      if (stop == std::string::npos) stop = text.size();
      const std::string_view line(text.data() + pos, stop - pos);
      lines::Record<kColumns> rec;
      std::string why;
      // Blank lines are tested for first and kept, so the second text still has gaps in its line
      // numbers. Every kept line gets a line feed, even one that was unterminated in the first
      // text.
      if (lines::is_blank(line) || lines::parse_record(line, kSchema, rec, why)) good.append(line) += '\n';
      pos = stop + 1;
    }
    expect_same_parse(good);
  }
}

}  // namespace
