// AGP files both ways: reading (versions, objects), the rewrite with new
// coordinates, the lines of sequences cut at their gaps, the AGP 2.1 files
// of scafsplit read back and checked, and the round trip through both tools'
// code (split, read the AGP back, join, compare).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "scafjoin.h"
#include "scratch_dir.h"
#include "seq/agp.h"
#include "seq/fastx_writer.h"
#include "split_capture.h"

namespace {

seq::AgpFile parse(const std::string& text) {
  seq::AgpFile file;
  std::string fault;
  EXPECT_TRUE(seq::parse_agp_text(text, "a.agp", file, fault)) << fault;
  return file;
}

TEST(AgpReader, VersionFromHeaderOrFirstGapLine) {
  struct Case {
    std::string text;
    seq::AgpVersion version;
  };
  const std::string w = "s\t1\t4\t1\tW\tc\t1\t4\t+\n";
  const Case cases[] = {
      {"##agp-version\t2.1\n" + w, seq::AgpVersion::v2_1},
      {"##agp-version  2.0\n" + w, seq::AgpVersion::v2_0},
      {"##agp-version 1.1\n" + w, seq::AgpVersion::v1_1},
      {w + "s\t5\t7\t2\tN\t3\tfragment\tyes\n", seq::AgpVersion::v1_1},
      {w + "s\t5\t7\t2\tN\t3\tfragment\tyes\t\n", seq::AgpVersion::v1_1},
      {w + "s\t5\t7\t2\tN\t3\tscaffold\tyes\tmap\n" + "s\t8\t11\t3\tW\tc\t1\t4\t-\n", seq::AgpVersion::v2_1},
      {w, seq::AgpVersion::unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text).version, c.version) << c.text;
}

TEST(AgpReader, ObjectsCommentsAndRepeatedNames) {
  const seq::AgpFile file = parse(
      "# made by hand\r\n"
      "s\t1\t4\t1\tW\tc\t1\t4\t+\r\n"
      "\n"
      "s\t5\t7\t2\tN\t3\tfragment\tyes\n"
      "# between\n"
      "s\t8\t11\t3\tW\tc\t1\t4\t-\n"
      "t\t1\t2\t2\tN\t2\tfragment\tyes\n"
      "t\t3\t6\t3\tW\td\t2\t5\t0\n"
      "s\t1\t4\t1\tW\tc\t1\t4\tna\n");
  ASSERT_EQ(file.objects.size(), 3u);
  EXPECT_EQ(file.objects[0].count, 3u);
  EXPECT_EQ(file.objects[1].count, 2u);
  EXPECT_EQ(file.objects[2].count, 1u);
  EXPECT_EQ(file.components, 4);
  EXPECT_EQ(file.gaps, 2);
  ASSERT_EQ(file.repeatedObjects.size(), 1u);
  EXPECT_EQ(file.repeatedObjects[0].first, "s");
  EXPECT_EQ(file.repeatedObjects[0].second, 9);
  EXPECT_TRUE(file.lines[file.objects[0].first + 3].reverse);
  EXPECT_EQ(file.lines[file.objects[1].first + 1].componentBeg, 2);
}

TEST(AgpReader, RewriteCountsCoordinatesAgain) {
  const seq::AgpFile file = parse(
      "##agp-version\t2.1\n"
      "# kept\n"
      "s\t1\t4\t1\tW\tc\t1\t4\t+\n"
      "s\t5\t104\t2\tU\t100\tscaffold\tyes\tmap\n"
      "s\t105\t108\t3\tW\td\t1\t4\t-\n"
      "t\t1\t4\t1\tW\te\t3\t6\t+\n");
  std::vector<int64_t> newEnd(file.lines.size(), 0);
  newEnd[2] = 9;  // c grew from 4 to 9 bases
  EXPECT_EQ(seq::rewrite_agp(file, newEnd),
            "##agp-version\t2.1\n"
            "# kept\n"
            "s\t1\t9\t1\tW\tc\t1\t9\t+\n"
            "s\t10\t109\t2\tU\t100\tscaffold\tyes\tmap\n"
            "s\t110\t113\t3\tW\td\t1\t4\t-\n"
            "t\t1\t4\t1\tW\te\t3\t6\t+\n");
  // Nothing changed: the same text.
  EXPECT_EQ(seq::rewrite_agp(file, {}), "##agp-version\t2.1\n# kept\ns\t1\t4\t1\tW\tc\t1\t4\t+\n"
                                    "s\t5\t104\t2\tU\t100\tscaffold\tyes\tmap\ns\t105\t108\t3\tW\td\t1\t4\t-\n"
                                    "t\t1\t4\t1\tW\te\t3\t6\t+\n");
}

TEST(AgpReader, NoDataLineIsAFault) {
  seq::AgpFile file;
  std::string fault;
  EXPECT_FALSE(seq::parse_agp_text("# only a comment\n", "a.agp", file, fault));
  EXPECT_EQ(fault, "a.agp: no AGP line");
  EXPECT_FALSE(seq::parse_agp_text("##agp-version\t3.0\n", "a.agp", file, fault));
  EXPECT_EQ(fault, "a.agp line 1: AGP version '3.0' is not 1.1, 2.0 or 2.1");
}

// A byte order mark is no part of the first line: the header still comes
// first and the first object keeps its name. A NUL in a name is refused.
TEST(AgpReader, ByteOrderMarkAndNul) {
  const seq::AgpFile marked = parse("\xEF\xBB\xBF##agp-version\t2.1\ns\t1\t4\t1\tW\tc\t1\t4\t+\n");
  EXPECT_EQ(marked.version, seq::AgpVersion::v2_1);
  EXPECT_EQ(parse("\xEF\xBB\xBFs\t1\t4\t1\tW\tc\t1\t4\t+\n").lines.at(0).object, "s");
  seq::AgpFile file;
  std::string fault;
  EXPECT_FALSE(seq::parse_agp_text(std::string("s\t1\t4\t1\tW\tc\0d\t1\t4\t+\n", 20), "a.agp", file, fault));
  EXPECT_EQ(fault, "a.agp line 1: component name c\\0d holds a NUL byte");
}

// The lines of three cut sequences: "s" (contig, gap, contig), "lead" (a
// leading gap, contigs around a gap, a trailing gap) and "gaps" (no contig).
void write_cut_sequences(seq::AgpWriter& writer) {
  writer.begin_object("s");
  writer.component(1, 10, 1, "c0", 10);
  writer.gap(11, 15, 2, 5);
  writer.component(16, 27, 3, "c1", 12);
  writer.begin_object("lead");
  writer.gap(1, 4, 2, 4);
  writer.component(5, 8, 3, "c2", 4);
  writer.gap(9, 11, 4, 3);
  writer.component(12, 24, 5, "c3", 13);
  writer.gap(25, 27, 6, 3);
  writer.begin_object("gaps");
  writer.gap(1, 7, 2, 7);
}

TEST(AgpWriter, LayoutOfEachVersion) {
  struct Case {
    seq::AgpVersion version;
    std::string text;
  };
  const Case cases[] = {
      {seq::AgpVersion::v1_1,
       "s\t1\t10\t1\tW\tc0\t1\t10\t+\n"
       "s\t11\t15\t2\tN\t5\tfragment\tyes\n"
       "s\t16\t27\t3\tW\tc1\t1\t12\t+\n"
       "lead\t1\t4\t2\tN\t4\tfragment\tyes\n"
       "lead\t5\t8\t3\tW\tc2\t1\t4\t+\n"
       "lead\t9\t11\t4\tN\t3\tfragment\tyes\n"
       "lead\t12\t24\t5\tW\tc3\t1\t13\t+\n"
       "lead\t25\t27\t6\tN\t3\tfragment\tyes\n"
       "gaps\t1\t7\t2\tN\t7\tfragment\tyes\n"},
      // From the first component to the last, counted again from 1.
      {seq::AgpVersion::v2_1,
       "##agp-version\t2.1\n"
       "s\t1\t10\t1\tW\tc0\t1\t10\t+\n"
       "s\t11\t15\t2\tN\t5\tscaffold\tyes\tunspecified\n"
       "s\t16\t27\t3\tW\tc1\t1\t12\t+\n"
       "lead\t1\t4\t1\tW\tc2\t1\t4\t+\n"
       "lead\t5\t7\t2\tN\t3\tscaffold\tyes\tunspecified\n"
       "lead\t8\t20\t3\tW\tc3\t1\t13\t+\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    io::OutputFile out;
    ASSERT_TRUE(out.open(dir.file("out.agp").c_str()));
    seq::AgpWriter writer(out, c.version);
    write_cut_sequences(writer);
    ASSERT_TRUE(out.close());
    const std::string text = slurp(dir.file("out.agp"));
    EXPECT_EQ(text, c.text);
    // What is written reads back under the rules of its version.
    EXPECT_EQ(parse(text).version, c.version);
  }
}

// ---------------------------------------------------------------------------
// AGP 2.1 as scafsplit writes it

// Reads an AGP 2.1 file back and checks the rules of that version, and that
// every line describes the bases of its scaffold. `done` gets the objects.
void check_agp21(const std::string& text, const std::vector<Entry>& entries,
                 const std::map<std::string, std::string>& contigs, std::set<std::string>& done) {
  std::map<std::string, const Entry*> byName;
  for (const Entry& e : entries) byName[e.name] = &e;
  std::vector<std::string> lines = split_on(text, '\n');
  EXPECT_EQ(lines.back(), "");
  lines.pop_back();
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return;
  EXPECT_EQ(lines[0], "##agp-version\t2.1");

  std::string object;
  int lastEnd = 0;
  int lastPart = 0;
  bool lastWasGap = false;
  int shift = 0;  // 0-based start of the object in its scaffold
  auto close_object = [&] {
    if (object.empty()) return;
    EXPECT_FALSE(lastWasGap) << object << " ends with a gap";
    done.insert(object);
  };
  for (size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_NE(lines[i][0], '#');
    const std::vector<std::string> f = split_on(lines[i], '\t');
    ASSERT_EQ(f.size(), 9u);
    const int begin = std::stoi(f[1]);
    const int end = std::stoi(f[2]);
    const int part = std::stoi(f[3]);
    if (f[0] != object) {
      close_object();
      object = f[0];
      EXPECT_EQ(done.count(object), 0u) << "lines of " << object << " are not contiguous";
      EXPECT_EQ(begin, 1);
      EXPECT_EQ(part, 1);
      lastEnd = 0;
      lastPart = 0;
      lastWasGap = false;
      EXPECT_EQ(f[4], "W") << object << " begins with a gap";
      // The object starts behind a leading gap of its scaffold.
      const std::string& scaffold = byName.count(object) ? byName[object]->bases : object;
      const size_t leadingN = std::min(scaffold.find_first_not_of('N'), scaffold.size());
      shift = leadingN >= 3 ? static_cast<int>(leadingN) : 0;
    }
    EXPECT_EQ(begin, lastEnd + 1);
    EXPECT_GE(end, begin);
    EXPECT_EQ(part, lastPart + 1);
    ASSERT_EQ(byName.count(object), 1u);
    const std::string& scaffold = byName[object]->bases;
    if (f[4] == "W") {
      const std::string& contig = contigs.at(f[5]);
      EXPECT_EQ(f[6], "1");
      EXPECT_EQ(std::stoi(f[7]), end - begin + 1);
      EXPECT_EQ(static_cast<size_t>(end - begin + 1), contig.size());
      EXPECT_EQ(f[8], "+");
      lastWasGap = false;
    } else {
      EXPECT_EQ(f[4], "N");
      EXPECT_FALSE(lastWasGap) << "two gaps in a row";
      EXPECT_EQ(std::stoi(f[5]), end - begin + 1);
      EXPECT_EQ(f[6], "scaffold");
      EXPECT_EQ(f[7], "yes");
      EXPECT_EQ(f[8], "unspecified");
      lastWasGap = true;
    }
    const size_t from = static_cast<size_t>(shift + begin - 1);
    const std::string piece = scaffold.substr(from, static_cast<size_t>(end - begin + 1));
    if (f[4] == "W") {
      EXPECT_EQ(piece, contigs.at(f[5]));
    } else {
      EXPECT_EQ(piece, std::string(piece.size(), 'N'));
    }
    lastEnd = end;
    lastPart = part;
  }
  close_object();
}

std::map<std::string, std::string> contigs_by_name(const std::string& fasta) {
  std::map<std::string, std::string> contigs;
  std::string name;
  for (const std::string& line : split_on(fasta, '\n')) {
    if (line.empty()) continue;
    if (line[0] == '>') {
      name = split_on(line.substr(1), ' ')[0];
      contigs[name];
    } else {
      contigs[name] += line;
    }
  }
  return contigs;
}

// The worked example, and scaffolds that begin with a gap, end with a gap,
// lose a short final contig, or hold no contig at all.
TEST(Agp21, WorkedExampleAndTrimmedEnds) {
  const std::vector<Entry> entries = {
      {"scaffold1", "ACGTACGTACNNNNNGGGGGNNTTTTT"},
      {"lead", "NNNNACGTNNNACGTACGTACGTN"},
      {"tail", "ACGTNNNACGTACGTACGNNNNNN"},
      {"short", "NNNACGTACGTACNNNACGTA"},
      {"gaps", "NNNNNNN"},
      {"tiny", "ACGTACGT"},
  };
  const SplitOutput v2 = split(entries, {seq::SequenceForm::fasta, true, seq::AgpVersion::v2_1});
  EXPECT_EQ(v2.agp,
            "##agp-version\t2.1\n"
            "scaffold1\t1\t10\t1\tW\tcontig_000000000\t1\t10\t+\n"
            "scaffold1\t11\t15\t2\tN\t5\tscaffold\tyes\tunspecified\n"
            "scaffold1\t16\t27\t3\tW\tcontig_000000001\t1\t12\t+\n"
            "lead\t1\t4\t1\tW\tcontig_000000003\t1\t4\t+\n"
            "lead\t5\t7\t2\tN\t3\tscaffold\tyes\tunspecified\n"
            "lead\t8\t20\t3\tW\tcontig_000000004\t1\t13\t+\n"
            "tail\t1\t4\t1\tW\tcontig_000000005\t1\t4\t+\n"
            "tail\t5\t7\t2\tN\t3\tscaffold\tyes\tunspecified\n"
            "tail\t8\t18\t3\tW\tcontig_000000006\t1\t11\t+\n"
            "short\t1\t10\t1\tW\tcontig_000000008\t1\t10\t+\n");
  // Everything but the AGP stays as in the 1.1 layout.
  const SplitOutput v1 = split(entries, {seq::SequenceForm::fasta, true, seq::AgpVersion::v1_1});
  EXPECT_EQ(v2.contigs, v1.contigs);
  EXPECT_EQ(v2.console, v1.console);
  std::set<std::string> objects;
  check_agp21(v2.agp, entries, contigs_by_name(v2.contigs), objects);
  EXPECT_EQ(objects, (std::set<std::string>{"scaffold1", "lead", "tail", "short"}));
}

TEST(Agp21, RandomScaffoldsGiveValidFiles) {
  std::mt19937 rng(97531u);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Entry> entries = random_scaffolds(rng);
    // Object names must be unique; trailing single and double N are common.
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].name = "obj" + std::to_string(i);
      const int tail = pick(rng, 0, 3);
      if (tail == 1) entries[i].bases += "N";
      if (tail == 2) entries[i].bases += "NN";
    }
    const SplitOutput out = split(entries, {seq::SequenceForm::fasta, true, seq::AgpVersion::v2_1});
    const std::map<std::string, std::string> contigs = contigs_by_name(out.contigs);
    std::set<std::string> objects;
    check_agp21(out.agp, entries, contigs, objects);
    if (HasFatalFailure()) return;
    // Every scaffold that wrote a contig is an object; the contigs are as in
    // the 1.1 layout.
    const SplitOutput v1 = split(entries, {seq::SequenceForm::fasta, true, seq::AgpVersion::v1_1});
    EXPECT_EQ(out.contigs, v1.contigs);
    std::set<std::string> withContigs;
    for (const std::string& line : split_on(v1.agp, '\n')) {
      const std::vector<std::string> f = split_on(line, '\t');
      if (f.size() > 4 && f[4] == "W") withContigs.insert(f[0]);
    }
    EXPECT_EQ(objects, withContigs);
  }
}

