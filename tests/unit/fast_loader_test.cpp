// FASTA/FASTQ loader: records, packing of the text block, messages, both
// quality encodings and the hard edges of real-world files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "seq/fastx.h"

namespace {

// Owns one file on disk for the length of a test: the constructor writes it, the destructor
// removes it. Copying is deleted because two owners of one path would remove the file while the
// other still needs it.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    // The process id keeps test programs running side by side apart, and the counter does the same
    // for files alive together in one process, such as the LF and CR LF pair of CrLfLoadsAsLf.
    path_ = (std::filesystem::temp_directory_path() /
             ("fast_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++)))
                .string();
    // Binary mode keeps CR LF and NUL bytes exactly as the test wrote them. The stream is local to
    // the constructor, so it is flushed and closed before a loader can open the path.
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << content;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

// One call of the loader with its standard output.
struct Load {
  // Owned by this object and given back by the destructor, hence no copies: two of them would
  // release the same records twice. After a refused load the pointer is null and is still passed
  // to releaseFastq.
  seq::SeqRecord* records = nullptr;
  // Neither count can be negative after a successful load, so a -7 still in place shows that a
  // failing call did not touch its outputs.
  int32_t n = -7;
  int64_t bases = -7;
  std::string out;
  Load() = default;
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;
  ~Load() { seq::releaseFastq(records); }
};

// Fills l once; a second call on the same Load would overwrite records without releasing the first
// ones. The limit bounds both the length of an entry and the number of records, so tests can lower
// it instead of building huge files.
void load(const char* path, Load& l, int32_t threshold = 23, int64_t limit = INT32_MAX) {
  testing::internal::CaptureStdout();
  l.records = seq::decodeFastqLimited(path, &l.n, &l.bases, threshold, limit);
  // Moves whatever is still in the stdio buffer into the capture before the text is taken back.
  std::fflush(stdout);
  l.out = testing::internal::GetCapturedStdout();
}

// The expected form of one record. An absent name2 and an empty one differ: the header ">e" has
// none and must load as a null pointer, while ">e " has a blank with nothing behind it and must
// load as "".
struct Rec {
  std::string name;
  std::optional<std::string> name2;
  std::string bases;
  bool fasta;
  std::vector<int> quals;  // FASTQ only
};

Rec fa(std::string name, std::optional<std::string> name2, std::string bases) {
  return Rec{std::move(name), std::move(name2), std::move(bases), true, {}};
}
Rec fq(std::string name, std::optional<std::string> name2, std::string bases, std::vector<int> quals) {
  return Rec{std::move(name), std::move(name2), std::move(bases), false, std::move(quals)};
}

// Subtracts 33 from the byte value: 'I' is 73 and gives 40, '@' is 64 and gives 31. The cast to
// int8_t matches the signed values the loader stores, so a carriage return (13) becomes -20 and
// not a large positive number.
std::vector<int> phred(const std::string& chars) {
  std::vector<int> v;
  for (unsigned char c : chars) v.push_back(static_cast<int8_t>(c - 33));
  return v;
}

std::string warning(const std::string& name, int bases, int quals) {
  char line[200];
  // The format's 20.20 both pads and cuts the name, while the number in parentheses is its full
  // length. A 29-letter name therefore shows 20 letters followed by (29).
  std::snprintf(line, sizeof line, "Warning: %-20.20s (%d) has %d bases and %d quals, skipping entry\n",
                name.c_str(), static_cast<int>(name.size()), bases, quals);
  return line;
}

// The totals line the loader must print for these accepted records.
std::string totals(const std::vector<Rec>& recs, int threshold) {
  // Memory counts the packed bytes: each name with its NUL, the bases without one, and one byte
  // per quality. For the record chr1 "first scaffold" with 14 bases that is 5 + 15 + 14 = 34.
  long memory = 0, bases = 0, qbases = 0;
  for (const Rec& r : recs) {
    memory += static_cast<long>(r.name.size() + 1 + (r.name2 ? r.name2->size() + 1 : 0) + r.bases.size());
    bases += static_cast<long>(r.bases.size());
    if (r.fasta) {
      // FASTA records carry no qualities, so their bases count in full whatever the threshold is.
      qbases += static_cast<long>(r.bases.size());
    } else {
      memory += static_cast<long>(r.quals.size());
      for (int q : r.quals) qbases += q >= threshold ? 1 : 0;
    }
  }
  char line[200];
  std::snprintf(line, sizeof line,
                "Total memory = %ld, total bases = %ld, Qbases(%d) = %ld, segments = %d\n", memory,
                bases, threshold, qbases, static_cast<int>(recs.size()));
  return line;
}

// Checks the records one by one, and that they lie back to back from the
// first byte of the block.
void expectRecords(const Load& l, const std::vector<Rec>& want) {
  // A failing ASSERT leaves only this helper, not the test that called it, so callers go on to
  // compare the printed output as well. The two checks here must come first because the code below
  // indexes records up to want.size().
  ASSERT_NE(l.records, nullptr);
  ASSERT_EQ(l.n, static_cast<int32_t>(want.size()));
  int64_t bases = 0;
  // The start of the block is not exposed, so the first name stands for it. The check is trivially
  // true for record 0 and has meaning from record 1 on, where expectedAt is the end of the record
  // before.
  const char* expectedAt = l.n > 0 ? l.records[0].name : nullptr;
  for (size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE("record " + std::to_string(k));
    const seq::SeqRecord& r = l.records[k];
    const Rec& w = want[k];
    EXPECT_EQ(r.name, expectedAt);
    EXPECT_EQ(std::string(r.name), w.name);
    if (w.name2) {
      ASSERT_NE(r.name2, nullptr);
      // The second name starts right behind the NUL of the first, so the distance is the name's
      // length plus one.
      EXPECT_EQ(r.name2, r.name + w.name.size() + 1);
      EXPECT_EQ(std::string(r.name2), *w.name2);
    } else {
      EXPECT_EQ(r.name2, nullptr);
    }
    ASSERT_EQ(r.length, static_cast<int32_t>(w.bases.size()));
    // The bases follow the NUL of whichever name comes last. They have no NUL of their own, which
    // is why the text below is built from pointer and length and not read as a C string.
    EXPECT_EQ(r.data, (r.name2 ? r.name2 + std::strlen(r.name2) : r.name + std::strlen(r.name)) + 1);
    EXPECT_EQ(std::string(r.data, static_cast<size_t>(r.length)), w.bases);
    EXPECT_EQ(r.fastaFlag, w.fasta ? 1 : 0);
    EXPECT_EQ(r.aux, 0);
    EXPECT_EQ(r.auxText, nullptr);
    if (w.fasta) {
      EXPECT_EQ(r.qual, nullptr);
      expectedAt = r.data + r.length;
    } else {
      // Qualities start at the byte after the last base, one byte per base. This is an ASSERT
      // because the next lines read length values through r.qual.
      ASSERT_EQ(reinterpret_cast<char*>(r.qual), r.data + r.length);
      std::vector<int> got(r.qual, r.qual + r.length);
      EXPECT_EQ(got, w.quals);
      // Bases and qualities take length bytes each, hence twice the length. The product is formed
      // in 64 bits so that it cannot overflow int32_t for a long read.
      expectedAt = r.data + 2 * static_cast<int64_t>(r.length);
    }
    bases += r.length;
  }
  EXPECT_EQ(l.bases, bases);
}

// One input with what the whole-file load must make of it. Entries that are dropped appear only in
// warnings, never in records, so the totals line is computed from records alone.
struct Case {
  const char* title;
  std::string text;
  std::vector<Rec> records;
  std::string warnings;  // lines printed ahead of the totals line
};

// Built on the first call and shared by the tests of both loaders. A case added here is checked
// against its records by ParsesEntriesAsStored, and then again by the record reader, which is
// compared with the whole-file load.
const std::vector<Case>& cases() {
  // An '@' line inside quality text is judged by the bases still to be covered. With 4 bases and
  // "II" read, "@I" makes 2 + 2 = 4 and is quality, but "@III" would make 6, so it becomes the
  // header of an entry named III and r is dropped with 2 quals. In numeric text, 100 and 255 keep
  // two digits and become 10 and 25, while 007 is 7 because leading zeros are not significant.
  static const std::vector<Case> table = {
      {"fasta multi-line sequence is one run of bases",
       ">chr1 first scaffold\nACGTacgt\nNNNN\nac\n>chr2\nGG\n",
       {fa("chr1", "first scaffold", "ACGTacgtNNNNac"), fa("chr2", std::nullopt, "GG")},
       ""},
      {"lines before the first entry are ignored", "# comment\n\nACGT\n>x\nAC\n", {fa("x", std::nullopt, "AC")}, ""},
      {"only the first blank splits the header; a tab does not",
       ">a\tb c  d\nA\n>e \nC\n>f\tg\nT\n",
       {fa("a\tb", "c  d", "A"), fa("e", "", "C"), fa("f\tg", std::nullopt, "T")},
       ""},
      {"a carriage return before a line feed is part of the line end in fasta",
       ">chr1\r\nAC\r\nGT\r\n>chr2 d\r\nA\r\n",
       {fa("chr1", std::nullopt, "ACGT"), fa("chr2", "d", "A")},
       ""},
      {"a carriage return before a line feed is part of the line end in fastq",
       "@r1 x\r\nACGT\r\n+\r\nIIII\r\n@r2\r\nA\r\n+r2\r\nI\r\n",
       {fq("r1", "x", "ACGT", {40, 40, 40, 40}), fq("r2", std::nullopt, "A", {40})},
       ""},
      {"a carriage return anywhere else is a byte of the line",
       ">c\rd\nAC\rGT\r\r\n\r\n>e\nA\r",
       {fa("c\rd", std::nullopt, "AC\rGT\r"), fa("e", std::nullopt, "A\r")},
       ""},
      {"mixed line ends in one file",
       "@r1\nACGT\r\n+\nIIII\r\n@r2\r\nAC\nGT\r\n+\r\nII\nII\n",
       {fq("r1", std::nullopt, "ACGT", {40, 40, 40, 40}), fq("r2", std::nullopt, "ACGT", {40, 40, 40, 40})},
       ""},
      {"numeric qualities with carriage returns",
       "@r\r\nACG\r\n+\r\n30 31\r\n32\r\n",
       {fq("r", std::nullopt, "ACG", {30, 31, 32})},
       ""},
      {"every byte of a sequence line is a base, '@' lines included",
       ">s\nAC GT\n@not a header\n>t\n1-2\n",
       {fa("s", std::nullopt, "AC GT@not a header"), fa("t", std::nullopt, "1-2")},
       ""},
      {"fasta followed by a '+' line ignores the lines up to the next entry",
       ">s\nACGT\n+\nIIII\nmore\n>t\nGG\n",
       {fa("s", std::nullopt, "ACGT"), fa("t", std::nullopt, "GG")},
       ""},
      {"mixed file: an '@' entry behind a fasta entry joins its bases up to the '+' line",
       ">c\nAAAA\n>d\nCC\n@r1\nACG\n+\n!+I\n@r2 2:N\nTT\nGG\n+ r2\nII\nI5\n",
       {fa("c", std::nullopt, "AAAA"), fa("d", std::nullopt, "CC@r1ACG"),
        fq("r2", "2:N", "TTGG", {40, 40, 40, 20})},
       ""},
      {"'>' and '+' lines do not end a quality text",
       "@r\nACGTACGT\n+\n>III\n+III\n@s\nA\n+\nI\n",
       {fq("r", std::nullopt, "ACGTACGT", phred(">III+III")), fq("s", std::nullopt, "A", {40})},
       ""},
      {"a fastq entry followed by a fasta entry takes it into its qualities",
       "@r\nAC\n+\nII\n>c d\nAAAA\n",
       {},
       warning("r", 2, 0)},
      {"'@' inside a quality line is Phred 31",
       "@r\nACGT\n+\nI@I@\n",
       {fq("r", std::nullopt, "ACGT", {40, 31, 40, 31})},
       ""},
      {"fastq header directly followed by a '>' line is accepted empty",
       "@e1\n>c\nAC\n",
       {fq("e1", std::nullopt, "", {}), fa("c", std::nullopt, "AC")},
       ""},
      {"fastq with empty bases and empty quality is accepted",
       "@e\n+\n@f\nA\n+\nI\n",
       {fq("e", std::nullopt, "", {}), fq("f", std::nullopt, "A", {40})},
       ""},
      {"fastq without a '+' line runs into the next entry and is dropped",
       "@a\nAC\n@b\nGT\n+\nIIII\n@c_name\nG\n+\nI\n",
       {fq("c_name", std::nullopt, "G", {40})},
       warning("a", 6, 4)},
      {"merged entry whose counts happen to match is accepted",
       "@a\nAC\n@b\nGT\n+\nIIIIII\n",
       {fq("a", std::nullopt, "AC@bGT", phred("IIIIII"))},
       ""},
      {"count mismatch drops the entry and reuses its place",
       "@long_name_of_more_than_twenty\nACGT\n+\nIII\n@ok\nA\n+\nI\n",
       {fq("ok", std::nullopt, "A", {40})},
       warning("long_name_of_more_than_twenty", 4, 3)},
      {"every entry dropped loads zero records",
       "@a\nACGT\n+\nII\n",
       {},
       warning("a", 4, 2)},
      {"fasta sequence running into an '@' entry ends at its '+' line",
       ">c\nACGT\n@r\nAC\n+\nII",
       {fa("c", std::nullopt, "ACGT@rAC")},
       ""},
      {"last sequence without a line feed is read to the end",
       ">c\nAC\nGT",
       {fa("c", std::nullopt, "ACGT")},
       ""},
      {"last fastq quality without a line feed",
       "@r\nAC\n+\nII",
       {fq("r", std::nullopt, "AC", {40, 40})},
       ""},
      {"header as the last line without a line feed is an entry without bases",
       ">c\nAC\n>last d",
       {fa("c", std::nullopt, "AC"), fa("last", "d", "")},
       ""},
      {"fastq header as the last line without a line feed",
       "@r\nA\n+\nI\n@last",
       {fq("r", std::nullopt, "A", {40}), fq("last", std::nullopt, "", {})},
       ""},
      {"a marker as the very last byte",
       ">c\nAC\n>",
       {fa("c", std::nullopt, "AC"), fa("", std::nullopt, "")},
       ""},
      {"'+' as the very last line leaves the quality text empty",
       "@r\nAC\n+",
       {},
       warning("r", 2, 0)},
      // Numeric qualities.
      {"numeric qualities separated by blanks",
       "@r\nACG\n+\n40 40 40\n",
       {fq("r", std::nullopt, "ACG", {40, 40, 40})},
       ""},
      {"numeric values keep two significant digits",
       "@r\nACGTA\n+\n100 255 007 9 99\n",
       {fq("r", std::nullopt, "ACGTA", {10, 25, 7, 9, 99})},
       ""},
      {"any non-digit closes a number; numbers span lines",
       "@r\nACGTACG\n+\n1\t2\r3x-4\n5 \n  6\n7\n",
       {fq("r", std::nullopt, "ACGTACG", {1, 2, 3, 4, 5, 6, 7})},
       ""},
      {"numeric text ends at a line starting with '@'",
       "@r 1\nAC\n+\n30 31\n@s 2\nGT\n+\n32 33\n",
       {fq("r", "1", "AC", {30, 31}), fq("s", "2", "GT", {32, 33})},
       ""},
      {"a blank within the first 20 bytes makes the text numeric",
       "@r\nACGT\n+\nIIIIIIIIIIIIIIIIIII 5\n",
       {},
       warning("r", 4, 1)},
      {"a blank after the first 20 bytes leaves it character",
       "@r\nACGTACGTACGTACGTACGTAC\n+\nIIIIIIIIIIIIIIIIIIII I\n",
       {fq("r", std::nullopt, "ACGTACGTACGTACGTACGTAC", phred("IIIIIIIIIIIIIIIIIIII I"))},
       ""},
      {"the encoding look-ahead crosses quality lines",
       "@r\nACGTAC\n+\nIII\nII\n5 5\n",
       {},
       warning("r", 6, 2)},
      // F1: the look-ahead stops at a following '@' line.
      {"short quality text followed by an Illumina header stays character",
       "@id1 1:N:0:ATCACG\nACGT\n+\nIIII\n@id2 1:N:0:ATCACG\nGGCC\n+\n!!II\n",
       {fq("id1", "1:N:0:ATCACG", "ACGT", {40, 40, 40, 40}),
        fq("id2", "1:N:0:ATCACG", "GGCC", {0, 0, 40, 40})},
       ""},
      {"short numeric text followed by a header with a blank",
       "@a\nAC\n+\n3 4\n@b x\nG\n+\nI\n",
       {fq("a", std::nullopt, "AC", {3, 4}), fq("b", "x", "G", {40})},
       ""},
      // F2: a number open at the end of the text counts.
      {"numeric text ending the file without a line feed keeps its last value",
       "@r\nACG\n+\n40 40 100",
       {fq("r", std::nullopt, "ACG", {40, 40, 10})},
       ""},
      {"numeric text ending in a single digit",
       "@a\nA\n+\n1\n@r\nAC\n+\n2 7",
       {fq("a", std::nullopt, "A", {'1' - 33}), fq("r", std::nullopt, "AC", {2, 7})},
       ""},
      // F3: a quality line starting with '@' that fits the count.
      {"quality line starting with '@' is quality when it fits",
       "@r\nACGT\n+\n@III\n@s\nAC\n+\nII\n",
       {fq("r", std::nullopt, "ACGT", {31, 40, 40, 40}), fq("s", std::nullopt, "AC", {40, 40})},
       ""},
      {"a second quality line starting with '@' that exactly completes the count",
       "@r\nACGT\n+\nII\n@I\n@s\nA\n+\n@\n",
       {fq("r", std::nullopt, "ACGT", {40, 40, 31, 40}), fq("s", std::nullopt, "A", {31})},
       ""},
      {"an '@' line that would pass the count ends the quality text",
       "@r\nACGT\n+\nII\n@III\nA\n+\nI\n",
       {fq("III", std::nullopt, "A", {40})},
       warning("r", 4, 2)},
      {"an '@' line after a complete quality text is the next header",
       "@r\nAC\n+\nII\n@I\nG\n+\nI\n",
       {fq("r", std::nullopt, "AC", {40, 40}), fq("I", std::nullopt, "G", {40})},
       ""},
      {"an '@' quality line ending in a carriage return and line feed",
       "@r\nACG\r\n+\n@II\r\n@s\r\nA\r\n+\r\nI\r\n",
       {fq("r", std::nullopt, "ACG", {31, 40, 40}), fq("s", std::nullopt, "A", {40})},
       ""},
      {"zero-length entry with an '@' header behind its '+' line",
       "@e\n+\n@f x\nA\n+\nI\n",
       {fq("e", std::nullopt, "", {}), fq("f", "x", "A", {40})},
       ""},
  };
  return table;
}

TEST(DecodeFastq, ParsesEntriesAsStored) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.title);
    TempFile file(c.text);
    Load l;
    load(file.path(), l);
    expectRecords(l, c.records);
    // Warnings are printed while entries are dropped, and the totals line comes last. It is
    // expected even when no record survives.
    EXPECT_EQ(l.out, c.warnings + totals(c.records, 23));
  }
}

