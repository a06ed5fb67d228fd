// The three hit-filter rules fed records directly, one read group at a time
// through ReadGroups, checked against the rows they mark and the report
// they write.
#include "rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "lines/line_passes.h"

namespace {

using hitrules::HitRecord;

// One hit as a test writes it; the other columns do not matter to the rules.
struct Hit {
  std::string read;
  std::string subject;
  char strand = 'F';
  int32_t subjectLength = 10000;
  int32_t locus1 = 1;
  int32_t locus2 = 100;
  int32_t score = 0;
  int32_t read1 = 1;
  int32_t read2 = 100;
  int32_t hitLength = 100;
};

// A record with the columns of `hit`; its texts live in `text`.
HitRecord record_of(const Hit& hit, std::string& strand) {
  HitRecord rec;
  // The strand is a single char in Hit, so its text needs storage that the caller keeps alive
  // alongside the record.
  strand.assign(1, hit.strand);
  rec.field[0] = "x";
  rec.field[1] = "0";
  rec.field[2] = hit.read;
  rec.field[3] = hit.subject;
  rec.field[8] = strand;
  // Indexes are the columns of a hit line counted from 0. In "x 80 r C 401 500 20 900 F 300 99.5
  // 500 10000" the score 80 is column 1, the strand column 8, the hit length column 9 and the
  // subject length column 12.
  rec.integer[1] = hit.score;
  rec.integer[4] = hit.read1;
  rec.integer[5] = hit.read2;
  rec.integer[6] = hit.locus1;
  rec.integer[7] = hit.locus2;
  rec.integer[9] = hit.hitLength;
  rec.integer[12] = hit.subjectLength;
  return rec;
}

struct Marks {
  std::set<int64_t> rows;
  // Takes the marks a rule makes. A set drops repeats and order, so tests compare only which rows
  // were marked.
  void set(int64_t row) { rows.insert(row); }
};

struct Outcome {
  std::set<int64_t> marked;
  std::string report;
};

// Feeds `hits` as rows 0, 1, ... and closes the last group, as the driver
// does at the end of the file.
template <typename Rule>
Outcome run(Rule& rule, const std::vector<Hit>& hits) {
  hitrules::ReadGroups<Rule> groups(rule);
  Marks marks;
  std::string report;
  // Sized in full before the loop, so no strand text moves while records are being fed.
  std::vector<std::string> strands(hits.size());
  for (size_t i = 0; i < hits.size(); ++i) {
    // The record is a temporary; what the rule needs from it has to be in the Row built here.
    groups.add(static_cast<int64_t>(i), typename Rule::Row(record_of(hits[i], strands[i])), marks, report);
  }
  groups.close(marks, report);
  return {marks.rows, report};
}

// ---------------------------------------------------------------- SieveRule

struct SieveCase {
  const char* name;
  std::vector<Hit> hits;
  std::set<int64_t> marked;
};

Hit on(const char* read, const char* subject, int32_t subjectLength) {
  Hit h;
  h.read = read;
  h.subject = subject;
  h.subjectLength = subjectLength;
  return h;
}

std::vector<Hit> repeat(const Hit& hit, int n) { return std::vector<Hit>(static_cast<size_t>(n), hit); }

// Takes the left side by value, so a chain of + appends group after group, and row numbers follow
// the order written.
std::vector<Hit> operator+(std::vector<Hit> a, const std::vector<Hit>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const SieveCase& c, std::ostream* os) { *os << c.name; }

class SieveRuleTest : public testing::TestWithParam<SieveCase> {};

// A run is the hits of one read group to one subject. The cases fix its bounds: 2 or 3 hits are
// marked, 1 or 4 are not, and a marked row needs a subject longer than 5000.
TEST_P(SieveRuleTest, MarksShortRunsOnLongSubjects) {
  hitrules::SieveRule rule;
  EXPECT_EQ(run(rule, GetParam().hits).marked, GetParam().marked) << GetParam().name;
}

// In A B A A A B, sorting gives a run of four A, which is too long, and a run of two B at rows 1
// and 5. When r1 comes back after r2 it forms a new group of three; joined with the earlier two it
// would be a run of five and go unmarked. In the group of 70, the 64 B hits fill rows 3 to 66, so
// only the A and C rows around them are marked.
INSTANTIATE_TEST_SUITE_P(
    Cases, SieveRuleTest,
    testing::Values(
        SieveCase{"one hit is never marked", {on("r", "A", 100000)}, {}},
        SieveCase{"two hits on 6000", repeat(on("r", "A", 6000), 2), {0, 1}},
        SieveCase{"5001 marks", repeat(on("r", "A", 5001), 2), {0, 1}},
        SieveCase{"5000 does not", repeat(on("r", "A", 5000), 2), {}},
        SieveCase{"three hits are marked", repeat(on("r", "A", 100000), 3), {0, 1, 2}},
        SieveCase{"four hits are not", repeat(on("r", "A", 100000), 4), {}},
        SieveCase{"runs are counted after sorting: A B A A A B",
                  {on("r", "A", 9000), on("r", "B", 9000), on("r", "A", 9000), on("r", "A", 9000),
                   on("r", "A", 9000), on("r", "B", 9000)},
                  {1, 5}},
        SieveCase{"each row's own subject length decides",
                  {on("r", "A", 9000), on("r", "A", 4000)},
                  {0}},
        SieveCase{"a new read name starts a new group",
                  repeat(on("r1", "A", 9000), 2) + repeat(on("r2", "A", 9000), 2) + repeat(on("r1", "A", 9000), 3),
                  {0, 1, 2, 3, 4, 5, 6}},
        SieveCase{"equal subjects of other reads never share a run",
                  repeat(on("r1", "A", 9000), 2) + repeat(on("r2", "A", 9000), 2),
                  {0, 1, 2, 3}},
        SieveCase{"the group that ends the file is settled",
                  repeat(on("r1", "A", 9000), 4) + repeat(on("r2", "B", 9000), 2),
                  {4, 5}},
        SieveCase{"a group of 70 outgrows the work table and keeps its names",
                  repeat(on("r", "A", 9000), 3) + repeat(on("r", "B", 9000), 64) + repeat(on("r", "C", 9000), 3),
                  {0, 1, 2, 67, 68, 69}}));

// ---------------------------------------------------------------- MergeRule

// A hit of read "r" on `subject`, forward unless `strand` says 'R'.
Hit hit(const char* subject, char strand = 'F', int32_t locus1 = 1, int32_t locus2 = 9000, int32_t length = 10000) {
  // The defaults pass both end checks: locus1 1 is at the start of the subject, and locus2 9000 is
  // 1000 short of its length 10000. Each case then needs to change only the value it is about.
  Hit h;
  h.read = "r";
  h.subject = subject;
  h.strand = strand;
  h.locus1 = locus1;
  h.locus2 = locus2;
  h.subjectLength = length;
  return h;
}

struct MergeCase {
  const char* name;
  std::vector<Hit> hits;
  std::set<int64_t> marked;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeRuleTest : public testing::TestWithParam<MergeCase> {};

// A mark falls on the first hit after a subject change, the current one, and depends also on the
// hit before it. A forward current hit needs locus1 below 1000. A forward previous hit must end
// less than 2000 short of its subject's length, and a reverse one needs locus2 below 2000.
TEST_P(MergeRuleTest, MarksExaminedJunctionsNearTheEnds) {
  hitrules::MergeRule rule;
  const Outcome out = run(rule, GetParam().hits);
  EXPECT_EQ(out.marked, GetParam().marked) << GetParam().name;
  // One merge line per mark.
  EXPECT_EQ(std::count(out.report.begin(), out.report.end(), '\n'), static_cast<long>(out.marked.size()))
      << GetParam().name;
}

// A previous locus2 of 8001 leaves 10000 - 8001 = 1999 and passes; 8000 leaves 2000 and fails. The
// reverse current hit at 9001 is 999 from its length. In A B A B A the hits are not sorted by
// subject as SieveRule does: the A at row 2 opens a run of its own and is marked.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeRuleTest,
    testing::Values(
        MergeCase{"one subject gives nothing", {hit("A"), hit("A"), hit("A")}, {}},
        MergeCase{"A B: nothing follows B", {hit("A"), hit("B")}, {}},
        MergeCase{"A B C D E: only the junction before C", {hit("A"), hit("B"), hit("C"), hit("D"), hit("E")}, {2}},
        MergeCase{"ten A then B C D: only the junction before B",
                  repeat(hit("A"), 10) + std::vector<Hit>{hit("B"), hit("C"), hit("D")},
                  {10}},
        MergeCase{"a run of ten opens its own junction",
                  std::vector<Hit>{hit("A"), hit("B")} + repeat(hit("C"), 10),
                  {2}},
        MergeCase{"current locus1 999 passes", {hit("A"), hit("B"), hit("C", 'F', 999), hit("D"), hit("E")}, {2}},
        MergeCase{"current locus1 1000 fails", {hit("A"), hit("B"), hit("C", 'F', 1000), hit("D"), hit("E")}, {}},
        MergeCase{"previous 1999 short of its end passes",
                  {hit("A"), hit("B", 'F', 1, 8001), hit("C"), hit("D"), hit("E")},
                  {2}},
        MergeCase{"previous 2000 short of its end fails",
                  {hit("A"), hit("B", 'F', 1, 8000), hit("C"), hit("D"), hit("E")},
                  {}},
        MergeCase{"reverse current near its length", {hit("A"), hit("B"), hit("C", 'R', 9001), hit("D"), hit("E")}, {2}},
        MergeCase{"reverse previous locus2 1999 passes",
                  {hit("A"), hit("B", 'R', 1, 1999), hit("C"), hit("D"), hit("E")},
                  {2}},
        MergeCase{"reverse previous locus2 2000 fails",
                  {hit("A"), hit("B", 'R', 1, 2000), hit("C"), hit("D"), hit("E")},
                  {}},
        MergeCase{"separated hits to one subject form two runs",
                  {hit("A"), hit("B"), hit("A"), hit("B"), hit("A")},
                  {2}}));

TEST(MergeRule, LineNamesTheStrandsAndColumns) {
  Hit p = hit("B", 'R', 5, 1500);
  p.score = 70;
  p.read2 = 400;
  Hit k = hit("C", 'F', 20, 900);
  k.score = 80;
  k.read1 = 401;
  k.hitLength = 300;
  hitrules::MergeRule rule;
  const Outcome out = run(rule, {hit("A"), p, k, hit("D"), hit("E")});
  // After the read and the current subject come the current hit length 300, then pairs of previous
  // and current values: scores 70 and 80, strands 1 and 0 with 1 for reverse, read positions 400
  // and 401, and loci 1500 and 20. The label is merge-1 here, with mixed strands, and merge-0 in
  // the next test, where both are forward.
  EXPECT_EQ(out.report, "merge-1: r C 300 70 80 1 0 400 401 1500 20\n");
}

TEST(MergeRule, GroupThatEndsTheFileIsReported) {
  hitrules::MergeRule rule;
  std::vector<Hit> hits = {hit("A"), hit("B"), hit("C"), hit("D"), hit("E")};
  for (Hit& h : hits) h.read = "last";
  // X belongs to read "r" and takes row 0, so the group "last" fills rows 1 to 5 and its C is row
  // 3.
  const Outcome out = run(rule, std::vector<Hit>{hit("X")} + hits);
  EXPECT_EQ(out.marked, (std::set<int64_t>{3}));
  EXPECT_EQ(out.report, "merge-0: last C 100 0 0 0 0 100 1 9000 1\n");
}

TEST(MergeRule, ReportAtTakesTheLinesAsTheRecordPassDid) {
  std::string out;
  // The current line comes first and the previous one second. They carry the same values as p and
  // k in the test of the line's columns, so the text must come out identical.
  EXPECT_TRUE(hitrules::MergeRule::report_at("x 80 r C 401 500 20 900 F 300 99.5 500 10000",
                                             "x 70 r B 1 400 5 1500 R 100 99.5 500 10000", out));
  EXPECT_EQ(out, "merge-1: r C 300 70 80 1 0 400 401 1500 20\n");
  // Five columns are too few for a hit, so the line is refused.
  EXPECT_FALSE(hitrules::MergeRule::report_at("x 80 r C 401", "x 70 r B 1 400 5 1500 R 100 99.5 500 10000", out));
}

// --------------------------------------------------------------- StrandRule

Hit strand_hit(const char* read, char strand) {
  Hit h;
  h.read = read;
  h.subject = "A";
  h.strand = strand;
  return h;
}

struct StrandCase {
  const char* name;
  // 0 asks for reads mostly forward and 1 for reads mostly reverse; any other value lists nothing.
  int32_t wanted;
  std::vector<Hit> hits;
  std::string report;
};

void PrintTo(const StrandCase& c, std::ostream* os) { *os << c.name; }

class StrandRuleTest : public testing::TestWithParam<StrandCase> {};

// The wanted strand needs more than half of the group: 2 of 3 is enough, 1 of 2 is not. A group of
// one hit is left out even though its only hit agrees.
TEST_P(StrandRuleTest, ListsStrictMajorities) {
  hitrules::StrandRule rule(GetParam().wanted);
  const Outcome out = run(rule, GetParam().hits);
  EXPECT_EQ(out.report, GetParam().report) << GetParam().name;
}

// Only a capital F counts as forward, so f and R together make two reverse hits. In the hits a a b
// a a, read a forms two groups and is listed twice, while the single b between them is not listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrandRuleTest,
    testing::Values(
        StrandCase{"2 of 3 forward", 0, {strand_hit("r", 'F'), strand_hit("r", 'F'), strand_hit("r", 'R')}, "r\n"},
        StrandCase{"1 of 2 is no majority", 0, {strand_hit("r", 'F'), strand_hit("r", 'R')}, ""},
        StrandCase{"two reverse with -rc 1", 1, {strand_hit("r", 'R'), strand_hit("r", 'R')}, "r\n"},
        StrandCase{"one hit is never listed", 1, {strand_hit("r", 'R')}, ""},
        StrandCase{"lower-case f is reverse", 1, {strand_hit("r", 'f'), strand_hit("r", 'R')}, "r\n"},
        StrandCase{"any other -rc lists nothing", 2, {strand_hit("r", 'R'), strand_hit("r", 'R')}, ""},
        StrandCase{"each block of a read is judged by itself", 0,
                   {strand_hit("a", 'F'), strand_hit("a", 'F'), strand_hit("b", 'F'), strand_hit("a", 'F'),
                    strand_hit("a", 'F')},
                   "a\na\n"},
        StrandCase{"the group that ends the file is listed", 0,
                   {strand_hit("a", 'R'), strand_hit("a", 'R'), strand_hit("b", 'F'), strand_hit("b", 'F')},
                   "b\n"}));

