// Black-box tests of scafjoin: the round trip through scafsplit on the
// examples and on random scaffold files, reverse complements, each AGP
// fault, polished contigs with -agp-out, and the faidx index.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

using blackbox::file_exists;
using blackbox::read_file;
using blackbox::run_tool;
using blackbox::RunResult;
using blackbox::startup_lines;
using blackbox::TempDir;

namespace {

struct Entry {
  std::string name;
  std::string bases;
  std::string quals;  // FASTQ only
};

// Content of a plain or gzip file.
std::string content(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::string text;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return text;
}

// FASTA (any width) or FASTQ (one line each) entries, names up to a blank.
std::vector<Entry> read_entries(const std::string& path) {
  std::vector<Entry> entries;
  const std::string text = content(path);
  size_t at = 0;
  bool fastq = false;
  std::vector<std::string> lines;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (!l.empty() && (l[0] == '>' || (l[0] == '@' && !fastq) || (l[0] == '@' && fastq))) {
      fastq = l[0] == '@';
      entries.push_back({l.substr(1, l.find(' ') == std::string::npos ? std::string::npos : l.find(' ') - 1), {}, {}});
      if (fastq) {
        entries.back().bases = lines.at(i + 1);
        entries.back().quals = lines.at(i + 3);
        i += 3;
      }
    } else if (!entries.empty()) {
      entries.back().bases += l;
    }
  }
  return entries;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// What scafsplit's AGP keeps of a scaffold (upper-cased): with AGP 1.1 from
// its start to its last written line, with AGP 2.1 from its first written
// contig to its last. Empty when the scaffold has no AGP line. Gaps are runs
// of three or more N; a final contig under 10 bases is dropped; a scaffold
// ending in exactly two N keeps only the first of them in its final contig.
std::string kept_by_agp(const std::string& raw, bool agp2) {
  const std::string s = upper(raw);
  const int64_t n = static_cast<int64_t>(s.size());
  struct Piece { int64_t begin, end; bool gap; };
  std::vector<Piece> pieces;
  int64_t start = 0;
  int64_t j = 0;
  char last = 's';
  while (j < n) {
    if (s[j] != 'N') { ++j; last = 's'; continue; }
    int64_t k = 0;
    while (j + k < n && s[j + k] == 'N') ++k;
    if (k >= 3) {
      if (j > start) pieces.push_back({start, j, false});
      pieces.push_back({j, j + k, true});
      start = j + k;
      last = 'g';
    } else {
      last = k == 2 ? 'p' : 's';
    }
    j += k;
  }
  if (n > 0 && last != 'g') {
    const int64_t end = last == 'p' ? n - 1 : n;
    if (end - start >= 10) pieces.push_back({start, end, false});
  }
  if (pieces.empty()) return "";
  if (!agp2) return s.substr(0, static_cast<size_t>(pieces.back().end));
  int64_t first = -1;
  int64_t lastEnd = -1;
  for (const Piece& p : pieces) {
    if (p.gap) continue;
    if (first < 0) first = p.begin;
    lastEnd = p.end;
  }
  if (first < 0) return "";
  return s.substr(static_cast<size_t>(first), static_cast<size_t>(lastEnd - first));
}

// Random scaffolds with what the splitter must meet: leading and trailing
// gaps, N and NN inside contigs, short finals, soft-masked bases, closing
// pairs, only-N and empty entries, and name prefixes that repeat contig
// names unless -unique 1.
std::vector<Entry> random_scaffolds(unsigned seed, bool fastq) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* prefixes[] = {"scaffold_", "ctg_", "scaffold_x", "NC_0000"};
  std::vector<Entry> out;
  const int count = 5 + pick(20);
  for (int i = 0; i < count; ++i) {
    Entry e;
    e.name = std::string(prefixes[pick(4)]) + std::to_string(i);
    const int shape = pick(12);
    if (shape == 0) {
      e.bases = "";
    } else if (shape == 1) {
      e.bases = std::string(static_cast<size_t>(3 + pick(5)), 'N');
    } else {
      if (pick(3) == 0) e.bases += std::string(static_cast<size_t>(3 + pick(6)), 'N');
      const int pieces = 1 + pick(6);
      for (int p = 0; p < pieces; ++p) {
        const int len = 1 + pick(p == pieces - 1 ? 14 : 150);
        for (int b = 0; b < len; ++b) {
          const int r = pick(40);
          e.bases += r < 1 ? 'N' : r < 2 ? 'n' : r < 4 ? "acgt"[pick(4)] : r < 5 ? "RYKMSWBDHV"[pick(10)] : "ACGT"[pick(4)];
          if (pick(60) == 0) e.bases += "NN";
        }
        if (p + 1 < pieces) e.bases += std::string(static_cast<size_t>(3 + pick(12)), pick(2) ? 'N' : 'n');
      }
      const int tail = pick(5);
      if (tail == 0) e.bases += std::string(static_cast<size_t>(3 + pick(6)), 'N');
      if (tail == 1) e.bases += "NN";
    }
    if (fastq) {
      for (size_t b = 0; b < e.bases.size(); ++b) e.quals += static_cast<char>('#' + pick(40));
    }
    out.push_back(e);
  }
  return out;
}

