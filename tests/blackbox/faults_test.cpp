// Black-box fault tests: runs that fail halfway (out of memory, a full disk,
// a signal, an unwritable folder, an input that changes between passes, a
// closed or broken standard output) must end with a failure status and leave
// every output that existed before byte for byte as it was, with no
// temporary file left behind (after SIGKILL only the dot-temporaries).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

using blackbox::file_exists;
using blackbox::fixture;
using blackbox::read_file;
using blackbox::run_tool;
using blackbox::RunOptions;
using blackbox::startup_lines;
using blackbox::TempDir;

namespace {

constexpr const char* kOldOutput = "previous good result\n";

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::string last_line(const std::string& text) {
  if (text.empty()) return "";
  const size_t from = text.rfind('\n', text.size() - 2);
  return text.substr(from == std::string::npos ? 0 : from + 1);
}

// A merge-link file of `n` links; every second one breaks the chain and is
// reported on the console, the others are kept.
std::string link_file(int n) {
  std::string text;
  for (int k = 0; k < n; ++k) {
    const int column5 = k % 2 == 1 ? k : k + 100;
    text += "L ctg_" + std::to_string(k) + " r" + std::to_string(k) + " " + std::to_string(k % 2) + " " +
            std::to_string(column5) + " " + std::to_string(k + 1) + " 11 12 13 14 15 16 17\n";
  }
  return text;
}

// A hit file of `n` hits in read groups of two on the forward strand: all
// kept by hitsieve, every read listed by hitsieve_rc.
std::string hit_file(int n) {
  std::string text;
  for (int k = 0; k < n; ++k) {
    text += "r" + std::to_string(k / 2) + " 100 scaffold_" + std::to_string(k % 7) +
            " q 1 100 1 100 F 100 99.5 1 100\n";
  }
  return text;
}

// Scaffolds with gaps; names alternate in their first five characters, so
// the console gets a line per scaffold.
std::string scaffold_file(int scaffolds, int basesEach) {
  std::string text;
  std::string bases;
  for (int i = 0; i < basesEach; ++i) bases += (i % 500 == 250) ? "NNNNN" : std::string(1, "ACGT"[i % 4]);
  for (int s = 0; s < scaffolds; ++s) {
    text += (s % 2 == 0 ? ">alpha" : ">omega") + std::to_string(s) + "\n";
    for (size_t at = 0; at < bases.size(); at += 60) text += bases.substr(at, 60) + "\n";
  }
  return text;
}

// A folder holding the input and old outputs, checked afterwards.
struct Workspace {
  TempDir dir;
  std::string input;
  std::vector<std::string> outputs;  // names inside dir

  Workspace(const std::string& inputName, const std::string& inputText, std::vector<std::string> outputNames)
      : outputs(std::move(outputNames)) {
    input = dir.write(inputName, inputText);
    for (const std::string& o : outputs) dir.write(o, kOldOutput);
  }
  std::string out(size_t k) const { return dir.file(outputs[k]); }

