// Black-box tests of compressed files: every tool reads gzip, multi-member
// gzip and BGZF input exactly as the plain file, refuses broken or unreadable
// compressed input without touching its outputs, and writes BGZF to outputs
// named ".gz".
#include <gtest/gtest.h>
#include <htslib/faidx.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../support/gzip_fixtures.h"
#include "harness.h"

using blackbox::file_exists;
using blackbox::fixture;
using blackbox::read_file;
using blackbox::run_tool;
using blackbox::TempDir;

namespace {

struct Form {
  const char* name;
  std::function<std::string(const std::string&, const TempDir&)> pack;
};

const Form kForms[] = {
    {"gzip", [](const std::string& t, const TempDir&) { return gzfix::gzip_member(t); }},
    {"multi-member gzip", [](const std::string& t, const TempDir&) { return gzfix::gzip_members(t, 3); }},
    {"bgzf", [](const std::string& t, const TempDir& d) { return gzfix::bgzf(t, d.file("scratch.bgz")); }},
};

// One run in its own directory, with the input under the name "in" and the
// given output names, so console lines compare byte for byte.
struct ToolRun {
  blackbox::RunResult result;
  std::vector<std::string> outputs;
};

ToolRun run_in(const TempDir& dir, const std::string& tool, const std::string& input, std::vector<std::string> args,
           const std::vector<std::string>& outputs) {
  dir.write("in", input);
  ToolRun run;
  run.result = run_tool(tool, args, {dir.path(), ""});
  for (const std::string& name : outputs) {
    const std::string path = dir.file(name);
    run.outputs.push_back(!file_exists(path) ? "<missing>"
                          : name.ends_with(".gz") ? gzfix::gunzip_file(path)
                                                  : read_file(path));
  }
  return run;
}

struct ToolCase {
  const char* tool;
  std::string input;
  std::vector<std::string> args;
  std::vector<std::string> outputs;
};

std::vector<ToolCase> tool_cases() {
  const std::string hits = read_file(fixture("hitsieve/mixed.txt"));
  const std::string links =
      "L c1 r0 7 1 5 11 12 13 14 15 16 17\nL c2 r1 8 5 9 11 12 13 14 15 16 17\n\n"
      "L c3 r2 8 9 12 11 12 13 14 15 16 17";
  return {
      {"scafsplit", read_file(fixture("scafsplit/worked.fa")), {"in", "contigs", "agp", "-fastq", "0"}, {"contigs", "agp"}},
      {"scafsplit", read_file(fixture("scafsplit/worked.fq")), {"in", "contigs", "agp"}, {"contigs", "agp"}},
      {"hitsieve", hits, {"in"}, {}},
      {"hitsieve_merge", hits, {"in"}, {}},
      {"hitsieve_rc", hits, {"-rc", "1", "in"}, {}},
      {"linksift", links, {"in", "out"}, {"out"}},
  };
}

TEST(Compressed, EveryToolReadsEveryFormAsThePlainFile) {
  for (const ToolCase& c : tool_cases()) {
    TempDir plainDir;
    const ToolRun plain = run_in(plainDir, c.tool, c.input, c.args, c.outputs);
    ASSERT_EQ(plain.result.status, 0) << c.tool << plain.result.out;
    for (const Form& form : kForms) {
      SCOPED_TRACE(std::string(c.tool) + " on " + form.name);
      TempDir dir;
      const ToolRun packed = run_in(dir, c.tool, form.pack(c.input, dir), c.args, c.outputs);
      EXPECT_EQ(packed.result.status, 0);
      EXPECT_EQ(packed.result.out, plain.result.out);
      // Only warning lines (scafsplit's repeated contig names) reach standard error.
      EXPECT_EQ(packed.result.err, plain.result.err);
      EXPECT_TRUE(plain.result.err.empty() || plain.result.err.rfind("Warning: ", 0) == 0) << plain.result.err;
      EXPECT_EQ(packed.outputs, plain.outputs);
    }
  }
}

struct Bad {
  std::string bytes;
  std::string problem;
};

// `gz` cut short, and with a byte after its last member.
std::vector<Bad> damaged(const std::string& gz) {
  return {{gz.substr(0, gz.size() - 4), "is not a valid gzip file (truncated)"},
          {gz + "\n", "is not a valid gzip file (trailing garbage after the last member)"}};
}

TEST(Compressed, BadCompressedInputStopsTheRunAndTouchesNoOutput) {
  const std::string text = read_file(fixture("scafsplit/worked.fa"));
  std::vector<Bad> bads = damaged(gzfix::gzip_member(text));
  bads.push_back({std::string("\xfd" "7zXZ\0\0\4", 8), "is compressed with xz; decompress it first"});
  for (const Bad& bad : bads) {
    SCOPED_TRACE(bad.problem);
    {
      TempDir dir;
      dir.write("contigs", "kept");
      const ToolRun run = run_in(dir, "scafsplit", bad.bytes, {"in", "contigs", "agp"}, {"contigs", "agp"});
      EXPECT_EQ(run.result.status, 1);
      EXPECT_NE(run.result.out.find("\nerror decodeFastq: in " + bad.problem + "\nERROR pileup: no data found\n"),
                std::string::npos)
          << run.result.out;
      EXPECT_EQ(run.outputs, (std::vector<std::string>{"kept", "<missing>"}));
    }
    for (const char* tool : {"hitsieve", "linksift"}) {
      TempDir dir;
      const ToolRun run = run_in(dir, tool, bad.bytes, {"in", "out.gz"}, {"out.gz"});
      EXPECT_EQ(run.result.status, 1) << tool;
      EXPECT_TRUE(run.result.out.ends_with("\nERROR main:: in " + bad.problem + " \n")) << run.result.out;
      EXPECT_EQ(run.outputs, (std::vector<std::string>{"<missing>"})) << tool;
    }
  }
}

TEST(Compressed, GzOutputNamesAreWrittenAsBgzf) {
  TempDir plainDir;
  const std::string fa = read_file(fixture("scafsplit/worked.fa"));
  const ToolRun plain = run_in(plainDir, "scafsplit", fa, {"in", "contigs.fa", "out.agp", "-fastq", "0"},
                           {"contigs.fa", "out.agp"});
  TempDir dir;
  const ToolRun packed = run_in(dir, "scafsplit", gzfix::gzip_member(fa),
                            {"in", "contigs.fa.gz", "out.agp.gz", "-fastq", "0"}, {"contigs.fa.gz", "out.agp.gz"});
  EXPECT_EQ(packed.result.status, 0);
  EXPECT_EQ(packed.outputs, plain.outputs);
  EXPECT_TRUE(gzfix::is_bgzf(dir.file("contigs.fa.gz")));
  EXPECT_TRUE(gzfix::is_bgzf(dir.file("out.agp.gz")));
  // What `samtools faidx contigs.fa.gz` does: index the BGZF contig file.
  EXPECT_EQ(fai_build(dir.file("contigs.fa.gz").c_str()), 0);
  EXPECT_TRUE(file_exists(dir.file("contigs.fa.gz.fai")));
  EXPECT_TRUE(file_exists(dir.file("contigs.fa.gz.gzi")));

  const ToolRun sifted = run_in(dir, "linksift", "L c r 1 2 3 4 5 6 7 8 9 10\n", {"in", "links.gz"}, {"links.gz"});
  EXPECT_EQ(sifted.result.status, 0);
  EXPECT_EQ(sifted.outputs, (std::vector<std::string>{"L c r 1 2 3 4 5 6 7 8 9 10\n"}));
  EXPECT_TRUE(gzfix::is_bgzf(dir.file("links.gz")));
}

TEST(Compressed, WriteErrorsOnCompressedOutputFailTheRun) {
  TempDir dir;
  std::filesystem::create_symlink("/dev/full", dir.file("full.gz"));
  const ToolRun split = run_in(dir, "scafsplit", read_file(fixture("scafsplit/worked.fa")), {"in", "full.gz", "agp"}, {});
  EXPECT_EQ(split.result.status, 1);
  EXPECT_EQ(split.result.err, "scafsplit: write error on full.gz: No space left on device\n") << split.result.out;

  const ToolRun sift = run_in(dir, "linksift", "L c r 1 2 3 4 5 6 7 8 9 10\n", {"in", "full.gz"}, {});
  EXPECT_EQ(sift.result.status, 1);
  EXPECT_EQ(sift.result.err, "linksift: write error on full.gz: No space left on device\n");
}

// Scaffolds of pseudo-random bases with gaps, big enough for the deflate
// levels to differ.
std::string random_scaffolds() {
  std::string text;
  uint32_t x = 12345;
  for (int k = 0; k < 20; ++k) {
    text += ">scaffold_" + std::to_string(k) + "\n";
    for (int i = 0; i < 12000; ++i) {
      x = x * 1664525u + 1013904223u;
      text += i % 3000 < 5 && i > 5 ? 'N' : "ACGT"[x >> 30];
      if (i % 60 == 59) text += '\n';
    }
    text += '\n';
  }
  return text;
}

struct LevelRun {
  std::string bytes;    // the .gz file as written
  std::string content;  // what it restores to
  std::string err;
  int status = -1;
};

// One run of `tool` writing "out.gz" at `level` ("" for none).
LevelRun run_at_level(const std::string& tool, const std::string& level) {
  TempDir dir;
  std::vector<std::string> args;
  if (tool == "scafsplit") {
    dir.write("in", random_scaffolds());
    args = {"in", "out.gz", "agp", "-fastq", "0"};
  } else if (tool == "linksift") {
    std::string links;
    for (int k = 0; k < 3000; ++k) links += "L c" + std::to_string(k * 7919 % 1000) + " r 1 2 3 4 5 6 7 8 9 10\n";
    dir.write("in", links);
    args = {"in", "out.gz"};
  } else if (tool == "hitsieve") {
    // One hit per read: every line is kept, to the -o file.
    std::string hits;
    uint32_t x = 777;
    for (int k = 0; k < 3000; ++k) {
      x = x * 1664525u + 1013904223u;
      hits += std::to_string(k) + " " + std::to_string(x % 900) + " read_" + std::to_string(k) + " scaffold_" +
              std::to_string(x % 97) + " 1 640 " + std::to_string(x % 50000) + " 20950 F 640 98.75 1520 84211\n";
    }
    dir.write("in", hits);
    args = {"-o", "out.gz", "in"};
  } else {
    // scafjoin joins what scafsplit cut.
    dir.write("in", random_scaffolds());
    run_tool("scafsplit", {"in", "contigs.fa", "in.agp", "-fastq", "0"}, {dir.path(), ""});
    args = {"in.agp", "contigs.fa", "out.gz"};
  }
  if (!level.empty()) {
    if (tool == "linksift" || tool == "hitsieve") {
      args.insert(args.begin(), {"-level", level});
    } else {
      args.insert(args.end(), {"-level", level});
    }
  }
  const auto r = run_tool(tool, args, {dir.path(), ""});
  LevelRun run;
  run.status = r.status;
  run.err = r.err;
  if (file_exists(dir.file("out.gz"))) {
    run.bytes = read_file(dir.file("out.gz"));
    run.content = gzfix::gunzip_file(dir.file("out.gz"));
    EXPECT_TRUE(gzfix::is_bgzf(dir.file("out.gz"))) << tool << " -level " << level;
  }
  return run;
}

// -level N sets the deflate level of a .gz output: the content is the same at
// every level, 0 stores, 9 packs tightest, and without the option the level
// is 1. A level outside 0 to 9 is warned about (scafsplit, linksift, the
// hit filters' -o file) and left at 1.
TEST(Compressed, LevelOption) {
  for (const std::string tool : {"scafsplit", "linksift", "hitsieve", "scafjoin"}) {
    SCOPED_TRACE(tool);
    const LevelRun byDefault = run_at_level(tool, "");
    const LevelRun stored = run_at_level(tool, "0");
    const LevelRun fast = run_at_level(tool, "1");
    const LevelRun tight = run_at_level(tool, "9");
    for (const LevelRun* run : {&byDefault, &stored, &fast, &tight}) {
      EXPECT_EQ(run->status, 0);
      EXPECT_EQ(run->content, byDefault.content);
    }
    ASSERT_FALSE(byDefault.content.empty());
    EXPECT_EQ(byDefault.bytes, fast.bytes) << "the default level is not 1";
    EXPECT_GT(stored.bytes.size(), byDefault.content.size()) << "level 0 does not store";
    EXPECT_GT(stored.bytes.size(), fast.bytes.size());
    EXPECT_GT(fast.bytes.size(), tight.bytes.size());
    if (tool == "scafjoin") continue;  // refuses a bad level (its own tests)
    const LevelRun outside = run_at_level(tool, "10");
    EXPECT_EQ(outside.status, 0);
    EXPECT_EQ(outside.bytes, fast.bytes);
    EXPECT_EQ(outside.err, "Warning: " + tool + ": option -level needs a number from 0 to 9, not '10'; left at 1\n");
    const LevelRun word = run_at_level(tool, "best");
    EXPECT_EQ(word.bytes, fast.bytes);
    EXPECT_EQ(word.err, "Warning: " + tool + ": option -level needs a number from 0 to 9, not 'best'; left at 1\n");
  }
}

}  // namespace