std::string format_entries(const std::vector<Entry>& entries, bool fastq) {
  std::string text;
  for (const Entry& e : entries) {
    if (fastq) {
      text += "@" + e.name + "\n" + e.bases + "\n+\n" + e.quals + "\n";
    } else {
      text += ">" + e.name + " some description\n";
      for (size_t at = 0; at < e.bases.size(); at += 70) text += e.bases.substr(at, 70) + "\n";
    }
  }
  return text;
}

// The scaffolds S2 must hold: each scaffold with an AGP line, cut to what
// the AGP keeps.
std::vector<Entry> expected_join(const std::vector<Entry>& scaffolds, bool agp2) {
  std::vector<Entry> expected;
  for (const Entry& e : scaffolds) {
    const std::string kept = kept_by_agp(e.bases, agp2);
    if (!kept.empty()) expected.push_back({e.name, kept, {}});
  }
  return expected;
}

void expect_same_scaffolds(const std::vector<Entry>& want, const std::vector<Entry>& got, bool fastq,
                           const std::string& what) {
  ASSERT_EQ(want.size(), got.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i].name, got[i].name) << what;
    EXPECT_EQ(want[i].bases, got[i].bases) << what << " scaffold " << want[i].name;
    if (fastq) {
      EXPECT_EQ(got[i].quals.size(), got[i].bases.size()) << what;
    }
  }
}