TEST(DecodeFastq, TotalsLineForOneFastaAndOneFastqRecord) {
  TempFile file(">c d\nACGT\n+\n@r\nAC\n+\n5I\n");
  Load l;
  load(file.path(), l, 23);
  // '5' is 53 - 33 = 20 and misses the threshold, 'I' is 40 and passes, so the FASTQ record adds
  // one to the four FASTA bases.
  ASSERT_NE(l.records, nullptr);
  // c NUL d NUL ACGT | r NUL AC 2 quals: 8 + 6 bytes; Qbases 4 + 1.
  EXPECT_EQ(l.out, "Total memory = 14, total bases = 6, Qbases(23) = 5, segments = 2\n");
  EXPECT_EQ(l.n, 2);
  EXPECT_EQ(l.bases, 6);
}

TEST(DecodeFastq, QbasesCountsSignedValuesAtOrAboveTheThreshold) {
  // Values 22 23 24 and a carriage return (-20) inside the line; the fasta
  // record counts whole.
  TempFile file(">c\nNNN\n+\n@r\nACGT\n+\n78\r9\n");
  // The thresholds lie inside the values, below the printable ones, exactly on the carriage
  // return's -20, and above everything.
  for (int threshold : {23, 0, -20, 100}) {
    SCOPED_TRACE(threshold);
    Load l;
    load(file.path(), l, threshold);
    // How many of -20, 22, 23 and 24 reach the threshold. At 23 the third branch gives 24 - 23 + 1
    // = 2; at 0 the three printable characters count but the carriage return does not; at -20 it
    // does too, giving 4; at 100 none are left.
    const int fastq = threshold <= -20 ? 4 : threshold <= 22 ? 3 : threshold <= 24 ? 24 - threshold + 1 : 0;
    char line[200];
    // The memory terms are "r" with its NUL, 4 bases plus 4 qualities, "c" with its NUL, and 3
    // bases: 15 bytes. The 3 added to fastq are the FASTA bases.
    std::snprintf(line, sizeof line,
                  "Total memory = %d, total bases = 7, Qbases(%d) = %d, segments = 2\n", 2 + 8 + 2 + 3,
                  threshold, fastq + 3);
    EXPECT_EQ(l.out, line);
  }
}

