// Black-box tests of scafjoin: the round trip through scafsplit on the
// examples and on random scaffold files, reverse complements, each AGP
// fault, polished contigs with -agp-out, and the faidx index.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <htslib/bgzf.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

using blackbox::file_exists;
using blackbox::read_file;
using blackbox::run_tool;
using blackbox::RunResult;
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
  // scafjoin runs no start-up listing: no older caller expects one.
  EXPECT_EQ(r.out, "AGP file: " + dir.file("a.agp") +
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
  const std::string p = dir.file("p.fa.gz");
  EXPECT_EQ(last_line(refused.out), "ERROR scafjoin: " + p +
                                        " is gzip-compressed but not BGZF, so its contigs cannot be read out of "
                                        "order; recompress it with bgzip: (set -C && zcat -- " + p + " > " + p +
                                        ".plain && bgzip -c -- " + p + ".plain > " + p + ".bgzf) && rm -- " + p +
                                        ".plain && mv -- " + p + ".bgzf " + p);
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

// An index that does not describe the file (newer, so not stale by its
// time): its records are not where it says, and it is built again instead
// of joining the wrong bases.
TEST(Scafjoin, IndexOfAnotherFileIsCaught) {
  TempDir dir;
  dir.write("c.fa", ">c1\nAAAA\n>c2\nCCCCCCCC\n");
  dir.write("a.agp", "s\t1\t8\t1\tW\tc2\t1\t8\t+\n");
  dir.write("c.fa.fai", "c1\t4\t4\t4\t5\nc2\t8\t6\t4\t5\n");
  const auto later = std::filesystem::last_write_time(dir.file("c.fa")) + std::chrono::hours(1);
  std::filesystem::last_write_time(dir.file("c.fa.fai"), later);
  const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir.file("s.fa")), ">s\nCCCCCCCC\n");
  EXPECT_NE(r.out.find("Index built: " + dir.file("c.fa.fai") + " (the one there did not describe the file)"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(dir.file("c.fa.fai")), "c1\t4\t4\t4\t5\nc2\t8\t13\t8\t9\n");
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

// Runs scafjoin with standard output to a file and kills it when it has not
// ended within `seconds`: a hang shows as status -1.
RunResult run_bounded(const std::vector<std::string>& args, const TempDir& dir, int seconds = 60,
                      blackbox::RunOptions options = {}) {
  options.stdoutPath = dir.file("bounded.out");
  const int pid = blackbox::start_tool("scafjoin", args, options);
  RunResult r;
  int status = 0;
  for (int i = 0; i < seconds * 20; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      r.out = read_file(options.stdoutPath);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  r.out = read_file(options.stdoutPath);
  return r;
}

std::string reverse_complement(const std::string& s) {
  std::string out(s.rbegin(), s.rend());
  for (char& c : out) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : c;
  return out;
}

// The reproduction: one record, two lines naming pieces of it. Read in AGP
// order or through the index, with or without -agp-out, the same scaffold;
// no length "changed" and the AGP comes back as it was.
TEST(Scafjoin, ContigNamedByTwoLinesIsCutIntoPieces) {
  TempDir dir;
  const std::string agp =
      "s1\t1\t10\t1\tW\tiu\t1\t10\t+\ns1\t11\t20\t2\tN\t10\tclone\tyes\ns1\t21\t35\t3\tW\tiu\t11\t25\t-\n";
  dir.write("a.agp", agp);
  dir.write("in_order.fa", ">iu\nAAAAACCCCCGGGGGTTTTTACGTA\n");
  dir.write("indexed.fa", ">other\nGG\n>iu\nAAAAACCCCCGGGGGTTTTTACGTA\n");
  for (const std::string contigs : {"in_order.fa", "indexed.fa"}) {
    for (const bool agpOut : {false, true}) {
      std::vector<std::string> args = {dir.file("a.agp"), dir.file(contigs), dir.file("s.fa")};
      if (agpOut) args.insert(args.end(), {"-agp-out", dir.file("new.agp")});
      const RunResult r = run_tool("scafjoin", args);
      ASSERT_EQ(r.status, 0) << contigs << "\n" << r.out;
      EXPECT_EQ(read_file(dir.file("s.fa")), ">s1\nAAAAACCCCCNNNNNNNNNNTACGTAAAAACCCCC\n") << contigs;
      if (agpOut) {
        EXPECT_EQ(read_file(dir.file("new.agp")), agp);
        EXPECT_NE(r.out.find("(0 components changed length)"), std::string::npos) << r.out;
      }
    }
  }
}

// Random contigs and an AGP that names some of them on several lines
// (pieces, either orientation), joined from the contigs written in AGP
// order (each where it is first named) and shuffled: the same scaffolds.
TEST(ScafjoinRoundTrip, ContigsNamedOnSeveralLines) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<Entry> contigs;
    const int count = 4 + pick(6);
    for (int i = 0; i < count; ++i) {
      Entry e{"ctg" + std::to_string(i), {}, {}};
      const int length = 20 + pick(150);
      for (int b = 0; b < length; ++b) e.bases += "ACGT"[pick(4)];
      contigs.push_back(e);
    }
    struct Part { int contig; bool reverse; int64_t begin = 1; int64_t end = 0; };
    std::vector<std::vector<Part>> objects(2 + static_cast<size_t>(pick(3)));
    std::map<int, int> uses;
    for (auto& parts : objects) {
      const int n = 1 + pick(4);
      for (int p = 0; p < n; ++p) {
        parts.push_back({pick(count), pick(2) == 1});
        ++uses[parts.back().contig];
      }
    }
    objects[0].push_back({objects[0][0].contig, true});  // at least one contig named twice
    ++uses[objects[0][0].contig];
    for (auto& parts : objects) {
      for (Part& part : parts) {
        const int64_t length = static_cast<int64_t>(contigs[static_cast<size_t>(part.contig)].bases.size());
        if (uses[part.contig] == 1) {
          part.end = length;  // a contig named once is used whole
          continue;
        }
        part.begin = 1 + pick(static_cast<int>(length) - 1);
        part.end = part.begin + pick(static_cast<int>(length - part.begin + 1));
        if (pick(3) == 0) part.begin = 1;
      }
    }
    std::string agp;
    std::vector<Entry> expected;
    std::vector<int> firstUse;
    for (size_t o = 0; o < objects.size(); ++o) {
      Entry scaffold{"s" + std::to_string(o), {}, {}};
      int64_t at = 0;
      int part = 0;
      for (size_t p = 0; p < objects[o].size(); ++p) {
        const Part& x = objects[o][p];
        if (p > 0) {
          const int gap = 3 + pick(10);
          agp += scaffold.name + "\t" + std::to_string(at + 1) + "\t" + std::to_string(at + gap) + "\t" +
                 std::to_string(++part) + "\tN\t" + std::to_string(gap) + "\tfragment\tyes\n";
          scaffold.bases += std::string(static_cast<size_t>(gap), 'N');
          at += gap;
        }
        const Entry& c = contigs[static_cast<size_t>(x.contig)];
        const std::string piece = c.bases.substr(static_cast<size_t>(x.begin - 1), static_cast<size_t>(x.end - x.begin + 1));
        scaffold.bases += x.reverse ? reverse_complement(piece) : piece;
        agp += scaffold.name + "\t" + std::to_string(at + 1) + "\t" + std::to_string(at + x.end - x.begin + 1) + "\t" +
               std::to_string(++part) + "\tW\t" + c.name + "\t" + std::to_string(x.begin) + "\t" +
               std::to_string(x.end) + "\t" + (x.reverse ? "-" : "+") + "\n";
        at += x.end - x.begin + 1;
        if (std::find(firstUse.begin(), firstUse.end(), x.contig) == firstUse.end()) firstUse.push_back(x.contig);
      }
      expected.push_back(scaffold);
    }
    std::vector<Entry> inOrder;
    for (const int i : firstUse) inOrder.push_back(contigs[static_cast<size_t>(i)]);
    std::vector<Entry> shuffled(inOrder.rbegin(), inOrder.rend());
    TempDir dir;
    dir.write("a.agp", agp);
    dir.write("in_order.fa", format_entries(inOrder, false));
    dir.write("shuffled.fa", format_entries(shuffled, false));
    for (const std::string file : {"in_order.fa", "shuffled.fa"}) {
      const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file(file), dir.file("s.fa")});
      ASSERT_EQ(r.status, 0) << "seed " << seed << " " << file << "\n" << r.out << agp;
      expect_same_scaffolds(expected, read_entries(dir.file("s.fa")), false, "seed " + std::to_string(seed) + " " + file);
    }
  }
}

