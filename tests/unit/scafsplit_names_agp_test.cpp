// scafsplit settings on records built in memory: contig names that repeat
// (the warning, and names unique in the file), and the AGP 2.1 layout, whose
// files are read back and checked against the rules of that version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scafsplit.h"
#include "scratch_dir.h"
#include "split_capture.h"

namespace {

using scafsplit::AgpLayout;
using scafsplit::ContigForm;
using scafsplit::SplitSettings;

// Runs the splitter on records held in memory and checks the contig FASTA, the AGP text and the
// console output it captures. Entries go through split() into SplitOutput, whose text is parsed
// back into contig names, contig bases or AGP fields. Hand-written tables and a worked example fix
// exact numbers and lines, while seeded random scaffolds check properties: distinct names, and AGP
// 2.1 lines that describe the bases of their scaffolds. The AGP 2.1 results are also held against
// a 1.1 run on the same entries, since only the AGP may differ between the two layouts.
struct Entry {
  std::string name;
  std::string bases;  // upper case, as the splitter receives them
};

// Builds one record per entry and hands the array to capture_split. The entries are copied first
// because the records take non-const pointers, which a const Entry cannot give.
SplitOutput split(const std::vector<Entry>& entries, const SplitSettings& settings) {
  // The records point into these strings, so the copy must outlive the capture_split call and must
  // not be resized once the first pointer is taken.
  std::vector<Entry> owned = entries;
  std::vector<SeqRecord> records;
  for (Entry& e : owned) {
    // Value-initialised, so a field that is not set below does not hold an indeterminate value.
    SeqRecord r{};
    r.name = e.name.data();
    r.length = static_cast<int32_t>(e.bases.size());
    r.data = e.bases.data();
    r.fastaFlag = 1;
    records.push_back(r);
  }
  return capture_split(records.data(), static_cast<int32_t>(records.size()), settings);
}

// Keeps the header text up to the first space, because the header of a scaffold's final contig
// carries more fields behind the name. Names come back in file order and repeats are kept.
std::vector<std::string> contig_names(const std::string& fasta) {
  std::vector<std::string> names;
  for (const std::string& line : split_on(fasta, '\n')) {
    // The empty() test comes first: text that ends in a newline splits into a last, empty line.
    if (!line.empty() && line[0] == '>') names.push_back(split_on(line.substr(1), ' ')[0]);
  }
  return names;
}

// The full warning line, compared character by character. The scaffold to pass is the first one
// that writes a name already in the file, not merely the first one with a new prefix.
std::string repeat_warning(const std::string& scaffold) {
  return "Warning: contig names repeat from scaffold " + scaffold +
         " on (the number restarts when the name prefix changes); use -unique 1 for names unique in the file\n";
}

// ---------------------------------------------------------------------------
// Repeating names

struct NamesCase {
  // Added to each failure message, as the generated test names only carry the row's index.
  const char* title;
  std::vector<Entry> entries;
  // Passed on as the second member of SplitSettings.
  bool unique;
  std::vector<std::string> names;  // contig names in file order
  // The entire captured output. Each prefix change prints the old and the new five-character
  // prefix, and the first line starts from NNNNN, the prefix in force before any scaffold.
  std::string console;
};

// In the first row each scaffold gives two contigs around its five N. The two NC_00 scaffolds take
// 0 to 3, then NW_00 starts again at 0 and draws the warning. The last scaffold repeats 0 and 1
// too, but the warning is printed once per file. In the third row the leading gap of bbbbb1 uses
// up 0, so its contig is 1 and bbbbb2 goes on with 2.
const std::vector<NamesCase> kNamesCases = {
    {"a prefix group that starts again at a written number is reported once",
     {{"NC_000001.11", "ACGTACGTACNNNNNACGTACGTAC"},
      {"NC_000002.12", "ACGTACGTACNNNNNACGTACGTAC"},
      {"NW_000003.1", "ACGTACGTACNNNNNACGTACGTAC"},
      {"NC_000004.1", "ACGTACGTACNNNNNACGTACGTAC"}},
     false,
     {"contig_000000000", "contig_000000001", "contig_000000002", "contig_000000003", "contig_000000000",
      "contig_000000001", "contig_000000000", "contig_000000001"},
     "NNNNN NC_00 0\nNC_00 NW_00 0\n" + repeat_warning("NW_000003.1") + "NW_00 NC_00 0\n"},
    {"with unique names the numbers run through the file and nothing is reported",
     {{"NC_000001.11", "ACGTACGTACNNNNNACGTACGTAC"},
      {"NC_000002.12", "ACGTACGTACNNNNNACGTACGTAC"},
      {"NW_000003.1", "ACGTACGTACNNNNNACGTACGTAC"},
      {"NC_000004.1", "ACGTACGTACNNNNNACGTACGTAC"}},
     true,
     {"contig_000000000", "contig_000000001", "contig_000000002", "contig_000000003", "contig_000000004",
      "contig_000000005", "contig_000000006", "contig_000000007"},
     "NNNNN NC_00 0\nNC_00 NW_00 0\nNW_00 NC_00 0\n"},
    {"a number used up by a leading gap is not a written name",
     {{"aaaaa1", "ACGTACGTACGT"}, {"bbbbb1", "NNNNACGTACGTACGT"}, {"bbbbb2", "ACGTACGTACGT"}},
     false,
     {"contig_000000000", "contig_000000001", "contig_000000002"},
     "NNNNN aaaaa 0\naaaaa bbbbb 0\n"},
    {"numbers skipped by a leading gap or a short final contig were never written",
     {{"aaaaa1", "NNNNACGTACGTACGT"},  // writes 1 only
      {"bbbbb1", "ACGTNNNACGTA"},      // writes 0; its short final contig takes no number
      {"aaaaa2", "NNNNACGTACGTACGT"},  // writes 1 again
      {"ccccc1", "ACGTACGTACGT"}},
     false,
     {"contig_000000001", "contig_000000000", "contig_000000001", "contig_000000000"},
     "NNNNN aaaaa 0\naaaaa bbbbb 0\nbbbbb aaaaa 0\n" + repeat_warning("aaaaa2") + "aaaaa ccccc 0\n"},
    {"prefixes that change without reusing a number print no warning",
     {{"aaaaa1", "NNNNACGTACGTACGT"}, {"bbbbb1", "ACGTACGTACGT"}, {"ccccc1", "ACGTA"}},
     false,
     {"contig_000000001", "contig_000000000"},
     "NNNNN aaaaa 0\naaaaa bbbbb 0\nbbbbb ccccc 0\n"},
};

// Hands one table row to each run. The plain TEST(Names, ...) cases do not use this fixture;
// googletest registers the parameterised ones under Cases/Names.
class Names : public testing::TestWithParam<NamesCase> {};

// Checks one row three ways: the names in the FASTA, the exact console text, and the names in the
// AGP.
TEST_P(Names, RepeatsAreReportedOnceOrAvoided) {
  const NamesCase& c = GetParam();
  const SplitOutput out = split(c.entries, {ContigForm::fasta, c.unique, AgpLayout::v1_1});
  EXPECT_EQ(contig_names(out.contigs), c.names) << c.title;
  EXPECT_EQ(out.console, c.console) << c.title;
  // The AGP names the same contigs in the same order.
  std::vector<std::string> agpNames;
  for (const std::string& line : split_on(out.agp, '\n')) {
    const std::vector<std::string> f = split_on(line, '\t');
    // Column 5 is W on component lines and column 6 then holds the contig name. The size test
    // skips the empty last line before f[4] is read.
    if (f.size() > 5 && f[4] == "W") agpNames.push_back(f[5]);
  }
  EXPECT_EQ(agpNames, c.names) << c.title;
}

INSTANTIATE_TEST_SUITE_P(Cases, Names, testing::ValuesIn(kNamesCases));

// ---------------------------------------------------------------------------
// Random scaffolds

int pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Scaffolds of runs of bases and of N (gaps, pairs and single N at either
// end), with names from a few prefixes that interleave.
std::vector<Entry> random_scaffolds(std::mt19937& rng) {
  // Numbering depends on the first five characters. "ctg" is shorter than that, so the index
  // becomes part of its prefix: ctg3 and ctg4 count as a change. "NNNNN" equals the starting
  // prefix.
  static const char* const kPrefixes[] = {"NC_00", "NW_00", "scaffold", "ctg", "NNNNN"};
  // Half of the picks are 1 or 2, which stay inside a contig; runs of 3 or more are gaps.
  static const int kRunLengths[] = {1, 1, 2, 2, 3, 4, 7, 25};
  std::vector<Entry> entries;
  const int count = pick(rng, 1, 30);
  for (int i = 0; i < count; ++i) {
    Entry e{kPrefixes[pick(rng, 0, 4)] + std::to_string(i), ""};
    // Zero pieces gives a scaffold without bases, a case the splitter has to survive.
    const int pieces = pick(rng, 0, 9);
    bool ofN = pick(rng, 0, 2) == 0;
    // Strict alternation keeps two N runs from touching, so each run has exactly the length that
    // was picked.
    for (int p = 0; p < pieces; ++p, ofN = !ofN) {
      const int length = ofN ? kRunLengths[pick(rng, 0, 7)] : pick(rng, 1, 30);
      for (int b = 0; b < length; ++b) e.bases += ofN ? 'N' : "ACGT"[pick(rng, 0, 3)];
    }
    entries.push_back(e);
  }
  return entries;
}

// Names after the scaffolds: the scaffold name, _ctg and the place of each
// written contig, from 1; a leading gap or a dropped short final contig
// takes no place.
TEST(Names, ScaffoldNamesCountTheWrittenContigsOfEachScaffold) {
  // The first scaffold splits into 4, 12 and 13 bases. In the second the leading gap takes no
  // place and the final ACG is too short to be written, so its only contig is _ctg1. The third
  // shows that punctuation in a scaffold name is carried over unchanged.
  const std::vector<Entry> entries = {{"scaffold_1", "ACGTNNNACGTACGTACGTNNNNACGTACGTACGTA"},
                                      {"scaffold_2", "NNNNACGTACGTACGTNNNACG"},
                                      {"chr1:1-100", "ACGTACGTACGT"}};
  SplitSettings settings{ContigForm::fasta, true, AgpLayout::v1_1};
  settings.names = scafsplit::ContigNames::scaffold;
  const SplitOutput out = split(entries, settings);
  const std::vector<std::string> names = {"scaffold_1_ctg1", "scaffold_1_ctg2", "scaffold_1_ctg3",
                                          "scaffold_2_ctg1", "chr1:1-100_ctg1"};
  EXPECT_EQ(contig_names(out.contigs), names);
  std::vector<std::string> agpNames;
  for (const std::string& line : split_on(out.agp, '\n')) {
    const std::vector<std::string> f = split_on(line, '\t');
    if (f.size() > 5 && f[4] == "W") agpNames.push_back(f[5]);
  }
  EXPECT_EQ(agpNames, names);
  EXPECT_EQ(out.console.find("Warning"), std::string::npos);
}

// Runs the same random entries through both ways of naming, numbers through the file and names
// after the scaffolds. A repeated name would make the set smaller than the list.
TEST(Names, UniqueNamesAreDistinctOnRandomMultiPrefixFiles) {
  // A fixed seed repeats the same scaffolds on each run with a given standard library; the
  // distributions may differ between libraries.
  std::mt19937 rng(1357u);
  for (int round = 0; round < 200; ++round) {
    const std::vector<Entry> entries = random_scaffolds(rng);
    SplitSettings byScaffold{ContigForm::fasta, true, AgpLayout::v1_1};
    byScaffold.names = scafsplit::ContigNames::scaffold;
    for (const SplitSettings& settings : {SplitSettings{ContigForm::fasta, true, AgpLayout::v1_1}, byScaffold}) {
      const SplitOutput out = split(entries, settings);
      const std::vector<std::string> names = contig_names(out.contigs);
      const std::set<std::string> distinct(names.begin(), names.end());
      EXPECT_EQ(distinct.size(), names.size()) << "round " << round;
      EXPECT_EQ(out.console.find("Warning"), std::string::npos);
    }
  }
}

// ---------------------------------------------------------------------------
// AGP 2.1

// Reads an AGP 2.1 file back and checks the rules of that version, and that
// every line describes the bases of its scaffold. `done` gets the objects.
void check_agp21(const std::string& text, const std::vector<Entry>& entries,
                 const std::map<std::string, std::string>& contigs, std::set<std::string>& done) {
  // Points into the caller's entries and is keyed by name, so object names have to be unique: a
  // second entry of the same name would replace the first.
  std::map<std::string, const Entry*> byName;
  for (const Entry& e : entries) byName[e.name] = &e;
  std::vector<std::string> lines = split_on(text, '\n');
  EXPECT_EQ(lines.back(), "");
  // Drops the empty piece behind the final newline; without this the loop would look for nine
  // fields in it.
  lines.pop_back();
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return;
  EXPECT_EQ(lines[0], "##agp-version\t2.1");

  std::string object;
  int lastEnd = 0;
  int lastPart = 0;
  bool lastWasGap = false;
  int shift = 0;  // 0-based start of the object in its scaffold
  // A gap at the end of an object only shows once the next object starts or the file ends, so this
  // runs at both places. The empty name before the first object is skipped.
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
      // Only closed objects are in done, so finding the name there means its lines were
      // interrupted by another object.
      EXPECT_EQ(done.count(object), 0u) << "lines of " << object << " are not contiguous";
      EXPECT_EQ(begin, 1);
      EXPECT_EQ(part, 1);
      // Cleared before the general checks below, which then require the first line of each object
      // to start at base 1 with part 1.
      lastEnd = 0;
      lastPart = 0;
      lastWasGap = false;
      EXPECT_EQ(f[4], "W") << object << " begins with a gap";
      // The object starts behind a leading gap of its scaffold.
      const std::string& scaffold = byName.count(object) ? byName[object]->bases : object;
      // For a scaffold of nothing but N the search returns npos, which min turns into the
      // scaffold's length.
      const size_t leadingN = std::min(scaffold.find_first_not_of('N'), scaffold.size());
      // One or two leading N belong to the first contig; three or more are a gap that the object
      // leaves out. For NNNNACGT the shift is 4, so base 1 of the object is index 4 of the
      // scaffold.
      shift = leadingN >= 3 ? static_cast<int>(leadingN) : 0;
    }
    EXPECT_EQ(begin, lastEnd + 1);
    EXPECT_GE(end, begin);
    EXPECT_EQ(part, lastPart + 1);
    // Has to be fatal: operator[] on an unknown name would insert a null pointer, which the next
    // line dereferences.
    ASSERT_EQ(byName.count(object), 1u);
    const std::string& scaffold = byName[object]->bases;
    if (f[4] == "W") {
      // at() throws for a contig name that is not in the FASTA, and the test then fails instead of
      // comparing with an empty string.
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
    // AGP positions count from 1 within the object. In the "lead" example the gap at 5 to 7 starts
    // at 4 + 5 - 1 = 8, the first N behind ACGT.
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
  // No change of name follows the last object, so it is closed here.
  close_object();
}

// Joins the wrapped sequence lines of each record. Two records of the same name would run
// together, so the callers split with unique names.
std::map<std::string, std::string> contigs_by_name(const std::string& fasta) {
  std::map<std::string, std::string> contigs;
  std::string name;
  for (const std::string& line : split_on(fasta, '\n')) {
    if (line.empty()) continue;
    if (line[0] == '>') {
      name = split_on(line.substr(1), ' ')[0];
      // Enters the name even when no sequence line follows.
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
  // "lead" ends in a single N, which stays in its 13-base contig. "tail" loses its closing gap.
  // "short" loses its 5-base final contig together with the gap in front of it. "gaps" and "tiny"
  // write no contig.
  const std::vector<Entry> entries = {
      {"scaffold1", "ACGTACGTACNNNNNGGGGGNNTTTTT"},
      {"lead", "NNNNACGTNNNACGTACGTACGTN"},
      {"tail", "ACGTNNNACGTACGTACGNNNNNN"},
      {"short", "NNNACGTACGTACNNNACGTA"},
      {"gaps", "NNNNNNN"},
      {"tiny", "ACGTACGT"},
  };
  const SplitOutput v2 = split(entries, {ContigForm::fasta, true, AgpLayout::v2_1});
  // Numbers 2 and 7 are missing because the leading gaps of "lead" and "short" each use one up.
  // The NN inside scaffold1 is too short for a gap and stays in the 12-base contig.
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
  const SplitOutput v1 = split(entries, {ContigForm::fasta, true, AgpLayout::v1_1});
  EXPECT_EQ(v2.contigs, v1.contigs);
  EXPECT_EQ(v2.console, v1.console);
  std::set<std::string> objects;
  // Running the checker on text that is fixed above also shows that its rules accept a known file.
  check_agp21(v2.agp, entries, contigs_by_name(v2.contigs), objects);
  EXPECT_EQ(objects, (std::set<std::string>{"scaffold1", "lead", "tail", "short"}));
}

// Checks AGP 2.1 files from random scaffolds line by line, then compares their objects and contigs
// with a 1.1 run.
TEST(Agp21, RandomScaffoldsGiveValidFiles) {
  std::mt19937 rng(97531u);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Entry> entries = random_scaffolds(rng);
    // Object names must be unique; trailing single and double N are common.
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].name = "obj" + std::to_string(i);
      // The values 0 and 3 add nothing. An added N can also lengthen a closing run: two N and one
      // more make a gap that must be trimmed.
      const int tail = pick(rng, 0, 3);
      if (tail == 1) entries[i].bases += "N";
      if (tail == 2) entries[i].bases += "NN";
    }
    const SplitOutput out = split(entries, {ContigForm::fasta, true, AgpLayout::v2_1});
    const std::map<std::string, std::string> contigs = contigs_by_name(out.contigs);
    std::set<std::string> objects;
    check_agp21(out.agp, entries, contigs, objects);
    // An ASSERT inside check_agp21 leaves only that function, so the loop has to be ended here.
    if (HasFatalFailure()) return;
    // Every scaffold that wrote a contig is an object; the contigs are as in
    // the 1.1 layout.
    const SplitOutput v1 = split(entries, {ContigForm::fasta, true, AgpLayout::v1_1});
    EXPECT_EQ(out.contigs, v1.contigs);
    std::set<std::string> withContigs;
    for (const std::string& line : split_on(v1.agp, '\n')) {
      const std::vector<std::string> f = split_on(line, '\t');
      // Only component lines count, since the 1.1 layout can also write gap lines for a scaffold
      // without a contig.
      if (f.size() > 4 && f[4] == "W") withContigs.insert(f[0]);
    }
    EXPECT_EQ(objects, withContigs);
  }
}

}  // namespace