TEST(DecodeFastq, WarningCutsAndPadsTheNameToTwentyColumns) {
  // The second name has 25 letters, and its quality text is a single empty line, which counts as 0
  // quals against 1 base.
  TempFile file("@abc\nACGT\n+\nI\n@abcdefghijklmnopqrstuvwxy\nA\n+\n\n");
  Load l;
  load(file.path(), l);
  // The lines are spelled out and not built with warning(), so an error in that helper's format
  // cannot hide one in the loader.
  EXPECT_EQ(l.out,
            "Warning: abc                  (3) has 4 bases and 1 quals, skipping entry\n"
            "Warning: abcdefghijklmnopqrst (25) has 1 bases and 0 quals, skipping entry\n"
            "Total memory = 0, total bases = 0, Qbases(23) = 0, segments = 0\n");
  // A file whose entries were all dropped is still a successful load: the pointer is not null and
  // the outputs are set to 0. A null pointer is kept for failures.
  EXPECT_NE(l.records, nullptr);
  EXPECT_EQ(l.n, 0);
  EXPECT_EQ(l.bases, 0);
}

// Failures print one line, return null and leave the outputs alone.
TEST(DecodeFastq, FailuresPrintOneLineAndReturnNull) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fast_dir_" + std::to_string(::getpid()));
  // The directory serves twice: its own path must be reported as not found, as must a name inside
  // it that was never created.
  std::filesystem::create_directory(dir);
  TempFile empty("");
  // Markers count only at the start of a line. Here '>' and '@' occur in the middle of lines, so
  // the file has data but no entry, which gives a different message from an empty file.
  TempFile noEntry("ACGT\n+\nIIII\n a>b\nx@y\n");
  const std::string missing = dir.string() + "/missing.fa";
  struct Failure {
    std::string path;
    std::string out;
  };
  const std::vector<Failure> failures = {
      {missing, "error decodeFastq: " + missing + " not found\n"},
      {dir.string(), "error decodeFastq: " + dir.string() + " not found\n"},
      {empty.path(), "error decodeFastq: no data in " + std::string(empty.path()) + "\n"},
      {noEntry.path(), "error decodeFastq: no segments found\n"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.path);
    Load l;
    load(f.path.c_str(), l);
    EXPECT_EQ(l.records, nullptr);
    EXPECT_EQ(l.out, f.out);
    // Callers may rely on their variables being unchanged after a null return, so the starting
    // value of Load must still be there.
    EXPECT_EQ(l.n, -7);
    EXPECT_EQ(l.bases, -7);
  }
  // This call removes a directory only when it is empty, which holds because nothing was ever
  // created in it.
  std::filesystem::remove(dir);
}

