// Read utilities: quality counts, owned copies, case changes, windows and
// entry spans.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "seq/fastx.h"

namespace {

// A record over caller-owned texts, the way the loader lays them out.
struct Owned {
  std::string name;
  std::string bases;
  std::vector<int8_t> quals;
  // Points into the three members above, so an Owned must stay where it was built: a copy's rec
  // would still point into the source.
  seq::SeqRecord rec{};
  Owned(std::string n, std::string b, std::vector<int8_t> q, bool fasta)
      : name(std::move(n)), bases(std::move(b)), quals(std::move(q)) {
    // The pointers come from the members, not the moved-from parameters. A short string keeps its
    // characters inside the string object itself, so the address is fixed only once the member
    // exists.
    rec.name = name.data();
    rec.length = static_cast<int32_t>(bases.size());
    rec.data = bases.data();
    rec.qual = fasta ? nullptr : quals.data();
    rec.fastaFlag = fasta ? 1 : 0;
  }
};

std::string bases(const seq::SeqRecord& r) { return std::string(r.data, static_cast<size_t>(r.length)); }
// Needs a non-null qual unless the length is 0, so it is called on FASTQ records only.
std::vector<int8_t> quals(const seq::SeqRecord& r) { return std::vector<int8_t>(r.qual, r.qual + r.length); }

TEST(CountQthresh, FastaCountsEveryBaseFastqOnlyValuesAtOrAbove) {
  Owned fasta("c", "ACGTN", {}, true);
  // The threshold has no effect without qualities: even 1000 counts all five bases, the N
  // included.
  for (int t : {-100, 0, 23, 1000}) EXPECT_EQ(seq::countQthresh(&fasta.rec, t), 5);
  Owned fastq("r", "ACG", {10, 20, 30}, false);
  // 20 and 30 reach the threshold of 20 and 10 does not; a value equal to the threshold counts.
  EXPECT_EQ(seq::countQthresh(&fastq.rec, 20), 2);
  EXPECT_EQ(seq::countQthresh(&fastq.rec, 31), 0);
  EXPECT_EQ(seq::countQthresh(&fastq.rec, 10), 3);
  Owned negative("r", "AC", {-20, -1}, false);
  EXPECT_EQ(seq::countQthresh(&negative.rec, -1), 1);  // signed comparison
  Owned empty("r", "", {}, false);
  EXPECT_EQ(seq::countQthresh(&empty.rec, 0), 0);
}

// Long quality runs are counted sixteen at a time in byte-wide counters:
// every value, thresholds at and past the ends of the signed byte range,
// and lengths around the vector width and the counters' limit.
TEST(CountQthresh, LongRunsCountAsOneByOne) {
  // Sixteen one-byte counters can each take 255 additions, which makes 16 * 255 = 4080 values.
  // 4081 is the first length past that, and 8161 is one more than two such blocks.
  for (const size_t length : {size_t{15}, size_t{16}, size_t{17}, size_t{4079}, size_t{4080}, size_t{4081},
                              size_t{8161}, size_t{70000}}) {
    std::vector<int8_t> q(length);
    // 37 is odd, so 256 successive values of i give each byte value once; the cast turns 128 to
    // 255 into -128 to -1.
    for (size_t i = 0; i < length; ++i) q[i] = static_cast<int8_t>((i * 37 + length) % 256);
    Owned fastq("r", std::string(length, 'A'), q, false);
    // Thresholds beyond the int8_t range must not be narrowed: 128 cut to a byte would become -128
    // and count everything, where the right count is 0.
    for (const int t : {-1000, -129, -128, -127, -1, 0, 23, 126, 127, 128, 1000}) {
      int32_t expected = 0;
      // v is promoted to int here, so the reference count holds for thresholds of any size.
      for (const int8_t v : q) expected += v >= t ? 1 : 0;
      EXPECT_EQ(seq::countQthresh(&fastq.rec, t), expected) << "length " << length << ", threshold " << t;
    }
  }
}

TEST(DuplicateRead, CopiesIntoOneOwnedAllocation) {
  Owned fastq("read_7", "ACGTn", {1, 2, 3, 4, 5}, false);
  fastq.rec.aux = 77;
  char aux[] = "carried text";
  fastq.rec.auxText = aux;
  seq::SeqRecord copy{};
  ASSERT_EQ(seq::duplicateRead(&fastq.rec, &copy), 0);
  EXPECT_EQ(bases(copy), "ACGTn");
  EXPECT_EQ(quals(copy), fastq.quals);
  // One block holds it all: bases at 0 to 4, qualities at 5 to 9, the name at 10. The name takes 7
  // bytes with its terminator, which puts the aux text at 17. Bases have no terminator of their
  // own.
  EXPECT_EQ(reinterpret_cast<char*>(copy.qual), copy.data + 5);
  EXPECT_EQ(copy.name, copy.data + 10);
  EXPECT_STREQ(copy.name, "read_7");
  EXPECT_EQ(copy.auxText, copy.name + 7);
  EXPECT_STREQ(copy.auxText, "carried text");
  EXPECT_EQ(copy.aux, 77);
  EXPECT_EQ(copy.fastaFlag, 0);
  EXPECT_NE(copy.data, fastq.rec.data);
  seq::freeRead(&copy);
  EXPECT_EQ(copy.data, nullptr);

  Owned fasta("c", "GATTACA", {}, true);
  ASSERT_EQ(seq::duplicateRead(&fasta.rec, &copy), 0);
  EXPECT_EQ(bases(copy), "GATTACA");
  EXPECT_EQ(copy.qual, nullptr);
  // With no qualities the name follows the 7 bases directly.
  EXPECT_EQ(copy.name, copy.data + 7);
  EXPECT_EQ(copy.auxText, nullptr);
  EXPECT_EQ(copy.fastaFlag, 1);
  seq::freeRead(&copy);
}

TEST(DuplicateRead, AuxTextLongerThanTheSpareRoomStillFits) {
  Owned fasta("n", "A", {}, true);
  std::string aux(500, 'x');
  fasta.rec.auxText = aux.data();
  seq::SeqRecord copy{};
  ASSERT_EQ(seq::duplicateRead(&fasta.rec, &copy), 0);
  EXPECT_EQ(std::string(copy.auxText), aux);
  seq::freeRead(&copy);
}

TEST(DuplicateRead, NothingToCopyReturnsOne) {
  Owned empty("r", "", {}, false);
  Owned noData("r", "ACG", {1, 2, 3}, false);
  noData.rec.data = nullptr;
  // Two ways to have nothing: a length of 0 with data set, and a length of 3 with null data.
  for (const seq::SeqRecord* source : {&empty.rec, &noData.rec}) {
    seq::SeqRecord copy{};
    char stale = 'x';
    // The old pointer is to a stack variable, so the call must overwrite it without freeing it,
    // and the null checked below can only come from the call.
    copy.data = &stale;
    copy.length = 9;
    EXPECT_EQ(seq::duplicateRead(source, &copy), 1);
    EXPECT_EQ(copy.data, nullptr);
    EXPECT_EQ(copy.length, 0);
  }
}

TEST(ReverseCompliment, ComplementsUpperCaseAndReversesTheRest) {
  Owned fastq("r", "ACGTN", {1, 2, 3, 4, 5}, false);
  fastq.rec.aux = -3;
  seq::SeqRecord rc{};
  ASSERT_EQ(seq::reverseCompliment(&fastq.rec, &rc), 0);
  // ACGTN complements to TGCAN, which reads NACGT backwards.
  EXPECT_EQ(bases(rc), "NACGT");
  EXPECT_EQ(quals(rc), (std::vector<int8_t>{5, 4, 3, 2, 1}));
  EXPECT_EQ(rc.name, rc.data + 10);
  EXPECT_STREQ(rc.name, "r");
  EXPECT_EQ(rc.aux, -3);
  EXPECT_EQ(rc.fastaFlag, 0);
  seq::freeRead(&rc);

  Owned fasta("c", "acgtAxG", {}, true);
  ASSERT_EQ(seq::reverseCompliment(&fasta.rec, &rc), 0);
  // Only the upper-case A and G are complemented; x and the lower-case letters just change places.
  EXPECT_EQ(bases(rc), "CxTtgca");
  EXPECT_EQ(rc.qual, nullptr);
  EXPECT_EQ(rc.name, rc.data + 7);
  seq::freeRead(&rc);
}

TEST(ReverseCompliment, NothingToCopyReturnsOne) {
  Owned empty("r", "", {}, true);
  seq::SeqRecord rc{};
  rc.length = 4;
  EXPECT_EQ(seq::reverseCompliment(&empty.rec, &rc), 1);
  EXPECT_EQ(rc.length, 0);
  Owned noData("r", "AC", {}, true);
  noData.rec.data = nullptr;
  rc.length = 4;
  EXPECT_EQ(seq::reverseCompliment(&noData.rec, &rc), 1);
  EXPECT_EQ(rc.length, 0);
}

TEST(FastaLC, LowerCasesUpperCaseLettersOnly) {
  Owned a("a", "ACGT[N]z", {}, true);
  Owned b("b", "NNN", {40, 40, 40}, false);
  Owned c("c", "GG", {}, true);
  // These are shallow copies that share the texts of a, b and c, so the changes show in the Owned
  // strings. The count of 2 passed below must leave the third record alone.
  seq::SeqRecord recs[3] = {a.rec, b.rec, c.rec};
  seq::fastaLC(recs, 2);
  EXPECT_EQ(a.bases, "acgt[n]z");
  EXPECT_EQ(b.bases, "nnn");
  EXPECT_EQ(c.bases, "GG");
  EXPECT_EQ(a.name, "a");
}

void releaseWindows(seq::SeqRecord* windows, int32_t n) {
  // A window's name starts the single block that also holds its description, bases and qualities,
  // so this frees them all. The array is a separate block and goes last, since the names are read
  // from it.
  for (int32_t k = 0; k < n; ++k) std::free(windows[k].name);
  std::free(windows);
}

std::string hundredBases() {
  std::string s;
  // The pattern repeats every 4 bases, and the expected starts 0, 30 and 59 fall at different
  // places in it, so a window shifted by one base would not match.
  for (int i = 0; i < 100; ++i) s.push_back("ACGT"[i % 4]);
  return s;
}

TEST(SplitFastq, WindowsOfTheWorkedExample) {
  Owned read("scaf", hundredBases(), {}, true);
  Owned shortRead("short", std::string(79, 'A'), {}, true);
  // The 79-base read, one short of twice the window of 40, comes first and gives no window; all
  // three come from scaf.
  seq::SeqRecord recs[2] = {shortRead.rec, read.rec};
  int32_t n = -1;
  seq::SeqRecord* w = seq::splitFastq(recs, 2, 179, &n, 40, 30);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(n, 3);
  const struct {
    int first;
    const char* description;
  } want[] = {{0, "bases 1 to 41"}, {30, "bases 31 to 71"}, {59, "bases 60 to 100"}};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_STREQ(w[k].name, "scaf");
    // Descriptions count from 1, so the window that starts at offset 30 reads "bases 31".
    EXPECT_STREQ(w[k].name2, want[k].description);
    EXPECT_EQ(w[k].name2, w[k].name + 5);
    EXPECT_EQ(w[k].data, w[k].name2 + std::strlen(want[k].description) + 1);
    EXPECT_EQ(bases(w[k]), read.bases.substr(static_cast<size_t>(want[k].first), 40));
    EXPECT_EQ(w[k].length, 40);
    EXPECT_EQ(w[k].fastaFlag, 1);
    EXPECT_EQ(w[k].qual, nullptr);
    EXPECT_EQ(w[k].aux, 0);
    EXPECT_EQ(w[k].auxText, nullptr);
  }
  releaseWindows(w, n);
}

