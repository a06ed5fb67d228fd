// scafsplit's contig names on records built in memory: names that repeat
// (the warning, and names unique in the file) and names after the scaffolds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "split_capture.h"

namespace {

using AgpLayout = seq::AgpVersion;
using ContigForm = seq::SequenceForm;
using scafsplit::SplitSettings;

// Checks the contig names that the splitter writes, in the FASTA headers and again in the AGP
// component lines, together with the console output. Tabled cases fix which numbers are reused and
// when the warning appears; random scaffolds check that both unique ways of naming give no name
// twice. The tests work on the captured text of split(), taking each name as the header up to its
// first space.
std::vector<std::string> contig_names(const std::string& fasta) {
  std::vector<std::string> names;
  for (const std::string& line : split_on(fasta, '\n')) {
    if (!line.empty() && line[0] == '>') names.push_back(split_on(line.substr(1), ' ')[0]);
  }
  return names;
}

// Must equal the printed line exactly, newline included. It names the scaffold where a written
// name first comes back.
std::string repeat_warning(const std::string& scaffold) {
  return "Warning: contig names repeat from scaffold " + scaffold +
         " on (the number restarts when the name prefix changes); use -unique 1 for names unique in the file\n";
}

// ---------------------------------------------------------------------------
// Repeating names

struct NamesCase {
  // Identifies the row in failure messages.
  const char* title;
  std::vector<Entry> entries;
  // False lets the number restart with a new prefix; true keeps it running through the file.
  bool unique;
  std::vector<std::string> names;  // contig names in file order
  // Compared as a whole, so a missing, extra or misplaced line fails the row.
  std::string console;
};

// In the fourth row aaaaa1 and aaaaa2 both lose 0 to a leading gap and write 1, so the warning
// names aaaaa2. bbbbb1 restarts as well, but its 0 had never been written. In the last row the
// five bases of ccccc1 are too few for a final contig, so the prefix change is printed but no name
// is.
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

// Carries one row of the table into the test body through GetParam().
class Names : public testing::TestWithParam<NamesCase> {};

// Uses FASTA output because contig_names looks for headers that begin with ">".
TEST_P(Names, RepeatsAreReportedOnceOrAvoided) {
  const NamesCase& c = GetParam();
  const SplitOutput out = split(c.entries, {ContigForm::fasta, c.unique, AgpLayout::v1_1});
  EXPECT_EQ(contig_names(out.contigs), c.names) << c.title;
  EXPECT_EQ(out.console, c.console) << c.title;
  // The AGP names the same contigs in the same order.
  std::vector<std::string> agpNames;
  for (const std::string& line : split_on(out.agp, '\n')) {
    const std::vector<std::string> f = split_on(line, '\t');
    // Gap lines have something other than W in column 5, and the empty last line fails the size
    // test, so only contig names are collected.
    if (f.size() > 5 && f[4] == "W") agpNames.push_back(f[5]);
  }
  EXPECT_EQ(agpNames, c.names) << c.title;
}

// Makes a separate test of each row, so one failing row does not hide the others.
INSTANTIATE_TEST_SUITE_P(Cases, Names, testing::ValuesIn(kNamesCases));

// ---------------------------------------------------------------------------
// Random scaffolds

// Names after the scaffolds: the scaffold name, _ctg and the place of each
// written contig, from 1; a leading gap or a dropped short final contig
// takes no place.
TEST(Names, ScaffoldNamesCountTheWrittenContigsOfEachScaffold) {
  // Expected places: three contigs in scaffold_1, where the 4-base one counts because a gap
  // follows it, and one in scaffold_2, whose closing ACG is dropped.
  const std::vector<Entry> entries = {{"scaffold_1", "ACGTNNNACGTACGTACGTNNNNACGTACGTACGTA"},
                                      {"scaffold_2", "NNNNACGTACGTACGTNNNACG"},
                                      {"chr1:1-100", "ACGTACGTACGT"}};
  SplitSettings settings{ContigForm::fasta, true, AgpLayout::v1_1};
  // Set apart from the braces above, which only give the form, the unique switch and the AGP
  // layout.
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
  // Counting starts again at 1 in each scaffold, yet no name repeats, since the scaffold name is
  // part of it.
  EXPECT_EQ(out.console.find("Warning"), std::string::npos);
}

// Prefixes that interleave are what makes plain numbering repeat, so they put both unique settings
// to the test.
TEST(Names, UniqueNamesAreDistinctOnRandomMultiPrefixFiles) {
  std::mt19937 rng(1357u);
  for (int round = 0; round < 200; ++round) {
    const std::vector<Entry> entries = random_scaffolds(rng);
    SplitSettings byScaffold{ContigForm::fasta, true, AgpLayout::v1_1};
    byScaffold.names = scafsplit::ContigNames::scaffold;
    // Both settings get the same entries, so a failure in one can be compared with the other.
    for (const SplitSettings& settings : {SplitSettings{ContigForm::fasta, true, AgpLayout::v1_1}, byScaffold}) {
      const SplitOutput out = split(entries, settings);
      const std::vector<std::string> names = contig_names(out.contigs);
      // The set drops duplicates; equal sizes mean that no name occurs twice.
      const std::set<std::string> distinct(names.begin(), names.end());
      EXPECT_EQ(distinct.size(), names.size()) << "round " << round;
      EXPECT_EQ(out.console.find("Warning"), std::string::npos);
    }
  }
}

}  // namespace