TEST(DecodeFastq, UnseekableInputHasNoSegments) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Five bytes fit in the pipe's buffer, so the write returns although nobody is reading yet. The
  // write end is closed next; otherwise a reader would wait for more data instead of seeing the
  // end.
  ASSERT_EQ(::write(fds[1], ">c\nA\n", 5), 5);
  ::close(fds[1]);
  // On Linux this path names the open read end, so the loader can open a pipe through its ordinary
  // path argument. The data holds a valid FASTA entry, yet the expected result is that no segments
  // are found.
  const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
  Load l;
  load(path.c_str(), l);
  ::close(fds[0]);
  EXPECT_EQ(l.records, nullptr);
  EXPECT_EQ(l.out, "error decodeFastq: no segments found\n");
}

// Entries longer than the 32-bit length, or more of them than the 32-bit
// count, are refused; the limit stands in for INT32_MAX.
TEST(DecodeFastq, TooLargeEntriesAndCountsAreRefused) {
  struct Limit {
    const char* title;
    std::string text;
    int64_t limit;
    bool refused;
  };
  // With a limit of 6, ACGT and AC just fit and ACGT and ACG make 7 and are refused. The length
  // rule also holds for an entry that a count mismatch would drop, and for qualities: 7 of them
  // are refused behind only 3 bases. With a limit of 3, only accepted records count: a is dropped
  // for having 1 value for 2 bases, so b, c and d fit and e is one too many.
  const std::vector<Limit> limits = {
      {"bases at the limit", ">c\nACGT\nAC\n", 6, false},
      {"bases past the limit", ">c\nACGT\nACG\n", 6, true},
      {"a dropped entry past the limit", "@r\nACGTACG\n+\nII\n>c\nA\n", 6, true},
      {"quality values past the limit", "@r\nACG\n+\nIIIIIII\n", 6, true},
      {"records at the limit", ">a\nA\n>b\nC\n>c\nG\n", 3, false},
      {"records past the limit", ">a\nA\n>b\nC\n>c\nG\n>d\nT\n", 3, true},
      {"an '@' quality line is no record", "@r\nAC\n+\n@I\n@b\nC\n+\nI\n@c\nG\n+\nI\n", 3, false},
      {"a dropped entry is no record", "@a\nAC\n+\n1 \n@b\nC\n+\nI\n@c\nG\n+\nI\n@d\nT\n+\nI\n", 3, false},
      {"records past the limit behind a dropped entry",
       "@a\nAC\n+\n1 \n@b\nC\n+\nI\n@c\nG\n+\nI\n@d\nT\n+\nI\n@e\nA\n+\nI\n", 3, true},
  };
  for (const Limit& c : limits) {
    SCOPED_TRACE(c.title);
    TempFile file(c.text);
    Load l;
    load(file.path(), l, 23, c.limit);
    // Warnings of dropped entries may come first.
    const std::string lastLine = l.out.substr(l.out.rfind('\n', l.out.size() - 2) + 1);
    if (c.refused) {
      EXPECT_EQ(l.records, nullptr);
      EXPECT_EQ(lastLine, "error decodeFastq: " + std::string(file.path()) + " is too large\n");
      EXPECT_EQ(l.n, -7);
      EXPECT_EQ(l.bases, -7);
    } else {
      EXPECT_NE(l.records, nullptr);
      // An rfind limited to position 0 asks whether the line starts with this text.
      EXPECT_EQ(lastLine.rfind("Total memory = ", 0), 0u) << l.out;
    }
  }
}