// ---------------------------------------------------------------------------
// Round trip: split, read the AGP back, join

// Scaffolds that come back whole from a split and a join: every contig is
// written (no final contig under 10 bases, no closing pair or single N
// after the last gap), so only the 2.1 layout changes them, trimmed to the
// span from the first contig to the last.
const std::vector<Entry> kRoundTrip = {
    {"scaffold1", "ACGTacgtACNNNNNGGGGGnnTTTTT", ""},
    {"lead", "NNNNacgtNNNACGTACGTACGTA", ""},
    {"tail", "ACGTNNNACGTACGTACGnnnNNN", ""},
    {"inner", "ACNGTNNACGTNNNNNNNNNNNNNNNNNNNNNNNNNACGTACGTAC", ""},
    {"whole", "acgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtacgtac", ""},
    {"one", "ANNNACGTACGTACGT", ""},
};

// Phred values of a scaffold's bases, as Phred+33 characters.
std::string some_quals(size_t n) {
  std::string quals;
  for (size_t i = 0; i < n; ++i) quals += static_cast<char>(33 + (i * 11) % 42);
  return quals;
}

struct Scaffold {
  std::string name;
  std::string bases;
  std::string quals;  // FASTQ only
};

// What the join should give: the bases upper-cased, gaps (runs of three or
// more N) of quality "!", other bases of their own quality or, loaded
// without, of seq::kNoQuality.
Scaffold expected_scaffold(const Entry& e, seq::AgpVersion version, seq::SequenceForm form) {
  Scaffold s{e.name, e.bases, ""};
  for (char& c : s.bases) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<bool> inGap(s.bases.size(), false);
  for (size_t at = 0; at < s.bases.size();) {
    size_t end = at;
    while (end < s.bases.size() && s.bases[end] == 'N') ++end;
    if (end - at >= 3) std::fill(inGap.begin() + static_cast<std::ptrdiff_t>(at), inGap.begin() + static_cast<std::ptrdiff_t>(end), true);
    at = end == at ? at + 1 : end;
  }
  for (size_t i = 0; i < s.bases.size(); ++i) {
    s.quals += inGap[i] ? '!' : e.quals.empty() ? seq::kNoQuality : e.quals[i];
  }
  if (version == seq::AgpVersion::v2_1) {
    size_t first = 0;
    size_t last = s.bases.size();
    while (first < last && inGap[first]) ++first;
    while (last > first && inGap[last - 1]) --last;
    s.bases = s.bases.substr(first, last - first);
    s.quals = s.quals.substr(first, last - first);
  }
  if (form == seq::SequenceForm::fasta) s.quals.clear();
  return s;
}