std::string last_line(const std::string& text) {
  if (text.empty()) return text;
  const size_t end = text.back() == '\n' ? text.size() - 1 : text.size();
  const size_t start = text.rfind('\n', end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// The example files: every name, and the bases the AGP keeps.
TEST(ScafjoinRoundTrip, Examples) {
  for (const std::string input : {"scaffolds.fa", "scaffolds.fq"}) {
    for (const bool agp2 : {false, true}) {
      TempDir dir;
      const std::string scaffolds = std::string(SOURCE_DIR) + "/examples/" + input;
      std::vector<std::string> split = {scaffolds, dir.file("c"), dir.file("a.agp")};
      if (agp2) split.insert(split.end(), {"-agp", "2"});
      ASSERT_EQ(run_tool("scafsplit", split).status, 0);
      const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c"), dir.file("s2")});
      ASSERT_EQ(r.status, 0) << r.out;
      const bool fastq = input.ends_with(".fq");
      expect_same_scaffolds(expected_join(read_entries(scaffolds), agp2), read_entries(dir.file("s2")), fastq,
                            input);
    }
  }
}

TEST(ScafjoinRoundTrip, ExampleConsole) {
  TempDir dir;
  ASSERT_EQ(run_tool("scafsplit", {std::string(SOURCE_DIR) + "/examples/scaffolds.fa", dir.file("c.fa"),
                                   dir.file("a.agp"), "-fastq", "0"})
                .status,
            0);
  const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("s2.fa")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, startup_lines("scafjoin") + "AGP file: " + dir.file("a.agp") +
                       " (AGP 1.1, 4 objects, 7 components, 5 gaps)\n"
                       "Contig file: " + dir.file("c.fa") + " (FASTA, read in AGP order)\n"
                       "Scaffold file: " + dir.file("s2.fa") + " (FASTA, 4 scaffolds, 601 bases)\n"
                       "Job finished\n");
  EXPECT_EQ(r.err, "");
}

// Every combination of scafsplit's forms on random scaffold files.
TEST(ScafjoinRoundTrip, RandomScaffoldFiles) {
  for (unsigned seed = 1; seed <= 2; ++seed) {
    for (const bool fastqIn : {false, true}) {
      const std::vector<Entry> scaffolds = random_scaffolds(seed * 7 + (fastqIn ? 1 : 0), fastqIn);
      TempDir dir;
      const std::string input = dir.write(fastqIn ? "s.fq" : "s.fa", format_entries(scaffolds, fastqIn));
      for (const char* fastqOut : {"0", "1"}) {
        for (const char* unique : {"0", "1"}) {
          for (const char* agp : {"1", "2"}) {
            for (const std::string gz : {"", ".gz"}) {
              const std::string what = std::string("seed ") + std::to_string(seed) + (fastqIn ? " fq" : " fa") +
                                        " -fastq " + fastqOut + " -unique " + unique + " -agp " + agp + " " + gz;
              const std::string contigs = dir.file("c" + gz);
              const std::string agpFile = dir.file("a.agp" + gz);
              const std::string joined = dir.file("s2" + gz);
              ASSERT_EQ(run_tool("scafsplit", {input, contigs, agpFile, "-fastq", fastqOut, "-unique", unique,
                                               "-agp", agp})
                            .status,
                        0)
                  << what;
              const RunResult r = run_tool("scafjoin", {agpFile, contigs, joined});
              ASSERT_EQ(r.status, 0) << what << "\n" << r.out;
              EXPECT_NE(r.out.find("read in AGP order"), std::string::npos) << what;
              expect_same_scaffolds(expected_join(scaffolds, std::string(agp) == "2"), read_entries(joined),
                                    std::string(fastqOut) == "1", what);
            }
          }
        }
      }
    }
  }
}

// One contig holding every code, joined reversed: each complemented in its
// own case, U to A, anything else kept.
TEST(Scafjoin, ReverseComplementOfEveryIupacCode) {
  TempDir dir;
  const std::string bases = "ACGTURYKMSWBDHVNacgturykmswbdhvn-.*";
  const std::string expected = "*.-nbdhvwskmryaacgtNBDHVWSKMRYAACGT";
  dir.write("c.fa", ">c1\n" + bases + "\n");
  dir.write("a.agp", "s\t1\t" + std::to_string(bases.size()) + "\t1\tW\tc1\t1\t" + std::to_string(bases.size()) +
                         "\t-\n");
  const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa"), "-width", "0"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir.file("s.fa")), ">s\n" + expected + "\n");
}

// Orientations and ranges: a piece of a contig forward, the same contig
// reversed, unknown orientations read forward; FASTQ qualities follow.
TEST(Scafjoin, RangesOrientationsAndQualities) {
  TempDir dir;
  dir.write("c.fq", "@c1\nAACCGGTTAC\n+\nABCDEFGHIJ\n@c2\nGGGATTT\n+\n0123456\n");
  dir.write("a.agp",
            "##agp-version\t2.1\n"
            "s\t1\t4\t1\tW\tc1\t2\t5\t+\n"
            "s\t5\t7\t2\tN\t3\tscaffold\tyes\tpaired-ends\n"
            "s\t8\t10\t3\tW\tc1\t8\t10\t-\n"
            "s\t11\t17\t4\tW\tc2\t1\t7\t?\n"
            "t\t1\t7\t1\tW\tc2\t1\t7\tna\n");
  const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fq"), dir.file("s.fq")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir.file("s.fq")),
            "@s\nACCGNNNGTAGGGATTT\n+\nBCDE!!!JIH0123456\n"
            "@t\nGGGATTT\n+\n0123456\n");
  EXPECT_NE(r.out.find("read through the index"), std::string::npos);
}

TEST(Scafjoin, Widths) {
  TempDir dir;
  dir.write("c.fa", ">c1\nACGTACGTAC\n>c2\nGGGGG\n");
  dir.write("a.agp", "s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t11\t13\t2\tN\t3\tfragment\tyes\ns\t14\t18\t3\tW\tc2\t1\t5\t+\n");
  struct Case { const char* width; const char* want; };
  const Case cases[] = {
      {"0", ">s\nACGTACGTACNNNGGGGG\n"},
      {"6", ">s\nACGTAC\nGTACNN\nNGGGGG\n"},
      {"7", ">s\nACGTACG\nTACNNNG\nGGGG\n"},
      {"60", ">s\nACGTACGTACNNNGGGGG\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa"), "-width", c.width});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir.file("s.fa")), c.want) << c.width;
  }
}