TEST(DecodeFastq, ShortIlluminaReadsFixture) {
  Load l;
  load(FIXTURE_DIR "/fast/short_reads.fq", l);
  ASSERT_NE(l.records, nullptr);
  // Asserted before the indexing below, which reaches records[2]; the captured output is added so
  // that a failure shows which entries were dropped.
  ASSERT_EQ(l.n, 4) << l.out;
  EXPECT_STREQ(l.records[0].name, "SRR001.1");
  EXPECT_STREQ(l.records[0].name2, "1:N:0:ATCACG");
  EXPECT_EQ(l.records[2].length, 6);
  EXPECT_EQ(l.records[2].qual[0], 31);  // its quality line starts with '@'
  // Had the '@' quality line been taken for a header, the read before it would have lacked
  // qualities and been reported here.
  EXPECT_EQ(l.out.find("Warning"), std::string::npos) << l.out;
}

TEST(FastaUC, UpperCasesBasesOnly) {
  // Braces are in the bases because '{' directly follows 'z' in ASCII, so a range check that is
  // off by one would change it. Of the two carriage returns only the one before the line feed
  // belongs to the line end; the other is the eleventh base.
  TempFile file(">skip\nac\n>low case\nacgtn{xyz}\r\r\n+\n@q name\nacgu\n+\nabcd\n");
  Load l;
  load(file.path(), l);
  ASSERT_EQ(l.n, 3);
  // Starts at the second record with a count of 2, so the first must keep its lower case.
  seq::fastaUC(l.records + 1, 2);
  EXPECT_EQ(std::string(l.records[0].data, 2), "ac");  // not among the n given
  EXPECT_EQ(std::string(l.records[1].data, 11), "ACGTN{XYZ}\r");
  EXPECT_EQ(std::string(l.records[2].data, 4), "ACGU");
  EXPECT_STREQ(l.records[1].name, "low");
  EXPECT_STREQ(l.records[1].name2, "case");
  EXPECT_STREQ(l.records[2].name, "q");
  EXPECT_STREQ(l.records[2].name2, "name");
  EXPECT_EQ(std::vector<int>(l.records[2].qual, l.records[2].qual + 4), phred("abcd"));
}

TEST(FastaUC, LeavesBytesOutsideAsciiLettersAlone) {
  std::string bases;
  for (int b = 0; b < 256; ++b) {
    // A line feed would end the sequence line. The other 255 values can stand in it: the markers
    // are not at the start of a line, and the carriage return is followed by byte 14, not by a
    // line feed.
    if (b != '\n') bases.push_back(static_cast<char>(b));
  }
  std::string text = ">all\n" + bases + "\n";
  TempFile file(text);
  Load l;
  load(file.path(), l);
  ASSERT_EQ(l.n, 1);
  seq::fastaUC(l.records, 1);
  for (int32_t i = 0; i < l.records[0].length; ++i) {
    const unsigned char in = static_cast<unsigned char>(bases[static_cast<size_t>(i)]);
    // Only a to z may change; 'a' (97) becomes 'A' (65). Bytes of 128 and more must come back
    // unchanged, so both sides are compared as unsigned.
    const unsigned char want = (in >= 'a' && in <= 'z') ? in - 32 : in;
    EXPECT_EQ(static_cast<unsigned char>(l.records[0].data[i]), want) << "byte " << int(in);
  }
}