  // The old outputs are as they were and nothing else was added, except,
  // when `dotTemporariesAllowed`, temporaries named ".<output>.".
  void expect_untouched(bool dotTemporariesAllowed = false) const {
    std::set<std::string> expected{std::filesystem::path(input).filename().string()};
    for (const std::string& o : outputs) {
      expected.insert(o);
      EXPECT_EQ(read_file(dir.file(o)), kOldOutput) << o;
    }
    for (const std::string& name : entries(dir.path())) {
      if (expected.count(name) != 0) continue;
      bool isDotTemporary = false;
      for (const std::string& o : outputs) isDotTemporary |= name.rfind("." + o + ".", 0) == 0;
      EXPECT_TRUE(dotTemporariesAllowed && isDotTemporary) << "left behind: " << name;
    }
  }
};

RunOptions with_shim(std::vector<std::string> settings) {
  RunOptions options;
  options.env = std::move(settings);
  options.env.push_back("LD_PRELOAD=" + blackbox::fault_shim_path());
  // The sanitizer runtime would refuse to run behind a preloaded library.
  options.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return options;
}

// ------------------------------------------------------------ out of memory

struct MemoryCase {
  std::string tool;
  std::vector<std::string> allocationLines;  // the tool's last console lines
};

TEST(Faults, OutOfMemoryEndsWithTheAllocationMessage) {
  TempDir shared;
  const std::string links = shared.write("links.txt", link_file(300000));
  const std::string hits = shared.write("hits.txt", hit_file(300000));
  const std::vector<MemoryCase> cases = {
      {"linksift", {"ERROR main:: out of memory \n"}},
      {"hitsieve", {"ERROR main:: out of memory \n"}},
      {"hitsieve_merge", {"ERROR main:: out of memory \n"}},
      {"hitsieve_rc", {"ERROR main:: out of memory \n"}},
      {"scafsplit", {"error decodeFastq: malloc error\n", "ERROR pileup: no data found\n"}},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.tool);
    Workspace ws("in", "", {"out", "out.agp"});
    std::vector<std::string> args;
    if (c.tool == "scafsplit") {
      // A sparse file larger than the limit: the loader takes it in whole.
      blackbox::write_file(ws.input, ">s\nACGT\n");
      std::filesystem::resize_file(ws.input, 256u << 20);
      args = {ws.input, ws.out(0), ws.out(1)};
    } else {
      std::filesystem::copy_file(c.tool == "linksift" ? links : hits, ws.input,
                                 std::filesystem::copy_options::overwrite_existing);
      args = {ws.input};
      if (c.tool == "linksift") args.push_back(ws.out(0));
    }
    RunOptions options;
    options.plainBuild = true;
    options.memoryLimitKiB = 30000;
    const auto r = run_tool(c.tool, args, options);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::string expectedTail;
    for (const std::string& l : c.allocationLines) expectedTail += l;
    ASSERT_GE(r.out.size(), expectedTail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - expectedTail.size()), expectedTail) << r.out;
    if (c.tool == "scafsplit") std::filesystem::resize_file(ws.input, 0);
    blackbox::write_file(ws.input, "");
    ws.expect_untouched();
  }
}

// ---------------------------------------------------------------- full disk

struct DiskCase {
  const char* what;
  std::string tool;
  std::string inputName;
  std::string inputText;
  std::vector<std::string> outputs;
  std::string filling;        // the output whose disk fills
  std::string expectedError;  // console line (scafsplit) or standard error line (linksift)
};

TEST(Faults, DiskFullInTheMiddleOfAnOutput) {
  const std::string scaffolds = scaffold_file(40, 20000);
  const std::vector<DiskCase> cases = {
      {"link file", "linksift", "links.txt", link_file(20000), {"kept.txt"}, "kept.txt",
       "linksift: write error on {dir}/kept.txt: No space left on device\n"},
      {"contig file", "scafsplit", "in.fa", scaffolds, {"contigs.fq", "out.agp"}, "contigs.fq",
       "ERROR Karvo_Stage: write error on {dir}/contigs.fq \n"},
      {"AGP file", "scafsplit", "in.fa", scaffolds, {"contigs.fq", "out.agp"}, "out.agp",
       "ERROR Karvo_Stage: write error on {dir}/out.agp \n"},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws(c.inputName, c.inputText, c.outputs);
    std::vector<std::string> args{ws.input};
    for (size_t k = 0; k < c.outputs.size(); ++k) args.push_back(ws.out(k));
    const auto r = run_tool(c.tool, args, with_shim({"FAULT_MATCH=" + c.filling, "FAULT_FULL_AFTER=30000"}));
    EXPECT_EQ(r.status, 1);
    std::string expected = c.expectedError;
    expected.replace(expected.find("{dir}"), 5, ws.dir.path());
    EXPECT_EQ(c.tool == "linksift" ? r.err : last_line(r.out), expected) << r.out;
    ws.expect_untouched();
  }
}

// ------------------------------------------------------------------ signals

struct SignalCase {
  std::string tool;
  int signal;
};