// The records of a scaffold file written on one line each.
std::vector<Scaffold> read_scaffolds(const std::string& text, seq::SequenceForm form) {
  std::vector<std::string> lines = split_on(text, '\n');
  EXPECT_EQ(lines.back(), "");
  lines.pop_back();
  const size_t per = form == seq::SequenceForm::fastq ? 4 : 2;
  EXPECT_EQ(lines.size() % per, 0u);
  std::vector<Scaffold> scaffolds;
  for (size_t i = 0; i + per <= lines.size(); i += per) {
    EXPECT_EQ(lines[i][0], per == 4 ? '@' : '>');
    scaffolds.push_back({lines[i].substr(1), lines[i + 1], per == 4 ? lines[i + 3] : ""});
  }
  return scaffolds;
}

struct RoundTrip {
  seq::AgpVersion version;
  seq::SequenceForm form;
  bool withQuals;  // the scaffolds carry qualities (loaded from FASTQ)
};

class AgpRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(AgpRoundTrip, JoinGivesBackTheSplitScaffolds) {
  const RoundTrip& c = GetParam();
  std::vector<Entry> entries = kRoundTrip;
  if (c.withQuals) {
    for (Entry& e : entries) e.quals = some_quals(e.bases.size());
  }
  ScratchDir dir;
  const std::string contigPath = dir.file(c.form == seq::SequenceForm::fastq ? "contigs.fq" : "contigs.fa");
  const std::string agpPath = dir.file("contigs.agp");
  const std::string scaffoldPath = dir.file("scaffolds");
  {
    scafsplit::SplitSettings settings;
    settings.form = c.form;
    settings.agp = c.version;
    io::OutputFile contigs;
    io::OutputFile agpOut;
    ASSERT_TRUE(contigs.open(contigPath.c_str()));
    ASSERT_TRUE(agpOut.open(agpPath.c_str()));
    const Records records(entries);
    std::string console;
    scafsplit::Splitter splitter(settings, contigs, agpOut, &console);
    for (int32_t i = 0; i < records.size(); ++i) splitter.add(records.data()[i]);
    ASSERT_TRUE(contigs.close());
    ASSERT_TRUE(agpOut.close());
  }