// scafsplit's names repeat when the name prefix changes: read in AGP order
// they are sound; moved out of order, the index could not tell which record
// a name means, and the run is refused before anything is written.
TEST(Scafjoin, RepeatedContigNamesAreReadInOrderOrRefused) {
  TempDir dir;
  dir.write("s.fa", ">ctg1\nAAAAACCCCCNNNNNGGGGGTTTTT\n>scaf2\nTTTTTGGGGGNNNNNCCCCCAAAAA\n");
  // -unique 0: contig numbers that restart with the name prefix.
  ASSERT_EQ(run_tool("scafsplit", {dir.file("s.fa"), dir.file("c.fa"), dir.file("a.agp"), "-fastq", "0", "-unique", "0"})
                .status,
            0);
  const std::vector<Entry> contigs = read_entries(dir.file("c.fa"));
  ASSERT_EQ(contigs.size(), 4u);
  ASSERT_EQ(contigs[0].name, contigs[2].name);  // the names repeat
  const RunResult ok = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("j.fa")});
  ASSERT_EQ(ok.status, 0) << ok.out;
  EXPECT_EQ(read_file(dir.file("j.fa")), ">ctg1\nAAAAACCCCCNNNNNGGGGGTTTTT\n>scaf2\nTTTTTGGGGGNNNNNCCCCCAAAAA\n");
  // One record moved to the end.
  dir.write("m.fa", format_entries({contigs[1], contigs[2], contigs[3], contigs[0]}, false));
  const RunResult moved = run_tool("scafjoin", {dir.file("a.agp"), dir.file("m.fa"), dir.file("k.fa")});
  EXPECT_EQ(moved.status, 1);
  EXPECT_EQ(last_line(moved.out),
            "ERROR scafjoin: " + dir.file("a.agp") + " line 1: contig " + contigs[0].name +
                " is the name of records 2 and 4 of " + dir.file("m.fa") +
                ", so looking it up cannot tell which one is meant; keep the contig file in the order of the AGP (as "
                "scafsplit writes it), or split with names unique in the file (scafsplit -unique 1)");
  EXPECT_FALSE(file_exists(dir.file("k.fa")));
  EXPECT_EQ(run_tool("scafjoin", {"-check", dir.file("a.agp"), dir.file("m.fa")}).status, 1);
  // Polished under repeated names, in AGP order: each record is a line's
  // own, so a longer one is a changed length, which such a name cannot take
  // (-agp-out or not); never the old length cut from the new record.
  std::vector<Entry> polished = contigs;
  polished[2].bases += "GGG";
  dir.write("p.fa", format_entries(polished, false));
  for (const bool agpOut : {false, true}) {
    std::vector<std::string> args = {dir.file("a.agp"), dir.file("p.fa"), dir.file("k.fa")};
    if (agpOut) args.insert(args.end(), {"-agp-out", dir.file("n.agp")});
    const RunResult r = run_tool("scafjoin", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.out), "ERROR scafjoin: " + dir.file("a.agp") + " line 4: component " + contigs[2].name +
                                    " has 13 bases in " + dir.file("p.fa") +
                                    ", not 10: its length changed (polished?), and its name is on other records too, "
                                    "so the new length cannot be taken; split with names unique in the file "
                                    "(scafsplit -unique 1)");
    EXPECT_FALSE(file_exists(dir.file("k.fa")));
  }
}