// Starts a large run that stops in the middle of writing its first output,
// signals it there, and checks what is left.
TEST(Faults, SignalInTheMiddleOfALargeRun) {
  const std::string links = link_file(200000);
  const std::string scaffolds = scaffold_file(200, 40000);
  std::vector<SignalCase> cases;
  for (const std::string tool : {"linksift", "scafsplit"}) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) cases.push_back({tool, sig});
  }
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.tool + " signal " + std::to_string(c.signal));
    const bool links_run = c.tool == "linksift";
    Workspace ws(links_run ? "links.txt" : "in.fa", links_run ? links : scaffolds,
                 links_run ? std::vector<std::string>{"kept.txt"} : std::vector<std::string>{"contigs.fq", "out.agp"});
    TempDir markDir;
    const std::string mark = markDir.file("stalled");
    std::vector<std::string> args{ws.input};
    for (size_t k = 0; k < ws.outputs.size(); ++k) args.push_back(ws.out(k));
    const int pid = blackbox::start_tool(
        c.tool, args,
        with_shim({"FAULT_MATCH=" + ws.outputs[0], "FAULT_STALL_AFTER=2000000", "FAULT_STALL_MARK=" + mark}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!file_exists(mark) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(file_exists(mark)) << "the run never reached the middle of its output";
    ASSERT_EQ(::kill(pid, c.signal), 0);
    EXPECT_EQ(blackbox::wait_tool(pid), 128 + c.signal);
    ws.expect_untouched(c.signal == SIGKILL);
    if (c.signal == SIGKILL) {
      // The half-written temporary is there, under its dot name only.
      bool found = false;
      for (const std::string& name : entries(ws.dir.path())) found |= name.rfind("." + ws.outputs[0] + ".", 0) == 0;
      EXPECT_TRUE(found);
    }
  }
}

// ---------------------------------------------------- an unwritable folder

TEST(Faults, OutputFolderThatIsNotWritable) {
  struct Case {
    std::string tool;
    std::string inputText;
    std::vector<std::string> outputs;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"linksift", link_file(10), {"kept.txt"}, "ERROR Memory_Allocate:: reads group file \n"},
      {"scafsplit", read_file(fixture("scafsplit/worked.fa")), {"contigs.fq", "out.agp"},
       "Unable to open file for fastq out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    Workspace ws("in", c.inputText, c.outputs);
    // Even a writable file is not replaced where no temporary can be made.
    for (const std::string& o : c.outputs) ::chmod(ws.dir.file(o).c_str(), 0666);
    ASSERT_EQ(::chmod(ws.dir.path().c_str(), 0555), 0);
    std::vector<std::string> args{ws.input};
    for (size_t k = 0; k < c.outputs.size(); ++k) args.push_back(ws.out(k));
    RunOptions options;
    options.unprivileged = true;
    const auto r = run_tool(c.tool, args, options);
    ::chmod(ws.dir.path().c_str(), 0700);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.out), c.message) << r.out << r.err;
    ws.expect_untouched();
  }
}

// ----------------------------------------- an input that changes between passes