  seq::AgpFile file;
  std::string fault;
  ASSERT_TRUE(seq::read_agp_file(agpPath.c_str(), file, fault)) << fault;
  EXPECT_EQ(file.version, c.version);
  std::vector<scafjoin::Component> components;
  for (const seq::AgpLine& line : file.lines) {
    if (!line.comment && !line.gap) components.push_back({line.component, line.number});
  }
  scafjoin::ContigFile contigs;
  ASSERT_TRUE(contigs.open(contigPath.c_str(), agpPath.c_str(), components, fault)) << fault;
  io::OutputFile out;
  ASSERT_TRUE(out.open(scaffoldPath.c_str()));
  seq::FastxWriter writer(out, c.form, 0);
  std::vector<int64_t> newComponentEnd;
  scafjoin::JoinCounts counts;
  ASSERT_TRUE(scafjoin::join(file, agpPath.c_str(), contigPath.c_str(), contigs, &writer, false, newComponentEnd,
                             counts, fault))
      << fault;
  ASSERT_TRUE(out.close());

  const std::vector<Scaffold> joined = read_scaffolds(slurp(scaffoldPath), c.form);
  ASSERT_EQ(joined.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Scaffold expected = expected_scaffold(entries[i], c.version, c.form);
    EXPECT_EQ(joined[i].name, expected.name);
    EXPECT_EQ(joined[i].bases, expected.bases) << expected.name;
    EXPECT_EQ(joined[i].quals, expected.quals) << expected.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    VersionsAndForms, AgpRoundTrip,
    testing::Values(RoundTrip{seq::AgpVersion::v1_1, seq::SequenceForm::fasta, false},
                    RoundTrip{seq::AgpVersion::v1_1, seq::SequenceForm::fastq, true},
                    RoundTrip{seq::AgpVersion::v1_1, seq::SequenceForm::fastq, false},
                    RoundTrip{seq::AgpVersion::v2_1, seq::SequenceForm::fasta, false},
                    RoundTrip{seq::AgpVersion::v2_1, seq::SequenceForm::fastq, true},
                    RoundTrip{seq::AgpVersion::v2_1, seq::SequenceForm::fastq, false}),
    [](const testing::TestParamInfo<RoundTrip>& info) {
      return std::string(info.param.version == seq::AgpVersion::v2_1 ? "Agp21" : "Agp11") +
             (info.param.form == seq::SequenceForm::fastq ? (info.param.withQuals ? "Fastq" : "FastqFromFasta")
                                                            : "Fasta");
    });

}  // namespace