// A plain-gzip contig file read out of order is refused with a bgzip
// command; run as printed, with a name the shell would otherwise split or
// expand, it makes the file BGZF in place and scafjoin then works. The man
// page shows the very line the tool prints.
TEST(Scafjoin, SuggestedBgzipCommandWorksAsPrinted) {
  if (std::system("command -v bgzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "bgzip (Debian's tabix) not installed";
  const std::string text = ">c1\nAAAACCCC\n>c2\nGGGGTTTT\n";
  for (const std::string name : {"it's my $contigs.fa.gz", "contigs.fa.gz"}) {
    TempDir dir;
    gzFile g = gzopen(dir.file(name).c_str(), "wb");
    gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
    gzclose(g);
    dir.write("a.agp", "s\t1\t8\t1\tW\tc2\t1\t8\t+\ns\t9\t16\t2\tW\tc1\t1\t8\t+\n");
    blackbox::RunOptions here;
    here.cwd = dir.path();
    const RunResult refused = run_tool("scafjoin", {"a.agp", name, "s.fa"}, here);
    ASSERT_EQ(refused.status, 1);
    const std::string marker = "recompress it with bgzip: ";
    const std::string line = last_line(refused.out);
    ASSERT_NE(line.find(marker), std::string::npos) << line;
    const std::string command = line.substr(line.find(marker) + marker.size());
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + command).c_str()), 0) << command;
    EXPECT_EQ(read_file(dir.file(name)).substr(12, 2), "BC") << command;  // BGZF now
    EXPECT_EQ(content(dir.file(name)), text);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "leftovers of " << command;
    const RunResult r = run_tool("scafjoin", {"a.agp", name, "s.fa"}, here);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir.file("s.fa")), ">s\nGGGGTTTTAAAACCCC\n");
    // On a damaged file the command fails, and the file stays as it was.
    dir.write(name, read_file(dir.file(name)).substr(0, 30));
    const std::string before = read_file(dir.file(name));
    EXPECT_NE(std::system(("cd '" + dir.path() + "' && (" + command + ") 2>/dev/null").c_str()), 0);
    EXPECT_EQ(read_file(dir.file(name)), before);
    if (name == "contigs.fa.gz") {
      std::string page = read_file(std::string(SOURCE_DIR) + "/docs/man/scafjoin.1");
      for (size_t at; (at = page.find("\\-")) != std::string::npos;) page.erase(at, 1);  // roff's hyphens
      EXPECT_NE(page.find("\n" + line + "\n"), std::string::npos) << "scafjoin.1 lacks: " << line;
    }
  }
}