TEST(Faults, InputDeletedOrReplacedBetweenPasses) {
  struct Case {
    std::string tool;
    int open;            // the opening of the input before which it changes
    const char* action;  // "delete", "replace", or "cut" (halved while read)
    std::string message;
  };
  const std::string changed = " changed while being read \n";
  std::vector<Case> cases;
  for (const int open : {2, 3}) {
    cases.push_back({"linksift", open, "delete", "ERROR Memory_Allocate:: reads group file \n"});
    cases.push_back({"linksift", open, "replace", "ERROR main:: {in}" + changed});
    cases.push_back({"hitsieve", open, "replace", "ERROR main:: {in}" + changed});
  }
  // Cut short in the record pass, in the middle of a line: the cut line
  // looks malformed, but the file is what changed.
  cases.push_back({"linksift", 2, "cut", "ERROR main:: {in}" + changed});
  cases.push_back({"hitsieve", 2, "cut", "ERROR main:: {in}" + changed});
  cases.push_back({"hitsieve", 2, "delete", "ERROR main:: reads group file \n"});
  cases.push_back({"hitsieve", 3, "delete", "ERROR main:: args \n"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " before opening " + std::to_string(c.open) + ": " + c.action);
    const bool links_run = c.tool == "linksift";
    const std::string text = links_run ? link_file(50) : hit_file(50);
    ASSERT_NE(text[text.size() / 2 - 1], '\n') << "the cut must fall inside a line";
    Workspace ws("in.txt", text, links_run ? std::vector<std::string>{"kept.txt"} : std::vector<std::string>{});
    std::vector<std::string> args{ws.input};
    if (links_run) args.push_back(ws.out(0));
    const auto r = run_tool(c.tool, args,
                            with_shim({"FAULT_OPEN_PATH=" + ws.input, "FAULT_OPEN_NTH=" + std::to_string(c.open),
                                       "FAULT_OPEN_ACTION=" + std::string(c.action)}));
    EXPECT_EQ(r.status, 1);
    std::string expected = c.message;
    if (expected.find("{in}") != std::string::npos) expected.replace(expected.find("{in}"), 4, ws.input);
    EXPECT_EQ(last_line(r.out), expected) << r.out;
    if (std::string(c.action) == "delete") blackbox::write_file(ws.input, "");
    ws.input = ws.dir.file("in.txt");
    ws.expect_untouched();
  }
}

// ------------------------------------------ closed and broken standard output

struct ToolRun {
  std::string tool;
  std::string inputName;
  std::string inputText;
  std::vector<std::string> outputs;
};

// Runs whose console output is far larger than a pipe holds (hitsieve_merge
// prints too little to be sure of meeting a closed pipe, so it is not here).
std::vector<ToolRun> talkative_runs() {
  return {
      {"linksift", "links.txt", link_file(20000), {"kept.txt"}},
      {"scafsplit", "in.fa", scaffold_file(8000, 20), {"contigs.fq", "out.agp"}},
      {"hitsieve", "hits.txt", hit_file(40000), {}},
      {"hitsieve_rc", "hits.txt", hit_file(40000), {}},
  };
}

std::vector<std::string> args_of(const ToolRun& run, const Workspace& ws) {
  std::vector<std::string> args{ws.input};
  for (size_t k = 0; k < run.outputs.size(); ++k) args.push_back(ws.out(k));
  return args;
}

TEST(Faults, ClosedStandardOutputIsAWriteError) {
  std::vector<ToolRun> runs = talkative_runs();
  runs.push_back({"hitsieve_merge", "hits.txt", hit_file(100), {}});
  for (const ToolRun& run : runs) {
    SCOPED_TRACE(run.tool);
    Workspace ws(run.inputName, run.inputText, run.outputs);
    RunOptions options;
    options.closeStdout = true;
    const auto r = run_tool(run.tool, args_of(run, ws), options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, run.tool + ": write error on standard output: Bad file descriptor\n");
    ws.expect_untouched();
  }
}

// A reader that stops early ("| head -1") ends the run quietly, as the
// broken pipe's signal does for any command; where the signal is ignored the
// run reports the write error instead. Either way no output is replaced.
TEST(Faults, BrokenPipeOnStandardOutput) {
  for (const bool sigpipeIgnored : {false, true}) {
    for (const ToolRun& run : talkative_runs()) {
      SCOPED_TRACE(run.tool + (sigpipeIgnored ? " with SIGPIPE ignored" : ""));
      Workspace ws(run.inputName, run.inputText, run.outputs);
      RunOptions options;
      options.stdoutLines = 1;
      options.ignoreSigpipe = sigpipeIgnored;
      const auto r = run_tool(run.tool, args_of(run, ws), options);
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
      if (sigpipeIgnored) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(run.tool + ": write error on standard output: Broken pipe\n"), std::string::npos) << r.err;
      } else {
        EXPECT_EQ(r.status, 128 + SIGPIPE);
        EXPECT_EQ(r.err.find("write error"), std::string::npos) << r.err;
      }
      ws.expect_untouched();
    }
  }
}

}  // namespace