// .gz outputs are BGZF at the level asked for: the same content, smaller
// at a higher level.
TEST(Scafjoin, CompressionLevelOfGzOutputs) {
  TempDir dir;
  std::string bases;
  for (int i = 0; i < 20000; ++i) bases += "ACGTTGCA"[(i * 7 + i / 13) % 8];
  dir.write("c.fa", ">c1\n" + bases + "\n");
  const std::string n = std::to_string(bases.size());
  dir.write("a.agp", "s\t1\t" + n + "\t1\tW\tc1\t1\t" + n + "\t+\n");
  std::map<std::string, uintmax_t> sizes;
  for (const char* level : {"0", "9"}) {
    const std::string out = dir.file(std::string("s") + level + ".fa.gz");
    const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), out, "-level", level});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_entries(out).at(0).bases, bases);
    EXPECT_EQ(read_file(out).substr(12, 4), std::string("BC\x02\x00", 4));  // the BGZF block header
    sizes[level] = std::filesystem::file_size(out);
  }
  EXPECT_LT(sizes["9"] * 2, sizes["0"]);
}

// Each rule, one line of AGP that breaks it, and the message that names it.
TEST(Scafjoin, AgpFaults) {
  struct Case {
    const char* agp;
    const char* rule;
  };
  const Case cases[] = {
      {"s\t1\t10\t1\tW\tc1\t1\t10\n", "line 1: expected 9 columns, found 8"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\t+\textra\n", "line 1: expected 9 columns, found 10"},
      {"\t1\t10\t1\tW\tc1\t1\t10\t+\n", "line 1: column 1 (object) is empty"},
      {"s\t0\t10\t1\tW\tc1\t1\t10\t+\n", "line 1: column 2 (object_beg) is not a positive integer: '0'"},
      {"s\t1\tx\t1\tW\tc1\t1\t10\t+\n", "line 1: column 3 (object_end) is not a positive integer: 'x'"},
      {"s\t1\t10\t-1\tW\tc1\t1\t10\t+\n", "line 1: column 4 (part_number) is not a positive integer: '-1'"},
      {"s\t5\t4\t1\tW\tc1\t1\t10\t+\n", "line 1: object_end 4 is before object_beg 5"},
      {"s\t1\t10\t1\tX\tc1\t1\t10\t+\n", "line 1: component type 'X' is not one of A D F G O P W N U"},
      {"s\t1\t10\t1\tW\t\t1\t10\t+\n", "line 1: column 6 (component_id) is empty"},
      {"s\t1\t10\t1\tW\tc1\t0\t10\t+\n", "line 1: column 7 (component_beg) is not a positive integer: '0'"},
      {"s\t1\t1\t1\tW\tc1\t3\t2\t+\n", "line 1: component_end 2 is before component_beg 3"},
      {"s\t1\t10\t1\tW\tc1\t1\t9\t+\n", "line 1: component span 9 differs from object span 10"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\tx\n", "line 1: orientation 'x' is not one of + - ? 0 na"},
      {"s\t2\t11\t1\tW\tc1\t1\t10\t+\n", "line 1: object s begins at 2, not 1"},
      {"s\t1\t10\t3\tW\tc1\t1\t10\t+\n", "line 1: part number 3, expected 1"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t12\t13\t2\tN\t2\tfragment\tyes\n",
       "line 2: object_beg 12 does not follow object_end 10 of line 1"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t11\t12\t3\tN\t2\tfragment\tyes\n", "line 2: part number 3, expected 2"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t11\t12\t2\tN\t3\tfragment\tyes\n",
       "line 2: gap length 3 differs from object span 2"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t11\t12\t2\tN\t2\tscaffold\tyes\n",
       "line 2: gap type 'scaffold' is not an AGP 1.1 gap type"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t11\t12\t2\tN\t2\tfragment\tmaybe\n", "line 2: linkage 'maybe' is not yes or no"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\t?\ns\t11\t12\t2\tN\t2\tfragment\tyes\n",
       "line 1: orientation '?' is not one of + - 0 na"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t11\t12\t2\tN\t2\tscaffold\tyes\tmap\n",
       "line 3: object s ends with a gap"},  // with a 2.1 header, below
      {"s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t11\t12\t2\tN\t2\tfragment\tyes\tpaired-ends\n",
       "line 2: gap type 'fragment' is not an AGP 2.1 gap type"},
      {"s\t1\t2\t1\tN\t2\tscaffold\tyes\tpaired-ends\ns\t3\t12\t2\tW\tc1\t1\t10\t+\n",
       "line 1: object s begins with a gap"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t11\t12\t2\tN\t2\tscaffold\tno\tna\ns\t13\t20\t3\tW\tc2\t1\t8\t+\n",
       "line 2: gap type scaffold needs linkage yes"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t11\t12\t2\tN\t2\tcontig\tyes\tmap\ns\t13\t20\t3\tW\tc2\t1\t8\t+\n",
       "line 2: gap type contig needs linkage no"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t11\t12\t2\tN\t2\tscaffold\tyes\tna\ns\t13\t20\t3\tW\tc2\t1\t8\t+\n",
       "line 2: linkage yes needs linkage evidence other than na"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t11\t12\t2\tN\t2\tcontig\tno\tmap\ns\t13\t20\t3\tW\tc2\t1\t8\t+\n",
       "line 2: linkage no needs linkage evidence na, not 'map'"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t11\t12\t2\tN\t2\tscaffold\tyes\tmap;na\ns\t13\t20\t3\tW\tc2\t1\t8\t+\n",
       "line 2: linkage evidence na cannot stand with other evidence"},
      {"s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t11\t110\t2\tU\t100\tscaffold\tyes\tmap\ns\t111\t118\t3\tW\tc2\t1\t8\t+\n"
       "t\t1\t10\t1\tW\tc1\t1\t10\t+\nt\t11\t60\t2\tU\t50\tscaffold\tyes\tmap\nt\t61\t68\t3\tW\tc2\t1\t8\t+\n",
       "line 5: U gap length 50 is not 100"},
      {"s\t1\t10\t1\tW\tc9\t1\t10\t+\n", "line 1: component c9 is not in "},
      {"s\t1\t5\t1\tW\tc2\t5\t9\t+\n", "line 1: component range 5..9 lies outside c2, which has 8 bases in "},
      {"s\t1\t12\t1\tW\tc1\t1\t12\t+\n", "line 1: component c1 has 10 bases in "},
  };
  const std::string v21 = "##agp-version\t2.1\n";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    TempDir dir;
    dir.write("c.fa", ">c1\nACGTACGTAC\n>c2\nGGGGAAAA\n");
    const bool needs21 = std::string(c.rule).find("ends with a gap") != std::string::npos;
    const bool header = needs21 || std::string(c.rule).find("begins with a gap") != std::string::npos;
    // Rules that hold only under AGP 2.1 get its header (the line numbers
    // above count it).
    dir.write("a.agp", (header ? v21 : std::string()) + c.agp);
    dir.write("s.fa", "old\n");
    const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa")});
    EXPECT_EQ(r.status, 1) << c.agp;
    std::string rule = c.rule;
    if (header && rule.starts_with("line 1:")) rule = "line 2:" + rule.substr(7);
    const std::string want = "ERROR scafjoin: " + dir.file("a.agp") + " " + rule;
    EXPECT_TRUE(last_line(r.out).starts_with(want)) << last_line(r.out) << "\nwanted: " << want;
    EXPECT_EQ(r.err, last_line(r.out) + "\n");
    EXPECT_EQ(read_file(dir.file("s.fa")), "old\n") << c.agp;
    const RunResult check = run_tool("scafjoin", {"-check", dir.file("a.agp"), dir.file("c.fa")});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(last_line(check.out), last_line(r.out));
  }
}

// Scaffolders write words of their own as linkage evidence (Ragout: the
// supporting genomes). They change no base: warned once, and joined.
TEST(Scafjoin, UnknownLinkageEvidenceIsWarnedAbout) {
  TempDir dir;
  dir.write("c.fa", ">c1\nACGTACGTAC\n>c2\nGGGGAAAA\n");
  dir.write("a.agp",
            "##agp-version  2.0\n"
            "s\t1\t10\t1\tW\tc1\t1\t10\t+\ns\t11\t12\t2\tN\t2\tscaffold\tyes\tdh1:chr,~>\n"
            "s\t13\t20\t3\tW\tc2\t1\t8\t-\ns\t21\t22\t4\tN\t2\tscaffold\tyes\tmap;gossip\n"
            "s\t23\t32\t5\tW\tc1\t1\t10\t+\n");
  const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Warning: scafjoin: " + dir.file("a.agp") +
                       " has linkage evidence outside the AGP 2.1 list in 2 gap lines (first line 3: 'dh1:chr,~>'); "
                       "it changes no base and is kept as written\n"),
            std::string::npos)
      << r.out;
  // A workflow engine keeps standard error: the warning is there too.
  EXPECT_NE(r.err.find("Warning: scafjoin: " + dir.file("a.agp") + " has linkage evidence"), std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(dir.file("s.fa")), ">s\nACGTACGTACNNTTTTCCCCNNACGTACGTAC\n");
}