// A byte order mark before the first line is skipped; a NUL in a name would
// end the FASTA header there, and is refused.
TEST(Scafjoin, ByteOrderMarkIsSkippedAndNulInANameRefused) {
  TempDir dir;
  dir.write("c.fa", ">c1\nACGTACGTAC\n");
  const std::string bom = "\xEF\xBB\xBF";
  const std::string line = "s\t1\t10\t1\tW\tc1\t1\t10\t+\n";
  for (const std::string& agp : {bom + line, bom + "##agp-version\t2.1\n" + line, bom + "# made on Windows\r\n" + line}) {
    dir.write("a.agp", agp);
    const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir.file("s.fa")), ">s\nACGTACGTAC\n");
  }
  struct Case {
    std::string agp;
    std::string rule;
  };
  const Case cases[] = {
      {std::string("s\0x\t1\t10\t1\tW\tc1\t1\t10\t+\n", 23), "line 1: object name s\\0x holds a NUL byte"},
      {std::string("s\t1\t10\t1\tW\tc1\0y\t1\t10\t+\n", 23), "line 1: component name c1\\0y holds a NUL byte"},
  };
  for (const Case& c : cases) {
    dir.write("a.agp", c.agp);
    const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("n.fa")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.out), "ERROR scafjoin: " + dir.file("a.agp") + " " + c.rule);
    EXPECT_FALSE(file_exists(dir.file("n.fa")));
  }
}

// Every missing contig is named (up to ten, then how many more), in AGP
// order or through the index, and for a plain-gzip file too.
TEST(Scafjoin, EveryMissingContigIsNamed) {
  TempDir dir;
  dir.write("c.fa", ">c1\nACGT\n");
  gzFile g = gzopen(dir.file("c.fa.gz").c_str(), "wb");
  gzwrite(g, ">c1\nACGT\n", 9);
  gzclose(g);
  auto agp_of = [](int missing) {
    std::string text = "s\t1\t4\t1\tW\tc1\t1\t4\t+\n";
    for (int i = 1; i <= missing; ++i) {
      text += "s\t" + std::to_string(4 * i + 1) + "\t" + std::to_string(4 * i + 4) + "\t" + std::to_string(i + 1) +
              "\tW\tm" + std::to_string(i) + "\t1\t4\t+\n";
    }
    return text;
  };
  const std::string three = "; 3 components are not in it: m1 (line 2), m2 (line 3), m3 (line 4)";
  const std::string twelve =
      "; 12 components are not in it: m1 (line 2), m2 (line 3), m3 (line 4), m4 (line 5), m5 (line 6), m6 (line 7), "
      "m7 (line 8), m8 (line 9), m9 (line 10), m10 (line 11), and 2 more";
  for (const std::string contigs : {"c.fa", "c.fa.gz"}) {
    for (const auto& [n, tail] : {std::pair<int, std::string>{1, ""}, {3, three}, {12, twelve}}) {
      dir.write("a.agp", agp_of(n));
      const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file(contigs), dir.file("s.fa")});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(last_line(r.out), "ERROR scafjoin: " + dir.file("a.agp") + " line 2: component m1 is not in " +
                                      dir.file(contigs) + tail);
    }
  }
}

// An output that cannot be made stops the run before the inputs are read:
// the fault named is the output's, not the AGP's.
TEST(Scafjoin, OutputsAreCheckedBeforeTheInputs) {
  TempDir dir;
  dir.write("a.agp", "not an AGP line\n");
  dir.write("c.fa", ">c1\nACGT\n");
  const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("nodir/s.fa")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(last_line(r.out).starts_with("ERROR scafjoin: cannot create " + dir.file("nodir/s.fa"))) << r.out;
}