TEST(SplitFastq, FastqWindowsCarryTheirQualities) {
  std::vector<int8_t> q;
  for (int i = 0; i < 100; ++i) q.push_back(static_cast<int8_t>(i));
  Owned read("r", hundredBases(), q, false);
  int32_t n = -1;
  seq::SeqRecord* w = seq::splitFastq(&read.rec, 1, 100, &n, 40, 30);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(w[2].fastaFlag, 0);
  EXPECT_EQ(reinterpret_cast<char*>(w[2].qual), w[2].data + 40);
  // The end iterator is exclusive: 40 values, 59 to 98, matching the bases from offset 59.
  EXPECT_EQ(quals(w[2]), std::vector<int8_t>(q.begin() + 59, q.begin() + 99));
  releaseWindows(w, n);
}

TEST(SplitFastq, CapacityFromTheTotalStopsTheWindows) {
  Owned read("r", hundredBases(), {}, true);
  int32_t n = -1;
  // The total passed is 30 although the read has 100 bases, so there is room for two windows and
  // the third is dropped.
  seq::SeqRecord* w = seq::splitFastq(&read.rec, 1, 30, &n, 40, 30);  // capacity 30/30 + 1
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(w[1].name2, "bases 31 to 71");
  releaseWindows(w, n);
}

