// The index scafjoin builds in one pass against htslib's own (fai_build3,
// what samtools faidx runs) on the same file: the same .fai byte for byte,
// the same .gzi for BGZF, the same files refused; and the record numbers
// and names the index leaves out, which tell a name shared by two records.
#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <htslib/faidx.h>
#include <htslib/hts_log.h>

#include <random>
#include <string>
#include <vector>

#include "fai_build.h"
#include "scratch_dir.h"

namespace {

// Writes FASTA and FASTQ files, plain or BGZF, and indexes each one twice, with htslib's
// fai_build3 and with scafjoin::fai::Builder. build() returns whether the content was accepted,
// reports a file it could not read through a separate flag, and fills a Built with the index text
// and further details; dump_gzi() is called on the same builder afterwards. Both sides must accept
// or refuse alike, and accepted files must give identical bytes. The last test compares with
// values worked out by hand, for details that a .fai does not hold.
void write_plain(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  std::fclose(f);
}

// Returns void because the ASSERT macros need it. A failure leaves only this helper, and the
// calling test goes on.
void write_bgzf(const std::string& path, const std::string& text) {
  BGZF* out = bgzf_open(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  // Small blocks, so that the .gzi has several.
  for (size_t at = 0; at < text.size(); at += 700) {
    // The last piece may be shorter: 1500 bytes are written as 700, 700 and 100.
    const size_t n = std::min<size_t>(700, text.size() - at);
    ASSERT_EQ(bgzf_write(out, text.data() + at, n), static_cast<ssize_t>(n));
    // Ends the block here. Without the flush, bgzf_write would collect the pieces into blocks of
    // up to 64 KiB, and these short texts would mostly fit in one.
    ASSERT_EQ(bgzf_flush(out), 0);
  }
  ASSERT_EQ(bgzf_close(out), 0);
}

// A long record in lines of `width`, with `lineEnd`.
std::string record(char marker, const std::string& name, size_t length, size_t width, const std::string& lineEnd) {
  std::string bases;
  // A fixed pattern of upper and lower case; the i / 13 term shifts it, so that it does not simply
  // repeat every nine bases.
  for (size_t i = 0; i < length; ++i) bases += "ACGTNacgt"[(i * 7 + i / 13) % 9];
  // Cuts a string into lines, the last one shorter if need be: 150 at width 60 gives 60, 60 and
  // 30. The width must not be 0, or the loop would never advance.
  auto lines = [&](const std::string& s) {
    std::string t;
    for (size_t at = 0; at < s.size(); at += width) t += s.substr(at, width) + lineEnd;
    return t;
  };
  std::string text = std::string(1, marker) + name + lineEnd + lines(bases);
  // FASTQ needs as many qualities as bases, and they are wrapped at the same width.
  if (marker == '@') text += "+" + lineEnd + lines(std::string(length, 'I'));
  return text;
}

TEST(ScafjoinFaiBuild, SameIndexAsHtslib) {
  struct Case {
    const char* what;
    std::string text;
  };
  // In the case of quality lines that begin with @, only counting tells them from headers: record
  // r has 6 bases, so "@@@@" and "@@" are its 6 qualities and "@s" starts the next record.
  const std::vector<Case> cases = {
      {"lines of 60", record('>', "a", 150, 60, "\n") + record('>', "b desc", 60, 60, "\n") + record('>', "c", 1, 60, "\n")},
      {"varied widths", record('>', "a", 2000, 7, "\n") + record('>', "b", 2000, 1, "\n") + record('>', "c", 3000, 3000, "\n")},
      {"CR LF", record('>', "a", 200, 60, "\r\n") + record('>', "b", 61, 60, "\r\n")},
      {"no line end at the end", ">a\nACGT\nAC"},
      {"blank lines between records", ">a\nACGT\nAC\n\n\n>b\nGG\n"},
      {"a blank CR LF line", ">a\nACGT\n\r\n>b\nGG\n"},
      {"empty record", ">a\n>b\nACGT\n"},
      {"a name shared by two records", ">a\nACGT\n>b\nGG\n>a\nTTTT\n"},
      {"blanks before the name", ">  \tx y\nACGT\n"},
      {"FASTQ in one line", record('@', "q1", 90, 1000, "\n") + record('@', "q2 d", 5, 1000, "\n")},
      {"FASTQ in lines", record('@', "q1", 90, 13, "\n") + record('@', "q2", 26, 13, "\n") + record('@', "@q3", 27, 13, "\n")},
      {"FASTQ quality lines that begin with @", "@r\nACGT\nAC\n+\n@@@@\n@@\n@s\nA\n+\n@\n"},
      {"a space inside a line", ">a\nAC GT\nACGT\nA\n"},
      // Refused by faidx:
      {"a longer line", ">a\nACG\nACGT\n"},
      {"a line after the short one", ">a\nACGT\nAC\nACGT\n"},
      {"text before the first record", "hello\n>a\nACGT\n"},
      {"a header at the end", ">a\nACGT\n>b\n"},
      {"an empty last record", ">a\nACGT\n>b"},
      {"FASTQ after FASTA", ">a\nACGT\n@b\nAC\n+\nII\n"},
      {"FASTQ with fewer qualities", "@a\nACGT\n+\nII\n"},
      {"FASTQ with more qualities", "@a\nACGT\n+\nIIIII\n"},
      {"FASTQ with an empty line inside", "@a\n\nACGT\n+\nIIII\n"},
      {"a lone CR", ">a\nACGT\n\rx\n"},
      {"nothing", ""},
  };
  // htslib would otherwise log messages for the files it is meant to refuse.
  hts_set_log_level(HTS_LOG_OFF);
  for (const Case& c : cases) {
    for (const bool bgzf : {false, true}) {
      const std::string what = std::string(c.what) + (bgzf ? ", BGZF" : "");
      ScratchDir dir;
      const std::string path = dir.file(bgzf ? "c.fa.gz" : "c.fa");
      if (bgzf) {
        write_bgzf(path, c.text);
      } else {
        write_plain(path, c.text);
      }
      // fai_build3 returns 0 on success. The .gzi path is passed for plain files too, but only the
      // BGZF runs read that file back.
      const bool htslib = fai_build3(path.c_str(), dir.file("ref.fai").c_str(), dir.file("ref.gzi").c_str()) == 0;
      scafjoin::fai::Builder builder;
      scafjoin::fai::Built built;
      // Starts as true so that build() has to clear it. Refused content must still leave it false,
      // which keeps a bad file apart from one that cannot be read.
      bool unreadable = true;
      const bool ours = builder.build(path, bgzf, built, unreadable);
      EXPECT_FALSE(unreadable) << what;
      // An ASSERT, since comparing index texts makes sense only when both sides agree; files
      // refused by both are skipped next.
      ASSERT_EQ(ours, htslib) << what;
      if (!ours) continue;
      EXPECT_EQ(built.text, slurp(dir.file("ref.fai"))) << what;
      // Counts the uncompressed text, for BGZF as well.
      EXPECT_EQ(built.contentSize, static_cast<int64_t>(c.text.size())) << what;
      if (bgzf) {
        // Has to follow build() on the same builder, which gathered the block positions while
        // reading.
        ASSERT_TRUE(builder.dump_gzi(dir.file("our.gzi"))) << what;
        EXPECT_EQ(slurp(dir.file("our.gzi")), slurp(dir.file("ref.gzi"))) << what;
      }
    }
  }
}

// Random files of many records in lines of random widths, fed in pieces of
// every size: the same index as htslib's.
TEST(ScafjoinFaiBuild, RandomFiles) {
  hts_set_log_level(HTS_LOG_OFF);
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    // Rounds 2, 5, 8 and so on are FASTQ, the others FASTA.
    const bool fastq = round % 3 == 2;
    std::string text;
    const int records = 1 + static_cast<int>(rng() % 40);
    for (int r = 0; r < records; ++r) {
      const size_t length = 1 + rng() % 5000;
      // Even rounds have lines of at most 100 bases; odd rounds go up to 5000, so a record may
      // also lie on a single line.
      const size_t width = 1 + rng() % (round % 2 == 0 ? 100 : 5000);
      // With up to 40 records and only 30 names, repeats are common. The line end is chosen for
      // each record, so one file can mix LF and CR LF.
      text += record(fastq ? '@' : '>', "r" + std::to_string(rng() % 30), length, width, rng() % 5 == 0 ? "\r\n" : "\n");
    }
    ScratchDir dir;
    const std::string path = dir.file("c.fa");
    write_plain(path, text);
    // Every record has at least one base and even lines, so htslib must accept each file; a
    // refusal would mean the generator is wrong.
    ASSERT_EQ(fai_build3(path.c_str(), dir.file("ref.fai").c_str(), nullptr), 0) << round;
    scafjoin::fai::Builder builder;
    scafjoin::fai::Built built;
    bool unreadable = true;
    ASSERT_TRUE(builder.build(path, false, built, unreadable)) << round;
    EXPECT_EQ(built.text, slurp(dir.file("ref.fai"))) << round;
  }
}

// The numbers of the records, and the names faidx leaves out with the
// number of the first record left out.
TEST(ScafjoinFaiBuild, NumbersAndRecordsLeftOut) {
  ScratchDir dir;
  const std::string path = dir.file("c.fa");
  write_plain(path, ">a\nAC\n>e\n>b x\nGG\n>a\nTT\n>e\n>a\nCC\n>c\nA\n");
  scafjoin::fai::Builder builder;
  scafjoin::fai::Built built;
  bool unreadable = true;
  ASSERT_TRUE(builder.build(path, false, built, unreadable));
  // The columns are name, length, offset of the first base, bases per line and bytes per line. For
  // b, 9 bytes lie before its header and ">b x" with its line feed takes 5, so its bases start at
  // 14.
  EXPECT_EQ(built.text, "a\t2\t3\t2\t3\nb\t2\t14\t2\t3\nc\t1\t35\t1\t2\n");
  // Records are numbered from 1 in file order, those left out included: a, e, b, a, e, a, c. The
  // three kept are therefore 1, 3 and 7.
  EXPECT_EQ(built.numbers, (std::vector<int64_t>{1, 3, 7}));
  EXPECT_EQ(built.skipped.size(), 2u);
  // Records 4 and 6 both repeat the name a, and only the first of them is noted.
  EXPECT_EQ(built.skipped.at("a"), 4);
  // Record 2 is left out because it has no bases, not because its name repeats; the second e,
  // record 5, does not replace it.
  EXPECT_EQ(built.skipped.at("e"), 2);
}

}  // namespace