// Index files that do not describe the contig file: stale ones with an
// older time than they should have, offsets into another record of the same
// layout, values that cannot be, a FIFO, a symbolic link, a damaged .gzi.
// Each is built again (and the bases are right) or refused; never other
// bases with status 0.
TEST(Scafjoin, HostileIndexFilesAreRebuiltOrRefused) {
  // Three records of one layout (60 + 10 bases), in the form the name says.
  auto contig_text = [](int seed, const std::vector<int>& order, const std::string& description) {
    std::string text;
    for (const int i : order) {
      std::string bases;
      for (int b = 0; b < 70; ++b) bases += "ACGT"[(b * (i + 3 + seed) + b / (7 + seed)) % 4];
      text += ">contig_00000000" + std::to_string(i) + (i == 2 ? description : "") + "\n" + bases.substr(0, 60) +
              "\n" + bases.substr(60) + "\n";
    }
    return text;
  };
  auto write_contigs = [](const std::string& path, const std::string& text) {
    if (!path.ends_with(".gz")) {
      blackbox::write_file(path, text);
      return;
    }
    BGZF* out = bgzf_open(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(bgzf_write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(bgzf_close(out), 0);
  };
  auto fai_lines = [](const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    const std::string fai = read_file(path);
    for (size_t at = 0; at < fai.size();) {
      const size_t end = fai.find('\n', at);
      std::vector<std::string> f;
      const std::string row = fai.substr(at, end - at);
      for (size_t from = 0;;) {
        const size_t tab = row.find('\t', from);
        f.push_back(row.substr(from, tab == std::string::npos ? tab : tab - from));
        if (tab == std::string::npos) break;
        from = tab + 1;
      }
      rows.push_back(f);
      at = end + 1;
    }
    return rows;
  };
  auto write_fai = [](const std::string& path, const std::vector<std::vector<std::string>>& rows) {
    std::string fai;
    for (const auto& f : rows) {
      for (size_t k = 0; k < f.size(); ++k) fai += (k > 0 ? "\t" : "") + f[k];
      fai += "\n";
    }
    blackbox::write_file(path, fai);
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& contigs)> spoil;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"contigs changed, index left with a later time (cp -p of older contigs)",
       [&](const std::string& contigs) {
         // Other bases, the records in another order, one header longer.
         write_contigs(contigs, contig_text(1, {1, 2, 0}, " polished"));
         const auto older = std::filesystem::last_write_time(contigs + ".fai") - std::chrono::hours(1);
         std::filesystem::last_write_time(contigs, older);
       },
       false},
      {"offsets of two records of one layout swapped",
       [&](const std::string& contigs) {
         auto rows = fai_lines(contigs + ".fai");
         std::swap(rows[0][2], rows[1][2]);
         write_fai(contigs + ".fai", rows);
       },
       false},
      {"an offset that points at another record of the same layout",
       [&](const std::string& contigs) {
         auto rows = fai_lines(contigs + ".fai");
         rows[1][2] = rows[0][2];
         rows.erase(rows.begin());
         write_fai(contigs + ".fai", rows);
       },
       false},
      {"a line width of 10^18",
       [&](const std::string& contigs) {
         auto rows = fai_lines(contigs + ".fai");
         rows[0][4] = "1000000000000000000";
         write_fai(contigs + ".fai", rows);
       },
       false},
      {"a length past the end of the file",
       [&](const std::string& contigs) {
         auto rows = fai_lines(contigs + ".fai");
         rows[2][1] = "999999999999999";
         write_fai(contigs + ".fai", rows);
       },
       false},
      {"a last line cut short",
       [&](const std::string& contigs) {
         const std::string fai = read_file(contigs + ".fai");
         blackbox::write_file(contigs + ".fai", fai.substr(0, fai.size() - 3));
       },
       false},
      {"a symbolic link to the index of another file",
       [&](const std::string& contigs) {
         const std::string other = contigs.substr(0, contigs.rfind('/')) + "/other.fai";
         blackbox::write_file(other, "contig_000000000\t70\t20\t60\t61\n");
         std::filesystem::remove(contigs + ".fai");
         std::filesystem::create_symlink(other, contigs + ".fai");
       },
       false},
      {"a FIFO nobody writes",
       [](const std::string& contigs) {
         std::filesystem::remove(contigs + ".fai");
         ASSERT_EQ(::mkfifo((contigs + ".fai").c_str(), 0644), 0);
       },
       true},
      {"a .gzi of a billion blocks",
       [](const std::string& contigs) {
         if (contigs.ends_with(".gz")) blackbox::write_file(contigs + ".gzi", std::string("\x00\xca\x9a\x3b\0\0\0\0", 8));
       },
       false},
      {"a .gzi whose one block lies elsewhere",
       [](const std::string& contigs) {
         std::string gzi(8 + 16, '\0');
         gzi[0] = 1;
         gzi[8] = 7;    // a block at byte 7 of the file
         gzi[16] = 10;  // holding content from byte 10 on
         if (contigs.ends_with(".gz")) blackbox::write_file(contigs + ".gzi", gzi);
       },
       false},
      {"a .gzi that is a FIFO",
       [](const std::string& contigs) {
         if (!contigs.ends_with(".gz")) return;
         std::filesystem::remove(contigs + ".gzi");
         ASSERT_EQ(::mkfifo((contigs + ".gzi").c_str(), 0644), 0);
       },
       true},
  };
  for (const std::string name : {"c.fa", "c.fa.gz"}) {
    for (const Case& c : cases) {
      const std::string what = name + ": " + c.what;
      if (!name.ends_with(".gz") && std::string(c.what).find(".gzi") != std::string::npos) continue;
      TempDir dir;
      const std::string contigs = dir.file(name);
      write_contigs(contigs, contig_text(0, {0, 1, 2}, ""));
      // Out of AGP order, so the index is built and used.
      dir.write("b.agp", "t\t1\t70\t1\tW\tcontig_000000002\t1\t70\t+\nt\t71\t140\t2\tW\tcontig_000000000\t1\t70\t-\n"
                         "u\t1\t70\t1\tW\tcontig_000000001\t1\t70\t+\n");
      const RunResult built = run_tool("scafjoin", {dir.file("b.agp"), contigs, dir.file("t.fa")});
      ASSERT_EQ(built.status, 0) << built.out;
      ASSERT_TRUE(file_exists(contigs + ".fai"));
      c.spoil(contigs);
      // What the contig file holds now, joined here.
      std::map<std::string, std::string> now;
      for (const Entry& e : read_entries(contigs)) now[e.name] = e.bases;
      const std::string t = now["contig_000000002"] + reverse_complement(now["contig_000000000"]);
      std::string expected = ">t\n";
      for (size_t at = 0; at < t.size(); at += 60) expected += t.substr(at, 60) + "\n";
      expected += ">u\n" + now["contig_000000001"].substr(0, 60) + "\n" + now["contig_000000001"].substr(60) + "\n";
      const RunResult r = run_bounded({dir.file("b.agp"), contigs, dir.file("t.fa")}, dir);
      if (c.refused) {
        EXPECT_EQ(r.status, 1) << what << "\n" << r.out;
        EXPECT_NE(last_line(r.out).find("is not a regular file"), std::string::npos) << what << "\n" << r.out;
        continue;
      }
      ASSERT_EQ(r.status, 0) << what << "\n" << r.out;
      EXPECT_EQ(read_file(dir.file("t.fa")), expected) << what;
      EXPECT_NE(r.out.find("Index built"), std::string::npos) << what << "\n" << r.out;
      if (std::filesystem::is_symlink(contigs + ".fai")) {
        EXPECT_EQ(read_file(dir.file("other.fai")), "contig_000000000\t70\t20\t60\t61\n") << what;
      }
    }
  }
}