// Scaffolds written to the file the console goes to would be mixed with the
// console lines: refused before anything is written.
TEST(Scafjoin, OutputThatIsStandardOutputIsRefused) {
  TempDir dir;
  dir.write("c.fa", ">c1\nACGTACGTAC\n");
  dir.write("a.agp", "s\t1\t10\t1\tW\tc1\t1\t10\t+\n");
  const std::string log = dir.file("log.txt");
  for (const std::string& out : {log, std::string("/dev/stdout")}) {
    blackbox::RunOptions toFile;
    toFile.stdoutPath = log;
    const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), out}, toFile);
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_NE(read_file(log).find("ERROR scafjoin: output file " + out + " is standard output\n"), std::string::npos)
        << read_file(log);
    EXPECT_EQ(read_file(log).find(">c1"), std::string::npos);
  }
}

TEST(Scafjoin, CheckAlonePassesAndWritesNothing) {
  TempDir dir;
  dir.write("c.fa", ">c1\nACGTACGTAC\n");
  dir.write("a.agp", "##agp-version 2.1\n# a comment\ns\t1\t10\t1\tW\tc1\t1\t10\t+\n");
  const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), "-check"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Check passed: " + dir.file("a.agp") + " agrees with " + dir.file("c.fa")), std::string::npos);
  // In AGP order: read in one pass, no index made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// Contigs polished after the split: one longer, one shorter.