TEST(SplitFastq, NoWindowGivesNull) {
  Owned shortRead("short", std::string(79, 'A'), {}, true);
  // Starts at -1 so that the 0 checked after each call must have been written by it.
  int32_t n = -1;
  EXPECT_EQ(seq::splitFastq(&shortRead.rec, 1, 79, &n, 40, 30), nullptr);
  EXPECT_EQ(n, 0);
  n = -1;
  EXPECT_EQ(seq::splitFastq(&shortRead.rec, 0, 79, &n, 40, 30), nullptr);
  EXPECT_EQ(n, 0);
  n = -1;
  EXPECT_EQ(seq::splitFastq(&shortRead.rec, 1, 79, &n, 40, 0), nullptr);  // no step
  EXPECT_EQ(n, 0);
}

class TempText {
 public:
  explicit TempText(const std::string& content) {
    // The process id keeps test processes running at once apart, and the counter keeps the files
    // of one process apart.
    path_ = (std::filesystem::temp_directory_path() /
             ("fastspan_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++)))
                .string();
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the path is handed out.
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempText() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

struct Spans {
  seq::SeqSpan* spans = nullptr;
  int32_t n = -1;
  std::string out;
  // Frees the spans even when a failed ASSERT leaves the test early; after a failed read the
  // pointer is null and free does nothing.
  ~Spans() { std::free(spans); }
};

void indexFiles(const std::vector<const char*>& paths, Spans& s) {
  testing::internal::CaptureStdout();
  s.spans = seq::readFastq(paths.data(), static_cast<int32_t>(paths.size()), &s.n);
  // Moves text still in the stdio buffer to the capture before it is read back.
  std::fflush(stdout);
  s.out = testing::internal::GetCapturedStdout();
}

std::vector<std::pair<int32_t, int64_t>> pairs(const Spans& s) {
  std::vector<std::pair<int32_t, int64_t>> v;
  for (int32_t k = 0; k < s.n; ++k) v.emplace_back(s.spans[k].length, s.spans[k].start);
  return v;
}

TEST(ReadFastq, SpansRunFromMarkerToMarkerFileByFile) {
  TempText twoFasta(">a\nACGTAC\n>b\nACGTACGT\n");  // 10 and 12 bytes
  TempText fastq("junk\n@r\nAC\n+\n@I\n>c\nG");        // '@' quality line opens a span
  Spans s;
  indexFiles({twoFasta.path(), fastq.path()}, s);
  ASSERT_NE(s.spans, nullptr);
  EXPECT_EQ(s.out, "");
  using P = std::pair<int32_t, int64_t>;
  // Pairs are length and start, and starts begin again at 0 in each file. In the second, "junk\n"
  // puts the first marker at 5; 8 bytes lead to the quality line at 13, 3 more to ">c" at 16, and
  // the last span runs 4 bytes to the end of the file.
  EXPECT_EQ(pairs(s), (std::vector<P>{{10, 0}, {12, 10}, {8, 5}, {3, 13}, {4, 16}}));
}

TEST(ReadFastq, FailuresAndNoPaths) {
  TempText noEntry("ACGT\n");
  TempText empty("");
  TempText good(">a\nA\n");
  const std::string missing = std::string(good.path()) + ".missing";
  struct Failure {
    std::vector<const char*> paths;
    std::string out;
  };
  // In two of the cases a good file comes first, so spans already found must not be returned when
  // a later path fails.
  const std::vector<Failure> failures = {
      {{good.path(), missing.c_str()}, "error decodeFastq: " + missing + " not found\n"},
      {{noEntry.path()}, "error decodeFastq: no segments found\n"},
      {{good.path(), empty.path()}, "error decodeFastq: no data in " + std::string(empty.path()) + "\n"},
  };
  for (const Failure& f : failures) {
    Spans s;
    indexFiles(f.paths, s);
    EXPECT_EQ(s.spans, nullptr);
    EXPECT_EQ(s.out, f.out);
    // A failure leaves the count untouched, while an empty path list sets it to 0; the null
    // pointer alone does not tell the two apart.
    EXPECT_EQ(s.n, -1);
  }
  Spans none;
  indexFiles({}, none);
  EXPECT_EQ(none.spans, nullptr);
  EXPECT_EQ(none.n, 0);
}

}  // namespace
