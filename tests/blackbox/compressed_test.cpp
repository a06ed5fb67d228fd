// Black-box tests of compressed files: every tool reads gzip, multi-member
// gzip and BGZF input exactly as the plain file, refuses broken or unreadable
// compressed input without touching its outputs, and writes BGZF to outputs
// named ".gz".
#include <gtest/gtest.h>
#include <htslib/faidx.h>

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
      EXPECT_EQ(packed.result.err, "");
      EXPECT_EQ(packed.outputs, plain.outputs);
    }
  }
}

TEST(Compressed, BadCompressedInputStopsTheRunAndTouchesNoOutput) {
  const std::string text = read_file(fixture("scafsplit/worked.fa"));
  const std::string gz = gzfix::gzip_member(text);
  struct Bad {
    std::string bytes;
    std::string problem;
  };
  const Bad bads[] = {
      {gz.substr(0, gz.size() - 4), "is not a valid gzip file (truncated)"},
      {gz + "\n", "is not a valid gzip file (trailing garbage after the last member)"},
      {std::string("\xfd" "7zXZ\0\0\4", 8), "is compressed with xz; decompress it first"},
  };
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
  EXPECT_TRUE(split.result.out.ends_with("ERROR Karvo_Stage: write error on full.gz \n")) << split.result.out;

  const ToolRun sift = run_in(dir, "linksift", "L c r 1 2 3 4 5 6 7 8 9 10\n", {"in", "full.gz"}, {});
  EXPECT_EQ(sift.result.status, 1);
  EXPECT_EQ(sift.result.err, "linksift: write error on full.gz: No space left on device\n");
}

}  // namespace