// Writes well-formed files, loads them and compares every field.
class RoundTrip : public testing::Test {
 protected:
  // The fixed seed makes a failure repeatable. The fixture is built anew for each test, so a
  // test's data does not depend on which tests ran before it.
  std::mt19937 rng{20240611};
  std::string randomText(const char* alphabet, size_t len) {
    const size_t n = std::strlen(alphabet);
    std::string s;
    for (size_t i = 0; i < len; ++i) s.push_back(alphabet[rng() % n]);
    return s;
  }
  // Both ends are included, and lo must not exceed hi: the subtraction is unsigned, and hi one
  // below lo would make the divisor zero.
  size_t pick(size_t lo, size_t hi) { return lo + rng() % (hi - lo + 1); }
};

TEST_F(RoundTrip, FastaWithWrappedLines) {
  std::vector<Rec> want;
  std::string text;
  for (int k = 0; k < 60; ++k) {
    Rec r = fa("scaffold_" + std::to_string(k), std::nullopt, randomText("ACGTNacgtn", pick(0, 400)));
    // The description has a blank of its own. Only the first blank of a header splits it, so
    // "len=120 cov=3.5" must come back whole as name2.
    if (k % 3 != 0) r.name2 = "len=" + std::to_string(r.bases.size()) + " cov=3.5";
    text += ">" + r.name + (r.name2 ? " " + *r.name2 : "") + "\n";
    const size_t width = (k % 2 == 0) ? 60 : 80;
    // substr clips the last piece, so 130 bases at width 60 give lines of 60, 60 and 10. A record
    // without bases writes no sequence line, and its header is followed directly by the next one.
    for (size_t at = 0; at < r.bases.size(); at += width) text += r.bases.substr(at, width) + "\n";
    want.push_back(std::move(r));
  }
  TempFile file(text);
  Load l;
  load(file.path(), l);
  expectRecords(l, want);
  EXPECT_EQ(l.out, totals(want, 23));
}

TEST_F(RoundTrip, FastqWithCharacterAndNumericQualities) {
  std::vector<Rec> want;
  std::string text;
  for (int k = 0; k < 300; ++k) {
    // A lone number without a blank reads as characters; numeric entries get two or more.
    const size_t len = k % 5 == 4 ? pick(2, 160) : pick(0, 160);
    Rec r = fq("read" + std::to_string(k), std::nullopt, randomText("ACGTN", len), {});
    if (k % 2 == 0) r.name2 = std::to_string(k % 3 + 1) + ":N:0:ACGTAC";
    std::string qualText;
    if (k % 5 == 4) {
      // Numeric, wrapped every 25 values.
      for (size_t i = 0; i < len; ++i) {
        // Values run from 0 to 93, the same range as the printable characters. They have at most
        // two digits, so the loader's cut to two significant digits never changes them.
        const int q = static_cast<int>(rng() % 94);
        r.quals.push_back(q);
        // The first value is followed by a blank after at most two digits, well inside the 20
        // bytes that decide the encoding. That holds because numeric entries have at least two
        // values.
        qualText += std::to_string(q) + ((i + 1) % 25 == 0 || i + 1 == len ? "\n" : " ");
      }
    } else {
      // Phred+33 over the whole printable range: lines may start with '@'.
      std::string chars;
      // Gives bytes 33 to 126. The blank (32) is left out on purpose, since one among the first 20
      // bytes would turn the text numeric.
      for (size_t i = 0; i < len; ++i) chars.push_back(static_cast<char>(33 + rng() % 94));
      // Makes sure that '@' at the start of a quality line occurs regularly and not just by
      // chance. The line is as long as the read, so it fits the count and must be taken as
      // quality.
      if (k % 7 == 0 && len > 0) chars[0] = '@';
      r.quals = phred(chars);
      qualText = chars + "\n";
    }
    text += "@" + r.name + (r.name2 ? " " + *r.name2 : "") + "\n" + r.bases + "\n+\n" + qualText;
    want.push_back(std::move(r));
  }
  TempFile file(text);
  Load l;
  load(file.path(), l, 30);
  expectRecords(l, want);
  EXPECT_EQ(l.out, totals(want, 30));
}

// Files of 64 MiB and more take the mapped block; it must load and release
// the same way.
TEST_F(RoundTrip, LargeFileTakesTheMappedBlock) {
  std::string body;
  // One body is 1000 lines of 60 bases: 60000 bases in 61000 bytes, which is where the factor in
  // the base count below comes from.
  for (int i = 0; i < 1000; ++i) body += std::string(60, 'a') + "\n";
  std::string text;
  text.reserve((65u << 20) + body.size());
  int entries = 0;
  // Stops at 65 MiB, just over the 64 MiB from which the mapped block is used. If that limit is
  // raised, this size has to grow with it or the test covers the ordinary block again.
  while (text.size() < (65u << 20)) {
    text += ">s" + std::to_string(entries++) + "\n";
    text += body;
  }
  TempFile file(text);
  Load l;
  load(file.path(), l);
  ASSERT_NE(l.records, nullptr);
  ASSERT_EQ(l.n, entries);
  EXPECT_EQ(l.bases, int64_t{entries} * 60000);
  seq::fastaUC(l.records, l.n);
  // Reads the last record because it lies at the far end of the block; the upper case shows that
  // the block can be written there too.
  EXPECT_EQ(std::string(l.records[l.n - 1].data, 60), std::string(60, 'A'));
  EXPECT_EQ(std::string(l.records[l.n - 1].name), "s" + std::to_string(entries - 1));
}

}  // namespace

