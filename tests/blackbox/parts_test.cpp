// -part K/N of the line filters: parts 0 to N-1 of a file, each run on its
// own, give data that joined equal one run over the whole file, for every
// filter, from a plain and a BGZF file, for part counts from 1 to more parts
// than read groups; messages name the line of the whole file; input that
// cannot be entered in the middle is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "../support/gzip_fixtures.h"
#include "harness.h"

using blackbox::read_file;
using blackbox::run_tool;
using blackbox::TempDir;

namespace {

// Each line of `text` with `suffix` appended to its column 3 (tab-separated).
std::string rename_reads(const std::string& text, const std::string& suffix) {
  return std::regex_replace(text, std::regex("^([^\t\n]*\t[^\t\n]*\t[^\t\n]*)", std::regex::multiline), "$1" + suffix);
}

// The example file `copies` times over, the reads renamed in each copy, with
// blank lines here and there (they go with the lines before them).
std::string hit_file(const std::string& example, int copies) {
  const std::string text = read_file(std::string(SOURCE_DIR) + "/examples/" + example);
  std::string out;
  for (int i = 0; i < copies; ++i) {
    out += rename_reads(text, "_c" + std::to_string(i));
    if (i % 3 == 1) out += "\n";
    if (i % 4 == 2) out += " \t\n";
  }
  return out;
}

// Links whose chain breaks at many places, some reads holding several links:
// the rule looks back across every part boundary.
std::string link_file(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    const std::string read = "read" + std::to_string(i - i % 3 * (i % 2));
    out += "L ctg_" + read + " " + read + " " + std::to_string(i % 3) + " " + std::to_string(i * 7 % 5) + " " +
           std::to_string(i * 3 % 5) + " 11 12 13 14 15 16 17\n";
    if (i % 17 == 5) out += "\n";
  }
  return out;
}