TEST(Scafjoin, PolishedContigsAndTheNewAgp) {
  TempDir dir;
  dir.write("s.fa", ">s1\nAAAAACCCCCNNNNNGGGGGTTTTTNNNACGTACGTAC\n>s2\nTTTTTTTTTTTT\n");
  ASSERT_EQ(run_tool("scafsplit", {dir.file("s.fa"), dir.file("c.fa"), dir.file("a.agp"), "-fastq", "0",
                                   "-unique", "1"})
                .status,
            0);
  // Polished: contig 0 gains three bases, contig 1 loses two.
  dir.write("p.fa", ">contig_000000000\nAAAAACCCCCGGG\n>contig_000000001\nGGGGGTTT\n>contig_000000002\nACGTACGTAC\n"
                    ">contig_000000003\nTTTTTTTTTTTT\n");
  const RunResult refused = run_tool("scafjoin", {dir.file("a.agp"), dir.file("p.fa"), dir.file("j.fa")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(last_line(refused.out),
            "ERROR scafjoin: " + dir.file("a.agp") + " line 1: component contig_000000000 has 13 bases in " +
                dir.file("p.fa") +
                ", not 10: its length changed (polished?); add -agp-out FILE to join the whole new component "
                "and write the AGP with new coordinates");
  EXPECT_FALSE(file_exists(dir.file("j.fa")));

  const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("p.fa"), dir.file("j.fa"), "-agp-out",
                                            dir.file("new.agp")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("AGP with new coordinates: " + dir.file("new.agp") + " (2 components changed length)"),
            std::string::npos);
  EXPECT_EQ(read_file(dir.file("j.fa")), ">s1\nAAAAACCCCCGGGNNNNNGGGGGTTTNNNACGTACGTAC\n>s2\nTTTTTTTTTTTT\n");
  EXPECT_EQ(read_file(dir.file("new.agp")),
            "s1\t1\t13\t1\tW\tcontig_000000000\t1\t13\t+\n"
            "s1\t14\t18\t2\tN\t5\tfragment\tyes\n"
            "s1\t19\t26\t3\tW\tcontig_000000001\t1\t8\t+\n"
            "s1\t27\t29\t4\tN\t3\tfragment\tyes\n"
            "s1\t30\t39\t5\tW\tcontig_000000002\t1\t10\t+\n"
            "s2\t1\t12\t1\tW\tcontig_000000003\t1\t12\t+\n");
  // Read back: the new AGP agrees with the polished contigs and joins them
  // into the same scaffolds.
  const RunResult again = run_tool("scafjoin", {dir.file("new.agp"), dir.file("p.fa"), dir.file("k.fa")});
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(read_file(dir.file("k.fa")), read_file(dir.file("j.fa")));
  EXPECT_EQ(run_tool("scafjoin", {"-check", dir.file("new.agp"), dir.file("p.fa")}).status, 0);
}

TEST(Scafjoin, PartOfAChangedComponentIsRefused) {
  TempDir dir;
  dir.write("c.fa", ">c1\nACGTACG\n");
  dir.write("a.agp", "s\t1\t6\t1\tW\tc1\t3\t8\t+\n");
  const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa"), "-agp-out",
                                            dir.file("n.agp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(last_line(r.out), "ERROR scafjoin: " + dir.file("a.agp") +
                                  " line 1: component range 3..8 lies outside c1, which has 7 bases in " +
                                  dir.file("c.fa") +
                                  " (only a line that uses a whole component, 1 to its length, can take a new length)");
  EXPECT_FALSE(file_exists(dir.file("s.fa")));
  EXPECT_FALSE(file_exists(dir.file("n.agp")));
}

// Contigs out of AGP order in a folder the run may not write: the index is
// built in a temporary folder and nothing is left beside the contigs.
TEST(Scafjoin, MissingIndexInAReadOnlyFolder) {
  TempDir dir;
  const std::string ro = dir.file("ro");
  const std::string out = dir.file("out");
  std::filesystem::create_directory(ro);
  std::filesystem::create_directory(out);
  blackbox::write_file(ro + "/c.fa", ">c1\nAAAACCCC\n>c2\nGGGGTTTT\n");
  blackbox::write_file(ro + "/a.agp", "s\t1\t8\t1\tW\tc2\t1\t8\t+\ns\t9\t16\t2\tW\tc1\t1\t8\t-\n");
  std::filesystem::permissions(ro, std::filesystem::perms(0555));
  std::filesystem::permissions(out, std::filesystem::perms(0777));
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  blackbox::RunOptions options;
  options.unprivileged = true;
  const RunResult r = run_tool("scafjoin", {ro + "/a.agp", ro + "/c.fa", out + "/s.fa"}, options);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(out + "/s.fa"), ">s\nGGGGTTTTGGGGTTTT\n");
  EXPECT_NE(r.out.find("Index built in a temporary folder and removed (" + ro + "/c.fa.fai cannot be written)"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(file_exists(ro + "/c.fa.fai"));
  std::filesystem::permissions(ro, std::filesystem::perms(0755));
}

// BGZF contigs get a .fai and a .gzi; plain gzip ones out of order are
// refused with the way out.
TEST(Scafjoin, CompressedContigsThroughTheIndex) {
  TempDir dir;
  dir.write("s.fa", ">s1\nAAAAACCCCCNNNNNGGGGGTTTTT\n");
  ASSERT_EQ(run_tool("scafsplit", {dir.file("s.fa"), dir.file("c.fa.gz"), dir.file("a.agp"), "-fastq", "0"}).status,
            0);
  // Out of order: the second component first.
  dir.write("b.agp", "t\t1\t10\t1\tW\tcontig_000000001\t1\t10\t+\nt\t11\t20\t2\tW\tcontig_000000000\t1\t10\t+\n");
  const RunResult r = run_tool("scafjoin", {dir.file("b.agp"), dir.file("c.fa.gz"), dir.file("t.fa")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir.file("t.fa")), ">t\nGGGGGTTTTTAAAAACCCCC\n");
  EXPECT_TRUE(file_exists(dir.file("c.fa.gz.fai")));
  EXPECT_TRUE(file_exists(dir.file("c.fa.gz.gzi")));

  gzFile g = gzopen(dir.file("p.fa.gz").c_str(), "wb");
  const std::string text = content(dir.file("c.fa.gz"));
  gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
  gzclose(g);
  const RunResult inOrder = run_tool("scafjoin", {dir.file("a.agp"), dir.file("p.fa.gz"), dir.file("u.fa")});
  EXPECT_EQ(inOrder.status, 0) << inOrder.out;
  const RunResult refused = run_tool("scafjoin", {dir.file("b.agp"), dir.file("p.fa.gz"), dir.file("u.fa")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(last_line(refused.out), "ERROR scafjoin: " + dir.file("p.fa.gz") +
                                        " is gzip-compressed but not BGZF, so its contigs cannot be read out of "
                                        "order; recompress it with bgzip (zcat " + dir.file("p.fa.gz") +
                                        " | bgzip > contigs.fa.gz)");
}

// A stale index (older than the contigs, as after polishing in place) is
// built again, not trusted.
TEST(Scafjoin, StaleIndexIsRebuilt) {
  TempDir dir;
  dir.write("c.fa", ">c1\nAAAA\n>c2\nCCCC\n");
  dir.write("a.agp", "s\t1\t4\t1\tW\tc2\t1\t4\t+\n");
  ASSERT_EQ(run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa")}).status, 0);
  dir.write("c.fa", ">c0\nTTTTTTTTTTTT\n>c2\nGGGG\n");
  const auto old = std::filesystem::last_write_time(dir.file("c.fa")) - std::chrono::hours(1);
  std::filesystem::last_write_time(dir.file("c.fa.fai"), old);
  const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir.file("s.fa")), ">s\nGGGG\n");
  EXPECT_NE(r.out.find("Index built: " + dir.file("c.fa.fai")), std::string::npos);
}

// An index that does not describe the file (newer, so not rebuilt): the
// line ends are not where it says, and the run stops instead of joining
// the wrong bases.
TEST(Scafjoin, IndexOfAnotherFileIsCaught) {
  TempDir dir;
  dir.write("c.fa", ">c1\nAAAA\n>c2\nCCCCCCCC\n");
  dir.write("a.agp", "s\t1\t8\t1\tW\tc2\t1\t8\t+\n");
  dir.write("c.fa.fai", "c1\t4\t4\t4\t5\nc2\t8\t6\t4\t5\n");
  const auto later = std::filesystem::last_write_time(dir.file("c.fa")) + std::chrono::hours(1);
  std::filesystem::last_write_time(dir.file("c.fa.fai"), later);
  const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(last_line(r.out), "ERROR scafjoin: cannot read contig c2 of " + dir.file("c.fa") + " where " +
                                  dir.file("c.fa.fai") + " says it lies (an index of another file? delete it to "
                                  "rebuild it)");
  EXPECT_FALSE(file_exists(dir.file("s.fa")));
}

TEST(Scafjoin, CommandLineFaults) {
  TempDir dir;
  dir.write("c.fa", ">c1\nAAAA\n");
  dir.write("a.agp", "s\t1\t4\t1\tW\tc1\t1\t4\t+\n");
  const std::string usage =
      "Usage: scafjoin <agp file> <contig file> <scaffold file> [-agp-out FILE] [-width N] [-level N]\n"
      "       scafjoin -check <agp file> <contig file> [-agp-out FILE]\n";
  struct Case {
    std::vector<std::string> args;
    std::string last;
  };
  const std::vector<Case> cases = {
      {{}, usage},
      {{dir.file("a.agp"), dir.file("c.fa")}, usage},
      {{"-check", dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa")}, usage},
      {{dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa"), "-width"}, usage},
      {{dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa"), "-width", "x"},
       "ERROR scafjoin: -width needs a number of 0 or more, not 'x'\n"},
      {{dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa"), "-level", "10"},
       "ERROR scafjoin: -level needs a number from 0 to 9, not '10'\n"},
      {{dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa"), "-wdith", "3"},
       "ERROR scafjoin: unknown option -wdith\n"},
      {{dir.file("a.agp"), dir.file("c.fa"), dir.file("c.fa")},
       "ERROR scafjoin: output file " + dir.file("c.fa") + " is the input file " + dir.file("c.fa") + "\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_tool("scafjoin", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(c.last)) << r.out;
  }
  EXPECT_EQ(read_file(dir.file("c.fa")), ">c1\nAAAA\n");
}

}  // namespace