namespace {

// More than a million entry lines make a record array of 64 MiB and more,
// which is mapped like a large block.
TEST(DecodeFastq, ManyEntriesTakeTheMappedRecordArray) {
  const int entries = 1'100'000;
  std::string text;
  text.reserve(entries * 4);
  // Alternates an entry with one base and an entry with none, both with empty names. The file
  // stays near 3 MB, so it is the record array and not the text block that becomes large.
  for (int k = 0; k < entries; ++k) text += (k % 2 == 0) ? ">\nA\n" : ">\n";
  TempFile file(text);
  Load l;
  load(file.path(), l);
  ASSERT_NE(l.records, nullptr);
  ASSERT_EQ(l.n, entries);
  EXPECT_EQ(l.bases, entries / 2);
  EXPECT_EQ(l.records[entries - 2].length, 1);
  EXPECT_EQ(l.records[entries - 1].length, 0);
  // The next to last record has an even index and so one base; the last name, a lone NUL, must lie
  // directly behind that base. The packing thus holds to the end of the array.
  EXPECT_EQ(l.records[entries - 1].name, l.records[entries - 2].data + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// The record-at-a-time reader gives the same records, warnings, totals and
// refusals as the whole-file load, whatever the size of its read requests.

#include "seq/fastx_reader.h"

namespace {

// A copy of one record that stays valid after the loader's memory is released, which lets results
// of two loads be compared. The defaulted operator compares all five fields, with name2 told apart
// as absent or empty.
struct Got {
  std::string name;
  std::optional<std::string> name2;
  std::string bases;
  int32_t fastaFlag;
  std::vector<int> quals;
  bool operator==(const Got&) const = default;
};

Got got(const seq::SeqRecord& r) {
  // The names end in a NUL and are copied as C strings; the bases do not, so their length is
  // passed.
  Got g{r.name, std::nullopt, std::string(r.data, static_cast<size_t>(r.length)), r.fastaFlag, {}};
  if (r.name2 != nullptr) g.name2 = r.name2;
  if (r.qual != nullptr) g.quals.assign(r.qual, r.qual + r.length);
  return g;
}

struct Outcome {
  bool loaded = false;
  std::vector<Got> records;
  std::string out;
};

Outcome whole(const char* path, int64_t limit = INT32_MAX) {
  Outcome o;
  Load l;
  load(path, l, 23, limit);
  o.loaded = l.records != nullptr;
  // The copies have to be made here, because l releases the records when this function returns.
  for (int32_t k = 0; o.loaded && k < l.n; ++k) o.records.push_back(got(l.records[k]));
  o.out = l.out;
  return o;
}

Outcome streamed(const char* path, size_t chunk, int64_t limit = INT32_MAX) {
  Outcome o;
  testing::internal::CaptureStdout();
  {
    // The inner block ends the reader's life while stdout is still captured, so anything printed
    // up to its end is part of the compared text.
    seq::FastRecordReader reader(23, limit, chunk);
    if (reader.open(path)) {
      seq::SeqRecord r;
      while (reader.next(r)) o.records.push_back(got(r));
      // next() returns false both at the end of the file and on a refusal; only failed() tells the
      // two apart.
      o.loaded = !reader.failed();
      // The reader prints its totals on request, whereas the whole-file load prints them itself.
      // After a refusal they must be left out, or the outputs would differ.
      if (o.loaded) reader.printTotals();
    }
  }
  std::fflush(stdout);
  o.out = testing::internal::GetCapturedStdout();
  // The reader may have handed out good records before it met the one that is refused. The
  // whole-file load returns none in that case, so they are dropped for the comparison.
  if (!o.loaded) o.records.clear();
  return o;
}

void expectSameAsWholeLoad(const char* path, int64_t limit = INT32_MAX) {
  const Outcome w = whole(path, limit);
  // A size of 1 puts a read boundary between any two bytes, for instance between CR and LF or
  // between a line feed and the marker behind it. 19 ends one byte short of the 20-byte window for
  // the encoding, and the last entry is the reader's own size.
  for (const size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{19}, size_t{64}, size_t{4096},
                             seq::FastRecordReader::kReadChunk}) {
    SCOPED_TRACE("read requests of " + std::to_string(chunk));
    const Outcome s = streamed(path, chunk, limit);
    EXPECT_EQ(s.loaded, w.loaded);
    EXPECT_EQ(s.out, w.out);
    // Compared as a truth value, so that a mismatch does not print whole lists of records.
    EXPECT_TRUE(s.records == w.records);
  }
}

TEST(FastRecordReader, MatchesTheWholeFileLoadOnEveryCase) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.title);
    TempFile file(c.text);
    expectSameAsWholeLoad(file.path());
  }
  expectSameAsWholeLoad(FIXTURE_DIR "/fast/short_reads.fq");
  expectSameAsWholeLoad(FIXTURE_DIR "/scafsplit/worked.fa");
  expectSameAsWholeLoad(FIXTURE_DIR "/scafsplit/worked.fq");
}

TEST(FastRecordReader, MatchesTheWholeFileLoadOnRefusals) {
  TempFile empty("");
  TempFile noEntry("ACGT\n+\nIIII\n a>b\nx@y\n");
  expectSameAsWholeLoad(empty.path());
  expectSameAsWholeLoad(noEntry.path());
  expectSameAsWholeLoad("/nonexistent/dir/x.fa");
  expectSameAsWholeLoad(std::filesystem::temp_directory_path().c_str());
  // With a limit of 6 the four one-base records pass and with 3 they are one too many. The last
  // text has 6 bases, so it loads under the first limit and is refused under the second; the other
  // three exceed both.
  for (const char* text : {">c\nACGT\nACG\n", "@r\nACG\n+\nIIIIIII\n", ">a\nA\n>b\nC\n>c\nG\n>d\nT\n",
                           "@r\nACGTACG\n+\nII\n>c\nA\n", ">c\nACGT\nAC\n"}) {
    SCOPED_TRACE(text);
    TempFile file(text);
    expectSameAsWholeLoad(file.path(), 6);
    expectSameAsWholeLoad(file.path(), 3);
  }
}