// `text` in BGZF blocks of `blockBytes` content bytes each, cut anywhere in
// a line, as a BGZF writer that flushes often makes them.
std::string small_blocks(const std::string& text, size_t blockBytes, const std::string& scratchPath) {
  BGZF* f = bgzf_open(scratchPath.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("htslib");
  for (size_t at = 0; at < text.size(); at += blockBytes) {
    const std::string piece = text.substr(at, blockBytes);
    if (bgzf_write(f, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size()) || bgzf_flush(f) != 0) {
      throw std::runtime_error("htslib");
    }
  }
  if (bgzf_close(f) != 0) throw std::runtime_error("htslib");
  const std::string out = read_file(scratchPath);
  std::remove(scratchPath.c_str());
  return out;
}

struct Filter {
  std::string tool;
  std::string input;  // file content
};

// Runs `tool` on `input` as one part (-part "" for none) and returns its data.
std::string run_part(const Filter& f, const std::string& input, const std::string& part, const std::string& out,
                     bool plainBuild) {
  std::vector<std::string> args;
  if (!part.empty()) args = {"-part", part};
  if (f.tool == "linksift") {
    args.push_back(input);
    args.push_back(out);
  } else {
    args.insert(args.end(), {"-o", out, input});
  }
  blackbox::RunOptions options;
  options.plainBuild = plainBuild;
  const auto r = run_tool(f.tool, args, options);
  EXPECT_EQ(r.status, 0) << f.tool << " -part " << part << "\n" << r.out << r.err;
  return read_file(out);
}

// Fewer read groups than 64 in each: 64 parts are more parts than groups.
std::vector<Filter> filters() {
  const std::string hits = hit_file("hits.txt", 9);
  return {{"hitsieve", hits},
          {"hitsieve_merge", hit_file("hits_scored.txt", 9)},
          {"hitsieve_rc", hits},
          {"linksift", link_file(80)}};
}

TEST(Parts, JoinedPartsEqualOneRun) {
  for (const Filter& f : filters()) {
    for (const std::string form : {"plain", "bgzf"}) {
      SCOPED_TRACE(f.tool + " " + form);
      TempDir dir;
      const std::string input = form == "plain" ? dir.write("in.txt", f.input)
                                                : dir.write("in.gz", small_blocks(f.input, 97, dir.file("scratch")));
      const std::string whole = run_part(f, input, "", dir.file("whole.out"), false);
      ASSERT_FALSE(whole.empty());
      // 64 parts, more than the read groups, only where the tools differ in
      // how they use a part (the hit filters share theirs), and on the
      // build without sanitizers: 64 runs each.
      std::vector<int> counts = {1, 2, 7};
      if (f.tool == "hitsieve" || f.tool == "linksift") counts.push_back(64);
      for (const int n : counts) {
        std::string joined;
        int nonEmpty = 0;
        for (int k = 0; k < n; ++k) {
          const std::string data =
              run_part(f, input, std::to_string(k) + "/" + std::to_string(n), dir.file("part.out"), n > 7);
          nonEmpty += !data.empty();
          joined += data;
        }
        EXPECT_EQ(joined, whole) << n << " parts";
        if (n > 1) {
          EXPECT_GT(nonEmpty, 1) << n << " parts: the file was not cut";
        }
        if (n == 64) {
          EXPECT_LT(nonEmpty, n) << "not more parts than read groups";
        }
      }
    }
  }
}

// A part holds whole read groups: each group's lines are in one part only.
TEST(Parts, CutOnlyBetweenReadGroups) {
  TempDir dir;
  // Groups of 1 to 5 lines; hitsieve keeps every line of this file.
  std::string text;
  for (int g = 0; g < 40; ++g) {
    for (int i = 0; i <= g % 5; ++i) {
      text += std::to_string(i) + "\t1\tread" + std::to_string(g) + "\tctg\t1\t2\t3\t4\tF\t5\t6.0\t7\t100\n";
    }
  }
  const std::string input = dir.write("in.txt", text);
  std::string joined;
  for (int k = 0; k < 7; ++k) {
    const auto r = run_tool("hitsieve", {"-part", std::to_string(k) + "/7", "-o", dir.file("p.txt"), input});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string part = read_file(dir.file("p.txt"));
    if (!part.empty()) {
      EXPECT_EQ(part.substr(0, 2), "0\t") << "part " << k << " starts inside a read group";
    }
    joined += part;
  }
  EXPECT_EQ(joined, text);
}

// A malformed line is reported with its line number in the whole file, by
// the part that holds it.
TEST(Parts, MessagesNameTheLineOfTheWholeFile) {
  TempDir dir;
  std::string text = hit_file("hits.txt", 9);
  const size_t at = text.size() * 5 / 6;
  const size_t lineStart = text.find('\n', at) + 1;
  const int64_t lineNo = std::count(text.begin(), text.begin() + static_cast<long>(lineStart), '\n') + 1;
  text.insert(lineStart, "1 2 broken_read\n");
  for (const std::string form : {"plain", "bgzf"}) {
    SCOPED_TRACE(form);
    const std::string input = form == "plain" ? dir.write("in.txt", text)
                                              : dir.write("in.gz", small_blocks(text, 97, dir.file("scratch")));
    int failed = 0;
    for (int k = 0; k < 3; ++k) {
      const auto r = run_tool("hitsieve", {"-part", std::to_string(k) + "/3", "-o", dir.file("p.txt"), input});
      if (r.status == 0) continue;
      ++failed;
      EXPECT_EQ(k, 2);
      EXPECT_NE(r.out.find(input + " line " + std::to_string(lineNo) + ": expected 13 fields, found 3"),
                std::string::npos)
          << r.out;
    }
    EXPECT_EQ(failed, 1);
  }
}

TEST(Parts, RefusedWhereAPartCannotBeFound) {
  TempDir dir;
  const std::string text = hit_file("hits.txt", 2);
  const std::string gz = dir.write("in.gz", gzfix::gzip_member(text));
  const auto gzip = run_tool("hitsieve", {"-part", "1/2", "-o", dir.file("p.txt"), gz});
  EXPECT_EQ(gzip.status, 1);
  EXPECT_NE(gzip.out.find("ERROR main:: " + gz + " is gzip, which cannot be entered in the middle"),
            std::string::npos)
      << gzip.out;
  blackbox::RunOptions pipe;
  pipe.stdinIsPipe = true;
  pipe.stdinText = text;
  const auto stream = run_tool("hitsieve", {"-part", "1/2", "-o", dir.file("p.txt"), "-"}, pipe);
  EXPECT_EQ(stream.status, 1);
  EXPECT_NE(stream.out.find("ERROR main:: - can be read only once: it cannot be read in parts"), std::string::npos)
      << stream.out;
  const std::string plain = dir.write("in.txt", text);
  for (const std::string tool : {"hitsieve", "linksift"}) {
    for (const std::string value : {"2/2", "1", "x/2", "-1/2", "1/0", "0/2x", "1/-2"}) {
      SCOPED_TRACE(tool + " -part " + value);
      std::vector<std::string> args = {"-part", value};
      if (tool == "linksift") {
        args.insert(args.end(), {plain, dir.file("out.txt")});
      } else {
        args.insert(args.end(), {"-o", dir.file("out.txt"), plain});
      }
      const auto r = run_tool(tool, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.out.find("ERROR main:: -part needs K/N, a part K from 0 to N-1 of N, not '" + value + "' "),
                std::string::npos)
          << r.out;
    }
  }
  EXPECT_FALSE(blackbox::file_exists(dir.file("out.txt")));
  EXPECT_FALSE(blackbox::file_exists(dir.file("p.txt")));
}

}  // namespace