// The contig file in any order, form and layout, joined from an AGP in any
// order (shuffled, reversed, one contig moved behind or ahead of the reading
// point, a contig cut into pieces): the scaffolds are byte for byte those of
// the run that reads the same contigs written in the AGP's order; the index
// a run builds is the one samtools faidx writes (when samtools is there),
// and the next run uses it; a stale or wrong index is built again (with the
// shuffled objects).
TEST(Scafjoin, AnyOrderJoinsAsInOrder) {
  std::mt19937 rng(5);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<Entry> contigs;
  for (int i = 0; i < 14; ++i) {
    Entry e{"ctg" + std::to_string(i), {}, {}};
    const int length = 1 + pick(i < 3 ? 8 : 300);
    for (int b = 0; b < length; ++b) e.bases += "ACGTNacgtRY"[pick(11)];
    for (int b = 0; b < length; ++b) e.quals += static_cast<char>('!' + pick(60));
    contigs.push_back(e);
  }
  // Objects of components (contig, first base, last base, reversed).
  struct Part {
    int contig;
    int64_t begin;
    int64_t end;
    bool reverse;
  };
  using Objects = std::vector<std::vector<Part>>;
  Objects inOrder;
  for (int i = 0; i < 14;) {
    inOrder.emplace_back();
    for (int n = 1 + pick(3); n > 0 && i < 14; --n, ++i) {
      inOrder.back().push_back({i, 1, static_cast<int64_t>(contigs[static_cast<size_t>(i)].bases.size()), pick(2) == 1});
    }
  }
  auto agp_of = [&](const Objects& objects) {
    std::string text;
    for (size_t o = 0; o < objects.size(); ++o) {
      const std::string name = "s" + std::to_string(o);
      int64_t at = 0;
      int part = 0;
      for (size_t p = 0; p < objects[o].size(); ++p) {
        const Part& x = objects[o][p];
        if (p > 0) {
          text += name + "\t" + std::to_string(at + 1) + "\t" + std::to_string(at + 5) + "\t" + std::to_string(++part) +
                  "\tN\t5\tfragment\tyes\n";
          at += 5;
        }
        const int64_t span = x.end - x.begin + 1;
        text += name + "\t" + std::to_string(at + 1) + "\t" + std::to_string(at + span) + "\t" + std::to_string(++part) +
                "\tW\t" + contigs[static_cast<size_t>(x.contig)].name + "\t" + std::to_string(x.begin) + "\t" +
                std::to_string(x.end) + "\t" + (x.reverse ? "-" : "+") + "\n";
        at += span;
      }
    }
    return text;
  };
  Objects shuffled = inOrder;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  Objects reversed(inOrder.rbegin(), inOrder.rend());
  // The first object's first contig moved to the end: ahead of the reading
  // point when the second is asked for, behind it at the end.
  Objects moved = inOrder;
  moved.push_back({moved[0][0]});
  moved[0].erase(moved[0].begin());
  if (moved[0].empty()) moved.erase(moved.begin());
  // Contigs 5 and 9 also in pieces, in a later object (behind the reading
  // point then).
  Objects pieces = inOrder;
  const int64_t five = static_cast<int64_t>(contigs[5].bases.size());
  const int64_t nine = static_cast<int64_t>(contigs[9].bases.size());
  pieces.push_back({{9, 1, nine, true}, {5, 1 + five / 2, five, false}});
  pieces.insert(pieces.begin() + 2, {{5, 1, (five + 1) / 2, true}});
  struct Agp {
    const char* what;
    Objects objects;
  };
  const std::vector<Agp> agps = {{"in order", inOrder},
                                 {"objects shuffled", shuffled},
                                 {"objects reversed", reversed},
                                 {"one contig moved to the end", moved},
                                 {"contigs in pieces", pieces}};
  // Contig files: records in a shuffled order unless said, in a form.
  std::vector<int> fileOrder(14);
  for (int i = 0; i < 14; ++i) fileOrder[static_cast<size_t>(i)] = i;
  std::vector<int> scrambled = fileOrder;
  std::shuffle(scrambled.begin(), scrambled.end(), rng);
  auto text_of = [&](const std::vector<int>& order, bool fastq, size_t width, const std::string& lineEnd) {
    std::string text;
    for (const int i : order) {
      const Entry& e = contigs[static_cast<size_t>(i)];
      auto lines = [&](const std::string& s) {
        std::string t;
        for (size_t at = 0; at < s.size(); at += width) t += s.substr(at, width) + lineEnd;
        return t;
      };
      text += (fastq ? "@" : ">") + e.name + (i % 3 == 0 ? " a description" : "") + lineEnd + lines(e.bases);
      if (fastq) text += "+" + lineEnd + lines(e.quals);
    }
    return text;
  };
  struct Contigs {
    const char* name;
    bool fastq;
    bool scrambled;
    size_t width;
    const char* lineEnd;
  };
  const std::vector<Contigs> files = {
      {"in_order.fa", false, false, 60, "\n"},   {"width7.fa", false, true, 7, "\n"},
      {"one_line.fa", false, true, 1000, "\n"},  {"crlf.fa", false, true, 10, "\r\n"},
      {"width1.fa", false, true, 1, "\n"},       {"one_line.fq", true, true, 1000, "\n"},
      {"lines13.fq", true, true, 13, "\n"},      {"bgzf.fa.gz", false, true, 60, "\n"},
      {"bgzf.fq.gz", true, true, 1000, "\n"},
  };
  const bool samtools = std::system("command -v samtools >/dev/null 2>&1") == 0;
  for (const Agp& agp : agps) {
    TempDir dir;
    dir.write("a.agp", agp_of(agp.objects));
    // The reference: the contigs written where the AGP first names them,
    // read in its order.
    std::vector<int> firstUse;
    for (const auto& parts : agp.objects) {
      for (const Part& p : parts) {
        if (std::find(firstUse.begin(), firstUse.end(), p.contig) == firstUse.end()) firstUse.push_back(p.contig);
      }
    }
    std::map<bool, std::string> expected;
    for (const bool fastq : {false, true}) {
      const std::string ref = dir.write(fastq ? "ref.fq" : "ref.fa", text_of(firstUse, fastq, 60, "\n"));
      const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), ref, dir.file("ref.out")});
      ASSERT_EQ(r.status, 0) << agp.what << "\n" << r.out;
      expected[fastq] = read_file(dir.file("ref.out"));
    }
    for (const Contigs& f : files) {
      const std::string what = std::string(agp.what) + ", " + f.name;
      const std::string text = text_of(f.scrambled ? scrambled : fileOrder, f.fastq, f.width, f.lineEnd);
      const std::string path = dir.file(f.name);
      if (std::string(f.name).ends_with(".gz")) {
        BGZF* out = bgzf_open(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(bgzf_write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ASSERT_EQ(bgzf_close(out), 0);
      } else {
        dir.write(f.name, text);
      }
      // Built, then used; then stale (another file's, older), then wrong
      // (another file's, newer): each time the same scaffolds.
      struct Run {
        const char* index;
        bool builds;
      };
      for (const Run run : {Run{"none", true}, Run{"built", false}, Run{"stale", true}, Run{"wrong", true}}) {
        if (std::string(run.index) == "stale" || std::string(run.index) == "wrong") {
          if (!file_exists(path + ".fai") || &agp != &agps[1]) continue;
          std::string fai = read_file(path + ".fai");
          fai.replace(fai.find('\t') + 1, 1, "9");  // another length
          blackbox::write_file(path + ".fai", fai);
          const auto t = std::filesystem::last_write_time(path);
          std::filesystem::last_write_time(path + ".fai",
                                           std::string(run.index) == "stale" ? t - std::chrono::hours(1)
                                                                             : t + std::chrono::hours(1));
        }
        const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), path, dir.file("out")});
        ASSERT_EQ(r.status, 0) << what << ", index " << run.index << "\n" << r.out;
        EXPECT_EQ(read_file(dir.file("out")), expected[f.fastq]) << what << ", index " << run.index;
        const bool throughIndex = r.out.find("read through the index " + path + ".fai") != std::string::npos;
        if (!throughIndex) {
          EXPECT_NE(r.out.find("read in AGP order"), std::string::npos) << what << "\n" << r.out;
          break;
        }
        EXPECT_EQ(r.out.find("Index built") != std::string::npos, run.builds) << what << ", index " << run.index
                                                                              << "\n" << r.out;
        if (run.builds && samtools && std::string(run.index) == "none") {
          // samtools faidx's own index of a copy, against the one built.
          const std::string copy = dir.file(std::string("copy_") + f.name);
          std::filesystem::copy_file(path, copy);
          ASSERT_EQ(std::system(("samtools faidx '" + copy + "' 2>/dev/null").c_str()), 0) << what;
          EXPECT_EQ(read_file(path + ".fai"), read_file(copy + ".fai")) << what;
          if (path.ends_with(".gz")) {
            EXPECT_EQ(read_file(path + ".gzi"), read_file(copy + ".gzi")) << what;
          }
        }
      }
    }
  }
}