// Text outside the entries (before the first one, between FASTQ entries)
// is dropped as it is read, a line at a time or less: the records and
// messages stay those of the whole-file load.
TEST(FastRecordReader, TextOutsideEntriesIsDroppedAsTheWholeLoadSkipsIt) {
  const std::string texts[] = {
      std::string(100000, 'x') + "\n>s\nACGT\n",
      std::string(5000, '\0') + ">s\nACGT\n",  // the marker is not at a line start
      "\n\n x\n+\n>s\nACNNNNNGT\n>t\nA\n",
      "@r\nAC\n+\nII\njunk line\n" + std::string(3000, 'j') + "\n@q\nA\n+\nI\n",
      std::string(70000, 'z'),
      "no entry\nat all\n",
  };
  for (const std::string& text : texts) {
    // Some texts are 100000 bytes long, so the trace shows only their start.
    SCOPED_TRACE(text.substr(0, 40));
    TempFile file(text);
    expectSameAsWholeLoad(file.path());
  }
}

// Random files mixing every kind of entry the rules tell apart.
TEST(FastRecordReader, MatchesTheWholeFileLoadOnRandomFiles) {
  std::mt19937 rng(8642u);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto text_of = [&](const char* alphabet, int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += alphabet[pick(0, static_cast<int>(std::strlen(alphabet)) - 1)];
    return t;
  };
  for (int round = 0; round < 150; ++round) {
    std::string text = pick(0, 4) == 0 ? "junk before\n" : "";
    const int entries = pick(1, 12);
    for (int k = 0; k < entries; ++k) {
      const int n = pick(0, 50);
      const std::string bases = text_of("ACGTNacgtn", n);
      const std::string header = (pick(0, 2) == 0 ? "s" : "ab") + std::to_string(k) + (pick(0, 1) ? " d x" : "");
      switch (pick(0, 5)) {
        case 0:  // FASTA in lines of 7
          text += ">" + header + "\n";
          for (int at = 0; at < n; at += 7) text += bases.substr(static_cast<size_t>(at), 7) + "\n";
          break;
        case 1:  // FASTQ, characters (some lines begin with '@')
          text += "@" + header + "\n" + bases + "\n+\n" + text_of("!#5@I~", n) + "\n";
          break;
        case 2: {  // FASTQ, numbers over several lines
          std::string q;
          // Values go up to 120, so some have three digits and are cut to two: 120 loads as 12.
          // The blank or line feed behind the last value is not a number and adds nothing to the
          // count.
          for (int i = 0; i < n; ++i) q += std::to_string(pick(0, 120)) + (i % 9 == 8 ? "\n" : " ");
          text += "@" + header + "\n" + bases + "\n+\n" + q + "\n";
          break;
        }
        case 3:  // FASTQ whose quality count is off: dropped with a warning
          text += "@" + header + "\n" + bases + "\n+\n" + text_of("I", n + pick(1, 3)) + "\n";
          break;
        case 4:  // FASTA followed by a '+' section
          text += ">" + header + "\n" + bases + "\n+\nignored\n";
          break;
        default:  // carriage returns
          text += "@" + header + "\r\n" + bases + "\r\n+\r\n" + text_of("IJ", n) + "\r\n";
          break;
      }
    }
    // In a CR LF file this leaves a lone carriage return at the end. Without its line feed it is a
    // byte of the line, so a last quality line gets one value too many and both loaders must drop
    // that entry alike.
    if (pick(0, 3) == 0 && !text.empty()) text.pop_back();  // no final line feed
    SCOPED_TRACE(text);
    TempFile file(text);
    expectSameAsWholeLoad(file.path());
    // Stops at the first round that fails, so the report shows one file and not a repeat for each
    // of the later ones.
    if (HasFailure()) return;
  }
}

// Every rule that looks at the bytes of a line (the 20-byte window that tells
// numeric qualities, lengths, counts) sees the line without the CR before its
// line feed: a file with CR LF line ends loads as the same file with LF.
TEST(FastRecordReader, CrLfLoadsAsLf) {
  // The window counts line feeds but not the CR before them. Six lines "40" take 18 bytes, so in
  // "4 0" the blank is byte 20 and makes the text numeric; in "40 0" it is byte 21 and does not.
  // Were the CRs counted, the first blank would move to byte 26 and the CR LF file would load
  // differently.
  const std::string texts[] = {
      "@s\nACGTACGT\n+\n40\n40\n40\n40\n40\n40\n4 0\n",     // a blank in the window's last byte
      "@s\nACGTACGT\n+\n40\n40\n40\n40\n40\n40\n40 0\n",    // the first blank just past it
      "@s\nACGTAC\n+\n5\n6\n7\n8\n9\n1 2 3 4 5 6\n@t\nA\n+\n!\n",
      "@s\nACG\n+\n!!\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n!\n",
      "@s\nAC\n+\n@!\n@r\nA\n+\n1\n",  // a quality line that begins with "@"
      "@s\nACGT\n+\n10\n@t x\nAC\n+\n1 2\n>f\nACGT\nNNNAC\n",
      "@s\nACGT\n+\n1 2 3 4",  // no final line end
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string crlf;
    // The texts hold no carriage returns themselves, so the two files differ in nothing but their
    // line ends.
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    TempFile lfFile(text);
    TempFile crlfFile(crlf);
    const Outcome lf = whole(lfFile.path());
    const Outcome viaCrLf = whole(crlfFile.path());
    EXPECT_EQ(viaCrLf.loaded, lf.loaded);
    // The outputs can be compared although the paths differ, because the warnings and the totals
    // line do not name the file.
    EXPECT_EQ(viaCrLf.out, lf.out);
    EXPECT_TRUE(viaCrLf.records == lf.records);
    for (const size_t chunk : {size_t{1}, size_t{2}, size_t{5}, size_t{23}, seq::FastRecordReader::kReadChunk}) {
      SCOPED_TRACE("read requests of " + std::to_string(chunk));
      // The CR LF file read in pieces is held against the whole load of the LF file, so both
      // properties are tested together. With requests of one byte, CR and LF arrive in separate
      // reads.
      const Outcome s = streamed(crlfFile.path(), chunk);
      EXPECT_EQ(s.out, lf.out);
      EXPECT_TRUE(s.records == lf.records);
    }
  }
}

}  // namespace