TEST(StrandRule, MarksTheGroupsFirstRow) {
  hitrules::StrandRule rule(0);
  const Outcome out = run(rule, {strand_hit("a", 'R'), strand_hit("b", 'F'), strand_hit("b", 'F'), strand_hit("b", 'R')});
  // Read b holds rows 1 to 3 with two of three forward. Its first row stands for the whole group,
  // so just row 1 is marked.
  EXPECT_EQ(out.marked, (std::set<int64_t>{1}));
}

TEST(StrandRule, ReportAtTakesTheReadName) {
  std::string out;
  // The read name is column 2 counted from 0, and the second line is not needed, so it is passed
  // empty. A line of two columns has no such column and is refused.
  EXPECT_TRUE(hitrules::StrandRule::report_at("x y read7 A 1 2 3 4 F 5 6 7 8", "", out));
  EXPECT_EQ(out, "read7\n");
  EXPECT_FALSE(hitrules::StrandRule::report_at("x y", "", out));
}

// ------------------------------------------------------------------ rows

// The parsing threads keep only a rule's row of each record: the rows hold
// what the whole records hold, and a malformed line is refused the same.
TEST(RuleRows, ParsedAsRowsTheLinesGiveWhatWholeRecordsGive) {
  const std::string text =
      "x 7 r1 A 1 2 3 4 F 5 6.5 7 6000\n\n"
      "x -8 r2 scaffold_2 11 12 13 14 R 15 6.5 7 4000\n"
      "x 9 r3 C 1 2 3 x F 5 6.5 7 100\n";
  lines::ParsedLines<hitrules::kColumns> whole;
  lines::ParsedLines<hitrules::kColumns, hitrules::MergeRule::Row> rows;
  lines::parse_lines(text, hitrules::MergeRule::kSchema, whole);
  lines::parse_lines(text, hitrules::MergeRule::kSchema, rows);
  ASSERT_EQ(rows.count, 2u);
  EXPECT_EQ(rows.count, whole.count);
  EXPECT_EQ(rows.fault, 4);
  EXPECT_EQ(rows.fault, whole.fault);
  EXPECT_EQ(rows.reason, whole.reason);
  EXPECT_EQ(rows.line, whole.line);
  for (size_t i = 0; i < rows.count; ++i) {
    const hitrules::MergeRule::Row& got = rows.record[i];
    // Builds the row from the whole record by the same conversion that run() uses, so both ways of
    // getting a row must agree.
    const hitrules::MergeRule::Row want(whole.record[i]);
    EXPECT_EQ(got.read_name(), want.read_name());
    EXPECT_EQ(got.subject_name(), want.subject_name());
    EXPECT_EQ(got.forward, want.forward);
    EXPECT_EQ(std::vector<int32_t>({got.score, got.read1, got.read2, got.locus1, got.locus2, got.hitLength, got.subjectLength}),
              std::vector<int32_t>({want.score, want.read1, want.read2, want.locus1, want.locus2, want.hitLength,
                                    want.subjectLength}));
  }
  // Fixed values as well, because two parses that were wrong in the same way would still match
  // each other. The negative score and locus2 14, column 7 of the line, show that sign and column
  // are right.
  EXPECT_EQ(rows.record[1].read_name(), "r2");
  EXPECT_EQ(rows.record[1].subject_name(), "scaffold_2");
  EXPECT_FALSE(rows.record[1].forward);
  EXPECT_EQ(rows.record[1].score, -8);
  EXPECT_EQ(rows.record[1].locus2, 14);
}

}  // namespace