// A device that never sends a record, and contigs from a pipe: in AGP order
// a pipe is read once; out of order it is refused for what it is.
TEST(Scafjoin, DevicesAndPipes) {
  TempDir dir;
  dir.write("a.agp", "s\t1\t4\t1\tW\tc1\t1\t4\t+\ns\t5\t8\t2\tW\tc2\t1\t4\t-\n");
  const RunResult zero = run_bounded({dir.file("a.agp"), "/dev/zero", dir.file("s.fa")}, dir);
  EXPECT_EQ(zero.status, 1) << zero.out;
  EXPECT_FALSE(file_exists(dir.file("s.fa")));
  blackbox::RunOptions pipe;
  pipe.stdinIsPipe = true;
  pipe.stdinText = ">c1\nAAAC\n>c2\nGGGT\n";
  const RunResult inOrder = run_tool("scafjoin", {dir.file("a.agp"), "/dev/stdin", dir.file("s.fa")}, pipe);
  ASSERT_EQ(inOrder.status, 0) << inOrder.out;
  EXPECT_EQ(read_file(dir.file("s.fa")), ">s\nAAACACCC\n");
  pipe.stdinText = ">c2\nGGGT\n>c1\nAAAC\n";
  const RunResult outOfOrder = run_tool("scafjoin", {dir.file("a.agp"), "/dev/stdin", dir.file("t.fa")}, pipe);
  EXPECT_EQ(outOfOrder.status, 1);
  EXPECT_EQ(last_line(outOfOrder.out),
            "ERROR scafjoin: " + dir.file("a.agp") +
                " line 1: component c1 is not the next record of /dev/stdin, which is read once as it comes (a pipe "
                "cannot be indexed to look contigs up); give the contigs as a file, or in the order of the AGP");
}

