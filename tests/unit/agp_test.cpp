// AGP files both ways: reading (versions, objects), the rewrite with new
// coordinates, and the lines of sequences cut at their gaps; and the
// complement table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/output_file.h"
#include "scratch_dir.h"
#include "seq/agp.h"
#include "seq/iupac.h"

namespace {

agp::File parse(const std::string& text) {
  agp::File file;
  std::string fault;
  EXPECT_TRUE(agp::parse_text(text, "a.agp", file, fault)) << fault;
  return file;
}

TEST(AgpReader, VersionFromHeaderOrFirstGapLine) {
  struct Case {
    std::string text;
    agp::Version version;
  };
  const std::string w = "s\t1\t4\t1\tW\tc\t1\t4\t+\n";
  const Case cases[] = {
      {"##agp-version\t2.1\n" + w, agp::Version::v2_1},
      {"##agp-version  2.0\n" + w, agp::Version::v2_0},
      {"##agp-version 1.1\n" + w, agp::Version::v1_1},
      {w + "s\t5\t7\t2\tN\t3\tfragment\tyes\n", agp::Version::v1_1},
      {w + "s\t5\t7\t2\tN\t3\tfragment\tyes\t\n", agp::Version::v1_1},
      {w + "s\t5\t7\t2\tN\t3\tscaffold\tyes\tmap\n" + "s\t8\t11\t3\tW\tc\t1\t4\t-\n", agp::Version::v2_1},
      {w, agp::Version::unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text).version, c.version) << c.text;
}

TEST(AgpReader, ObjectsCommentsAndRepeatedNames) {
  const agp::File file = parse(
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
  const agp::File file = parse(
      "##agp-version\t2.1\n"
      "# kept\n"
      "s\t1\t4\t1\tW\tc\t1\t4\t+\n"
      "s\t5\t104\t2\tU\t100\tscaffold\tyes\tmap\n"
      "s\t105\t108\t3\tW\td\t1\t4\t-\n"
      "t\t1\t4\t1\tW\te\t3\t6\t+\n");
  std::vector<int64_t> newEnd(file.lines.size(), 0);
  newEnd[2] = 9;  // c grew from 4 to 9 bases
  EXPECT_EQ(agp::rewrite(file, newEnd),
            "##agp-version\t2.1\n"
            "# kept\n"
            "s\t1\t9\t1\tW\tc\t1\t9\t+\n"
            "s\t10\t109\t2\tU\t100\tscaffold\tyes\tmap\n"
            "s\t110\t113\t3\tW\td\t1\t4\t-\n"
            "t\t1\t4\t1\tW\te\t3\t6\t+\n");
  // Nothing changed: the same text.
  EXPECT_EQ(agp::rewrite(file, {}), "##agp-version\t2.1\n# kept\ns\t1\t4\t1\tW\tc\t1\t4\t+\n"
                                    "s\t5\t104\t2\tU\t100\tscaffold\tyes\tmap\ns\t105\t108\t3\tW\td\t1\t4\t-\n"
                                    "t\t1\t4\t1\tW\te\t3\t6\t+\n");
}

TEST(AgpReader, NoDataLineIsAFault) {
  agp::File file;
  std::string fault;
  EXPECT_FALSE(agp::parse_text("# only a comment\n", "a.agp", file, fault));
  EXPECT_EQ(fault, "a.agp: no AGP line");
  EXPECT_FALSE(agp::parse_text("##agp-version\t3.0\n", "a.agp", file, fault));
  EXPECT_EQ(fault, "a.agp line 1: AGP version '3.0' is not 1.1, 2.0 or 2.1");
}

// A byte order mark is no part of the first line: the header still comes
// first and the first object keeps its name. A NUL in a name is refused.
TEST(AgpReader, ByteOrderMarkAndNul) {
  const agp::File marked = parse("\xEF\xBB\xBF##agp-version\t2.1\ns\t1\t4\t1\tW\tc\t1\t4\t+\n");
  EXPECT_EQ(marked.version, agp::Version::v2_1);
  EXPECT_EQ(parse("\xEF\xBB\xBFs\t1\t4\t1\tW\tc\t1\t4\t+\n").lines.at(0).object, "s");
  agp::File file;
  std::string fault;
  EXPECT_FALSE(agp::parse_text(std::string("s\t1\t4\t1\tW\tc\0d\t1\t4\t+\n", 20), "a.agp", file, fault));
  EXPECT_EQ(fault, "a.agp line 1: component name c\\0d holds a NUL byte");
}

// The lines of three cut sequences: "s" (contig, gap, contig), "lead" (a
// leading gap, contigs around a gap, a trailing gap) and "gaps" (no contig).
void write_cut_sequences(agp::Writer& writer) {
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
    agp::Version version;
    std::string text;
  };
  const Case cases[] = {
      {agp::Version::v1_1,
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
      {agp::Version::v2_1,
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
    OutputFile out;
    ASSERT_TRUE(out.open(dir.file("out.agp").c_str()));
    agp::Writer writer(out, c.version);
    write_cut_sequences(writer);
    ASSERT_TRUE(out.close());
    const std::string text = slurp(dir.file("out.agp"));
    EXPECT_EQ(text, c.text);
    // What is written reads back under the rules of its version.
    EXPECT_EQ(parse(text).version, c.version);
  }
}

TEST(Iupac, ComplementIsAnInvolutionOnTheCodesButU) {
  for (const char c : std::string("ACGTRYKMSWBDHVNacgtrykmswbdhvn")) {
    EXPECT_EQ(iupac::complement_code(iupac::complement_code(c)), c) << c;
  }
  EXPECT_EQ(iupac::complement_code('U'), 'A');
  EXPECT_EQ(iupac::complement_code('-'), '-');
  std::string odd = "ACGTR";
  iupac::reverse_complement(odd.data(), odd.size(), odd.data());
  EXPECT_EQ(odd, "YACGT");
}

}  // namespace