// The ways a hit filter reads: in passes, once from the file (-o), once
// from a pipe (-o, "-" names the input in the messages).
struct ReadWay {
  const char* what;
  std::vector<std::string> args;
  bool piped;
};
const ReadWay kReadWays[] = {
    {"passes", {"in"}, false},
    {"-o", {"-o", "out", "in"}, false},
    {"-o, pipe", {"-o", "out", "-"}, true},
};

// The last console line of `tool` on `bytes`, read the given way.
std::string last_line_of(const char* tool, const std::string& bytes, const ReadWay& way) {
  TempDir dir;
  dir.write("in", bytes);
  blackbox::RunOptions options{dir.path(), ""};
  options.stdinIsPipe = way.piped;
  if (way.piped) options.stdinText = bytes;
  const blackbox::RunResult r = run_tool(tool, way.args, options);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_FALSE(file_exists(dir.file("out")));
  std::string out = r.out;
  if (!out.empty()) out.pop_back();
  return out.substr(out.rfind('\n') + 1);
}

TEST(Compressed, DamageAnywhereOutranksAnEarlierMalformedLine) {
  // The file as a whole is checked before its records are trusted: damage at
  // the end is what a filter reports, also one that counts its lines while
  // it reads the records, and one that reads its input once.
  const std::string text = "not a record\n" + read_file(fixture("hitsieve/mixed.txt"));
  for (const Bad& bad : damaged(gzfix::gzip_member(text))) {
    for (const char* tool : {"hitsieve", "hitsieve_merge", "hitsieve_rc"}) {
      for (const ReadWay& way : kReadWays) {
        SCOPED_TRACE(std::string(tool) + " " + way.what + ": " + bad.problem);
        const std::string name = way.piped ? "-" : "in";
        EXPECT_EQ(last_line_of(tool, bad.bytes, way), "ERROR main:: " + name + " " + bad.problem + " ");
      }
    }
  }
}

// A gzip stream cut inside a line: the half line before the cut is never
// taken for a malformed record, in any mode; the damage is named.
TEST(Compressed, StreamCutInsideALineNamesTheDamage) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += read_file(fixture("hitsieve/mixed.txt")) + "\n";
  const std::string gz = gzfix::gzip_member(text, 1);
  // Cut in the middle, and within the first line.
  for (const size_t cut : {gz.size() / 2, size_t{40}}) {
    for (const char* tool : {"hitsieve", "hitsieve_merge", "hitsieve_rc"}) {
      for (const ReadWay& way : kReadWays) {
        SCOPED_TRACE(std::string(tool) + " " + way.what + ", cut at " + std::to_string(cut));
        const std::string name = way.piped ? "-" : "in";
        EXPECT_EQ(last_line_of(tool, gz.substr(0, cut), way),
                  "ERROR main:: " + name + " is not a valid gzip file (truncated) ");
      }
    }
  }
}