// Contigs out of order in a read-only folder and no room in the temporary
// folder: the index cannot be written, and that is what the run says.
TEST(Scafjoin, NoRoomForTheIndexIsSaidAsSuch) {
  TempDir dir;
  const std::string ro = dir.file("ro");
  std::filesystem::create_directory(ro);
  blackbox::write_file(ro + "/c.fa", ">c1\nAAAACCCC\n>c2\nGGGGTTTT\n");
  blackbox::write_file(dir.file("a.agp"), "s\t1\t8\t1\tW\tc2\t1\t8\t+\n");
  std::filesystem::permissions(ro, std::filesystem::perms(0555));
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0777));
  blackbox::RunOptions options;
  options.unprivileged = true;
  options.plainBuild = true;  // the shim goes first, before any sanitizer runtime
  options.env = {"LD_PRELOAD=" + blackbox::fault_shim_path(), "FAULT_MATCH=/scafjoin.", "FAULT_FULL_AFTER=0"};
  const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), ro + "/c.fa", dir.file("s.fa")}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(last_line(r.out).ends_with("No space left on device")) << r.out;
  EXPECT_FALSE(file_exists(dir.file("s.fa")));
  std::filesystem::permissions(ro, std::filesystem::perms(0755));
}

// A record larger than the memory the run may have: said as such, not as a
// file that cannot be read.
TEST(Scafjoin, OutOfMemoryIsSaidAsSuch) {
  TempDir dir;
  dir.write("c.fa", ">big\n" + std::string(24000000, 'A') + "\n");
  dir.write("a.agp", "s\t1\t10\t1\tW\tbig\t1\t10\t+\n");
  blackbox::RunOptions options;
  options.plainBuild = true;  // sanitizers reserve more address space than the limit
  options.memoryLimitKiB = 30000;
  const RunResult r = run_tool("scafjoin", {dir.file("a.agp"), dir.file("c.fa"), dir.file("s.fa")}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(last_line(r.out),
            "ERROR scafjoin: out of memory reading the contig file " + dir.file("c.fa") + " (one record must fit)");
}

// Gap lengths whose sum passes 2^63 - 1 are refused, not wrapped round.
TEST(Scafjoin, CheckRefusesTotalsPastTheLargestNumber) {
  TempDir dir;
  dir.write("c.fa", ">c1\nACGTACGTAC\n");
  std::string agp;
  for (int i = 0; i < 11; ++i) {
    const std::string name = "s" + std::to_string(i);
    agp += name + "\t1\t10\t1\tW\tc1\t1\t10\t+\n" + name + "\t11\t900000000000000010\t2\tN\t900000000000000000\tfragment\tyes\n" +
           name + "\t900000000000000011\t900000000000000020\t3\tW\tc1\t1\t10\t+\n";
  }
  dir.write("a.agp", agp);
  const RunResult r = run_tool("scafjoin", {"-check", dir.file("a.agp"), dir.file("c.fa")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(last_line(r.out), "ERROR scafjoin: " + dir.file("a.agp") +
                                  " line 32: the scaffolds reach past 9223372036854775807 bases (2^63 - 1)");
}

}  // namespace
