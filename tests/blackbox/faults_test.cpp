// Black-box fault tests: runs that fail halfway (out of memory, a full disk,
// a signal, an unwritable folder, an input that changes between passes, a
// closed or broken standard output) must end with a failure status and leave
// every output that existed before byte for byte as it was, with no
// temporary file left behind (after SIGKILL only the dot-temporaries).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/gzip_fixtures.h"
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
  // The hit filters hold little per line, so a count of lines does not
  // exhaust the limit: a hit line of 40 MiB, which every reader holds whole,
  // does.
  std::string longLine = hit_file(1);
  longLine.insert(0, std::string(40u << 20, 'r'));
  const std::string hits = shared.write("hits.txt", longLine + hit_file(300000));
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
  std::string expectedError;  // the standard error line
};

TEST(Faults, DiskFullInTheMiddleOfAnOutput) {
  const std::string scaffolds = scaffold_file(40, 20000);
  const std::vector<DiskCase> cases = {
      {"link file", "linksift", "links.txt", link_file(20000), {"kept.txt"}, "kept.txt",
       "linksift: write error on {dir}/kept.txt: No space left on device\n"},
      {"contig file", "scafsplit", "in.fa", scaffolds, {"contigs.fq", "out.agp"}, "contigs.fq",
       "scafsplit: write error on {dir}/contigs.fq: No space left on device\n"},
      {"AGP file", "scafsplit", "in.fa", scaffolds, {"contigs.fq", "out.agp"}, "out.agp",
       "scafsplit: write error on {dir}/out.agp: No space left on device\n"},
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
    EXPECT_EQ(r.err, expected) << r.out;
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
      {"linksift", link_file(10), {"kept.txt"}, "ERROR Memory_Allocate:: reads group file {out}: Permission denied\n"},
      {"scafsplit", read_file(fixture("scafsplit/worked.fa")), {"contigs.fq", "out.agp"},
       "Unable to open file for fastq out {out}: Permission denied\n"},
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
    std::string expected = c.message;
    expected.replace(expected.find("{out}"), 5, ws.out(0));
    EXPECT_EQ(last_line(r.out), expected) << r.out << r.err;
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
  const std::string missing = ": No such file or directory\n";
  std::vector<Case> cases;
  for (const int open : {2, 3}) {
    cases.push_back({"linksift", open, "delete", "ERROR Memory_Allocate:: reads group file {in}" + missing});
    cases.push_back({"linksift", open, "replace", "ERROR main:: {in}" + changed});
  }
  // hitsieve counts the lines in its record pass (the first opening); the
  // output pass is the second.
  cases.push_back({"hitsieve", 2, "replace", "ERROR main:: {in}" + changed});
  // Cut short in the record pass, in the middle of a line: the cut line
  // looks malformed, but the file is what changed.
  cases.push_back({"linksift", 2, "cut", "ERROR main:: {in}" + changed});
  cases.push_back({"hitsieve", 1, "cut", "ERROR main:: {in}" + changed});
  // Cut short while the kept lines are written: the pass ends early, but
  // the file is not the one whose records were marked.
  cases.push_back({"hitsieve", 2, "cut", "ERROR main:: {in}" + changed});
  cases.push_back({"hitsieve", 2, "delete", "ERROR main:: args {in}" + missing});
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

// ------------------------------------------- the renames that end a run

namespace {

bool wait_for_file(const std::string& path, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!file_exists(path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return file_exists(path);
}

// True when the started tool is still running after `ms` milliseconds.
bool still_running(int pid, int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// What scafsplit writes for `text` into contigs.fq and out.agp.
std::pair<std::string, std::string> split_of(const std::string& text) {
  TempDir ref;
  ref.write("in.fa", text);
  RunOptions options;
  options.cwd = ref.path();
  const auto r = run_tool("scafsplit", {"in.fa", "contigs.fq", "out.agp"}, options);
  EXPECT_EQ(r.status, 0);
  return {read_file(ref.file("contigs.fq")), read_file(ref.file("out.agp"))};
}

}  // namespace

// Between the two renames the old contig file is still alive under a hard
// link (so the rename frees nothing), and a second run to the same names
// waits for the first; a first run killed there leaves its new contigs
// beside the old AGP, which the second run then replaces as a pair.
TEST(Faults, ScafsplitRenamesAreShortAndLocked) {
  const std::string first = scaffold_file(20, 3000);
  const std::string second = scaffold_file(30, 2000);
  const auto expected = split_of(second);
  Workspace ws("first.fa", first, {"contigs.fq", "out.agp"});
  ws.dir.write("in.fa", second);
  struct stat oldContigs;
  ASSERT_EQ(::stat(ws.out(0).c_str(), &oldContigs), 0);
  TempDir markDir;
  const std::string mark = markDir.file("renamed");
  RunOptions options = with_shim({"FAULT_MATCH=" + ws.dir.path() + "/", "FAULT_RENAME_STALL_MARK=" + mark});
  options.cwd = ws.dir.path();
  const int a = blackbox::start_tool("scafsplit", {"first.fa", "contigs.fq", "out.agp"}, options);
  ASSERT_TRUE(wait_for_file(mark, 120)) << "the first run never renamed";

  // The old contigs are still linked under a hidden name.
  bool oldKept = false;
  for (const std::string& name : entries(ws.dir.path())) {
    struct stat st;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0 &&
        ::stat(ws.dir.file(name).c_str(), &st) == 0 && st.st_ino == oldContigs.st_ino) {
      oldKept = true;
      EXPECT_EQ(read_file(ws.dir.file(name)), kOldOutput);
    }
  }
  EXPECT_TRUE(oldKept);

  RunOptions plain;
  plain.cwd = ws.dir.path();
  const int b = blackbox::start_tool("scafsplit", {"in.fa", "contigs.fq", "out.agp"}, plain);
  EXPECT_TRUE(still_running(b, 1500)) << "the second run did not wait for the first one's renames";
  ASSERT_EQ(::kill(a, SIGKILL), 0);
  EXPECT_EQ(blackbox::wait_tool(a), 128 + SIGKILL);
  EXPECT_EQ(blackbox::wait_tool(b), 0);
  EXPECT_EQ(read_file(ws.out(0)), expected.first);
  EXPECT_EQ(read_file(ws.out(1)), expected.second);
}

// A termination signal during the renames is held until the run ends: the
// run completes with status 0 and its new outputs, leaving nothing else.
TEST(Faults, SignalDuringTheRenamesIsHeldToTheEnd) {
  const std::string text = scaffold_file(20, 3000);
  const auto expected = split_of(text);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    Workspace ws("in.fa", text, {"contigs.fq", "out.agp"});
    TempDir markDir;
    const std::string mark = markDir.file("renamed");
    RunOptions options = with_shim({"FAULT_MATCH=" + ws.dir.path() + "/", "FAULT_RENAME_STALL_MARK=" + mark,
                                    "FAULT_RENAME_STALL_SECONDS=1"});
    options.cwd = ws.dir.path();
    const int pid = blackbox::start_tool("scafsplit", {"in.fa", "contigs.fq", "out.agp"}, options);
    ASSERT_TRUE(wait_for_file(mark, 120));
    ASSERT_EQ(::kill(pid, sig), 0);
    EXPECT_EQ(blackbox::wait_tool(pid), 0);
    EXPECT_EQ(read_file(ws.out(0)), expected.first);
    EXPECT_EQ(read_file(ws.out(1)), expected.second);
    EXPECT_EQ(entries(ws.dir.path()), (std::set<std::string>{"in.fa", "contigs.fq", "out.agp"}));
  }
}

// ------------------------------------------ signals during the start-up command

// A signal while "ps aux | grep <tool>; date" runs ends the run as it would
// at any other moment (system() would ignore SIGINT and SIGQUIT there), and
// scafsplit's closing command runs before its outputs take their names, so
// a signal there leaves the old outputs.
TEST(Faults, SignalDuringTheStartupCommandEndsTheRun) {
  struct Case {
    std::string tool;
    int call;  // the run of the command (scafsplit runs it at the start and at the end)
    int signal;
  };
  const std::vector<Case> cases = {{"linksift", 1, SIGINT}, {"hitsieve", 1, SIGINT},  {"scafsplit", 1, SIGINT},
                                   {"scafsplit", 2, SIGINT}, {"scafsplit", 2, SIGTERM}, {"linksift", 1, SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " call " + std::to_string(c.call) + " signal " + std::to_string(c.signal));
    const bool links_run = c.tool == "linksift";
    const bool split_run = c.tool == "scafsplit";
    Workspace ws("in", links_run ? link_file(50) : split_run ? scaffold_file(5, 300) : hit_file(50),
                 links_run ? std::vector<std::string>{"kept.txt"}
                 : split_run ? std::vector<std::string>{"contigs.fq", "out.agp"}
                             : std::vector<std::string>{});
    // A "date" that stalls at the chosen call, first on the search path.
    TempDir stubs;
    const std::string mark = stubs.file("stalled");
    const std::string date = stubs.write("date",
                                         "#!/bin/sh\n"
                                         "n=$(cat '" + mark + ".calls' 2>/dev/null || echo 0); n=$((n + 1))\n"
                                         "echo \"$n\" > '" + mark + ".calls'\n"
                                         "if [ \"$n\" = " + std::to_string(c.call) + " ]; then : > '" + mark +
                                         "'; sleep 3; fi\n"
                                         "echo date-stub\n");
    ASSERT_EQ(::chmod(date.c_str(), 0755), 0);
    RunOptions options;
    options.env = {"PATH=" + stubs.path() + ":" + std::string(STUB_DIR) + ":/usr/bin:/bin"};
    std::vector<std::string> args{ws.input};
    for (size_t k = 0; k < ws.outputs.size(); ++k) args.push_back(ws.out(k));
    const int pid = blackbox::start_tool(c.tool, args, options);
    ASSERT_TRUE(wait_for_file(mark, 120)) << "the command never ran";
    ASSERT_EQ(::kill(pid, c.signal), 0);
    EXPECT_EQ(blackbox::wait_tool(pid), 128 + c.signal);
    ws.expect_untouched();
  }
}

// ------------------------------------------------ a thread that cannot start

// With a stack limit larger than the address space left, no thread can be
// started (pthread_create fails): the runs that would split their work
// between two threads do it in one, with the same output, status 0 and no
// temporary left.
TEST(Faults, NoThreadToBeHadRunsInOneThread) {
  struct Case {
    std::string tool;
    std::string inputText;
    std::vector<std::string> outputs;  // .gz: compressed by two threads when it can
  };
  const std::vector<Case> cases = {
      {"linksift", link_file(60000), {"kept.txt.gz"}},
      {"hitsieve", hit_file(60000), {}},
      {"scafsplit", scaffold_file(40, 20000), {"contigs.fq.gz", "out.agp.gz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    std::vector<std::string> expected;
    std::string expectedOut;
    for (const bool limited : {false, true}) {
      TempDir dir;
      const std::string in = dir.write("in", c.inputText);
      std::vector<std::string> args{"in"};
      args.insert(args.end(), c.outputs.begin(), c.outputs.end());
      RunOptions options;
      options.cwd = dir.path();
      options.plainBuild = true;
      if (limited) {
        options.stackLimitKiB = 4L << 20;    // 4 GiB for each thread's stack
        options.memoryLimitKiB = 1L << 20;  // within 1 GiB
      }
      const auto r = run_tool(c.tool, args, options);
      EXPECT_EQ(r.status, 0) << limited << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0) << r.err;
      std::vector<std::string> outputs;
      for (const std::string& o : c.outputs) outputs.push_back(read_file(dir.file(o)));
      std::set<std::string> names{"in"};
      names.insert(c.outputs.begin(), c.outputs.end());
      EXPECT_EQ(entries(dir.path()), names);
      if (!limited) {
        expected = outputs;
        expectedOut = r.out;
      } else {
        EXPECT_TRUE(outputs == expected);
        EXPECT_TRUE(r.out == expectedOut);
      }
    }
  }
}

// ------------------------------------------------------- memory for one read group

// One read group of many hits costs the same with -o as in the default mode
// (hitsieve's held lines wait in a temporary file past 1 MiB; hitsieve_merge
// and hitsieve_rc hold none), from a plain file and a gzip file: each run
// fits 64 MiB + 80 bytes a hit, with room for the address space that is
// not memory (thread stacks, libraries). A gzip of zeros, one line of NUL
// bytes, is refused within the same limit for what it is.
TEST(Faults, OneLargeReadGroupFitsTheBoundWithAndWithoutO) {
  constexpr long kHits = 500000;
  TempDir dir;
  {
    std::string text;
    text.reserve(kHits * 100);
    char line[200];
    for (long i = 0; i < kHits; ++i) {
      // A subject run every 100 hits, short runs now and then.
      const long subject = i % 1000 < 3 ? 900000 + i / 1000 : i / 100;
      const int n = std::snprintf(line, sizeof line,
                                  "%ld\t%ld\tm64012_190920_173625/4711/ccs\tscaffold_%06ld\t%ld\t%ld\t%ld\t%ld\t%c\t300\t"
                                  "98.50\t15000\t%ld\n",
                                  i + 1, 50 + i % 900, subject, 1 + i % 500, 300 + i % 500, 1 + i % 3000,
                                  300 + i % 3000, i % 7 != 0 ? 'F' : 'R', subject % 2 != 0 ? 4000 : 6000 + subject % 1000);
      text.append(line, static_cast<size_t>(n));
    }
    blackbox::write_file(dir.file("group.txt"), text);
    blackbox::write_file(dir.file("group.txt.gz"), gzfix::gzip_member(text, 1));
    blackbox::write_file(dir.file("zeros.gz"), gzfix::gzip_member(std::string(size_t{256} << 20, '\0'), 1));
  }
  RunOptions options;
  options.cwd = dir.path();
  options.plainBuild = true;
  options.memoryLimitKiB = (64 << 10) + kHits * 80 / 1024 + (24 << 10);
  // One malloc arena: glibc reserves 64 MiB of address space for a second
  // thread's arena only when the two threads happen to allocate at once,
  // which made the limit fail about one run in six for reasons of timing.
  options.env = {"MALLOC_ARENA_MAX=1"};
  for (const char* tool : {"hitsieve", "hitsieve_merge", "hitsieve_rc"}) {
    for (const char* input : {"group.txt", "group.txt.gz"}) {
      const blackbox::RunResult passes = run_tool(tool, {input}, options);
      const blackbox::RunResult once = run_tool(tool, {"-o", "data.txt", input}, options);
      SCOPED_TRACE(std::string(tool) + " " + input + "\n" + passes.out.substr(0, 2000) + "\n" + once.out);
      EXPECT_EQ(passes.status, 0);
      ASSERT_EQ(once.status, 0);
      // The default run's data lines are the -o run's file.
      EXPECT_NE(passes.out.find(read_file(dir.file("data.txt"))), std::string::npos);
    }
    const blackbox::RunResult zeros = run_tool(tool, {"-o", "data.txt", "zeros.gz"}, options);
    EXPECT_EQ(zeros.status, 1) << tool;
    EXPECT_TRUE(zeros.out.ends_with("ERROR main:: zeros.gz line 1: expected 13 fields, found 1 \n")) << tool << zeros.out;
  }
}

// ------------------------------------------------------- memory for long lines

// The line filters hold the longest line once (plus 1 MiB read ahead), and
// scafsplit drops the text before its first entry as it reads it: a 96 MiB
// line, or 256 MiB of zeros before the first entry, fits in a limit far
// below two copies of them.
TEST(Faults, LongLinesAndLeadingTextFitTheirBound) {
  TempDir dir;
  const size_t longLine = size_t{96} << 20;
  const std::string record = "r1 100 scaffold_1 q 1 100 1 100 F 100 99.5 1 100";
  {
    std::string text = "r0 100 scaffold_0 q 1 100 1 100 F 100 99.5 1 100\n" + record;
    text.resize(text.size() + longLine - record.size(), ' ');
    blackbox::write_file(dir.file("hits.txt"), text + "\n");
    blackbox::write_file(dir.file("links.txt"), link_file(3) + std::string(longLine, '\t') + "\n");
  }
  // Zeros (a sparse file) and then one scaffold, or zeros alone.
  for (const bool withEntry : {true, false}) {
    const std::string name = withEntry ? "zeros_then_entry.fa" : "zeros.fa";
    blackbox::write_file(dir.file(name), "");
    std::filesystem::resize_file(dir.file(name), 256u << 20);
    if (withEntry) std::ofstream(dir.file(name), std::ios::app) << "\n>s1\nACGTACGTNNNNNACGTACGT\n";
  }
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    int status;
    std::string tail;  // the end of standard output
  };
  const std::vector<Case> cases = {
      {"hitsieve", {"hits.txt"}, 0, "Job finished for 2 reads!\n"},
      {"linksift", {"links.txt", "kept.txt"}, 0, ""},
      {"scafsplit", {"zeros_then_entry.fa", "contigs.fa", "out.agp"}, 0, "All jobs finished\n"},
      {"scafsplit", {"zeros.fa", "contigs.fa", "out.agp"}, 1,
       "error decodeFastq: no segments found\nERROR pileup: no data found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args[0]);
    RunOptions options;
    options.cwd = dir.path();
    options.plainBuild = true;
    options.memoryLimitKiB = (96 + 60) << 10;
    options.stdoutPath = dir.file("console.txt");
    const auto r = run_tool(c.tool, c.args, options);
    EXPECT_EQ(r.status, c.status);
    const std::string out = read_file(dir.file("console.txt"));
    EXPECT_NE(out.find(c.tail), std::string::npos) << out.substr(out.size() > 400 ? out.size() - 400 : 0);
    EXPECT_EQ(out.find("out of memory"), std::string::npos);
    EXPECT_EQ(out.find("malloc error"), std::string::npos);
  }
  EXPECT_GT(std::filesystem::file_size(dir.file("kept.txt")), longLine);
}

// ------------------------------------------------- locks that cannot be had

namespace {

// One run of each kind of commit: its arguments (inputs and outputs in `ws`).
// Every tool says why a commit failed on standard error, through the run
// frame.
struct CommitRun {
  std::string tool;
  std::vector<std::string> outputs;
};

std::vector<std::string> commit_args(const CommitRun& run, const Workspace& ws) {
  std::vector<std::string> args;
  if (run.tool == "hitsieve") args = {"-o", ws.out(0)};
  args.push_back(ws.input);
  if (run.tool != "hitsieve") {
    for (size_t k = 0; k < run.outputs.size(); ++k) args.push_back(ws.out(k));
  }
  return args;
}

std::string commit_input(const CommitRun& run) {
  return run.tool == "linksift" ? link_file(50) : run.tool == "scafsplit" ? scaffold_file(5, 300) : hit_file(50);
}

const std::vector<CommitRun> commit_runs = {
    {"linksift", {"kept.txt"}},
    {"hitsieve", {"kept.txt"}},
    {"scafsplit", {"contigs.fq", "out.agp"}},
};

// The failure line a run prints: "<prefix><text>".
std::string failure_line(const CommitRun& run, const std::string& text) {
  return run.tool + ": " + text + "\n";
}

}  // namespace

// Where the file system has no lock service (flock: ENOLCK), a run does not
// rename unguarded: it fails with the reason, and nothing is left.
TEST(Faults, NoLockServiceFailsTheRunWithTheReason) {
  for (const CommitRun& run : commit_runs) {
    SCOPED_TRACE(run.tool);
    Workspace ws("in", commit_input(run), run.outputs);
    const auto r = run_tool(run.tool, commit_args(run, ws), with_shim({"FAULT_NO_FLOCK=1"}));
    EXPECT_EQ(r.status, 1);
    const std::string expected =
        failure_line(run, "cannot lock " + ws.out(0) + ": " + ws.dir.file("." + run.outputs[0] + ".lock") +
                              ": No locks available");
    EXPECT_EQ(r.err, expected) << r.out << r.err;
    ws.expect_untouched();
  }
}

// A lock file another user's run left with mode 0600 cannot be opened: the
// run says so and replaces nothing (it used to rename without the lock).
TEST(Faults, LockFileOfAnotherUserThatCannotBeOpened) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  const CommitRun& run = commit_runs.back();
  Workspace ws("in", commit_input(run), run.outputs);
  ASSERT_EQ(::chmod(ws.dir.path().c_str(), 0777), 0);
  for (const std::string& o : run.outputs) ASSERT_EQ(::chmod(ws.dir.file(o).c_str(), 0666), 0);
  ASSERT_EQ(::chmod(ws.input.c_str(), 0644), 0);
  const std::string lock = ws.dir.file(".out.agp.lock");
  blackbox::write_file(lock, "");
  ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
  RunOptions options;
  options.unprivileged = true;
  const auto r = run_tool(run.tool, commit_args(run, ws), options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, failure_line(run, "cannot lock " + ws.out(1) + ": " + lock + ": Permission denied"))
      << r.out << r.err;
  EXPECT_TRUE(file_exists(lock)) << "another user's lock file is not this run's to remove";
  ::unlink(lock.c_str());
  ws.expect_untouched();
}

// A link or a FIFO planted under a lock name is neither followed nor opened:
// the run refuses with the reason, the old output is kept, and the link's
// target is neither created nor touched.
TEST(Faults, PlantedLockNameIsNeverFollowed) {
  for (const std::string kind : {"link to nothing", "link to a file", "fifo"}) {
    for (const CommitRun& run : commit_runs) {
      SCOPED_TRACE(run.tool + ", " + kind);
      Workspace ws("in", commit_input(run), run.outputs);
      TempDir elsewhere;
      const std::string target = elsewhere.file("target");
      if (kind == "link to a file") blackbox::write_file(target, "precious\n");
      const std::string lock = ws.dir.file("." + run.outputs[0] + ".lock");
      if (kind == "fifo") {
        ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
      } else {
        std::filesystem::create_symlink(target, lock);
      }
      const auto r = run_tool(run.tool, commit_args(run, ws));
      EXPECT_EQ(r.status, 1);
      const std::string reason = kind == "fifo" ? " is not a regular file" : " is a symbolic link";
      EXPECT_EQ(r.err,
                failure_line(run, "cannot lock " + ws.out(0) + ": " + lock + reason))
          << r.out << r.err;
      if (kind == "link to a file") {
        EXPECT_EQ(read_file(target), "precious\n");
      } else {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
      }
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(lock)));
      ::unlink(lock.c_str());
      ws.expect_untouched();
    }
  }
}

// A run waiting for a lock held by another run and ended by SIGTERM there
// removes the lock files it made (and its temporaries).
TEST(Faults, SignalWhileWaitingForALockRemovesTheLocksMade) {
  Workspace ws("in.fa", scaffold_file(5, 300), {"contigs.fq", "out.agp"});
  ws.dir.write("links.txt", link_file(20));
  TempDir markDir;
  const std::string mark = markDir.file("renamed");
  // The first run holds the lock of out.agp, stalled in its rename.
  RunOptions holding = with_shim({"FAULT_MATCH=/out.agp", "FAULT_RENAME_STALL_MARK=" + mark});
  holding.cwd = ws.dir.path();
  const int a = blackbox::start_tool("linksift", {"links.txt", "out.agp"}, holding);
  ASSERT_TRUE(wait_for_file(mark, 120)) << "the first run never renamed";
  ASSERT_TRUE(file_exists(ws.dir.file(".out.agp.lock")));
  // The second takes the lock of contigs.fq, then waits for that of out.agp.
  RunOptions plain;
  plain.cwd = ws.dir.path();
  const int b = blackbox::start_tool("scafsplit", {"in.fa", "contigs.fq", "out.agp"}, plain);
  EXPECT_TRUE(wait_for_file(ws.dir.file(".contigs.fq.lock"), 120)) << "the second run never took its first lock";
  EXPECT_TRUE(still_running(b, 300));
  ASSERT_EQ(::kill(b, SIGTERM), 0);
  EXPECT_EQ(blackbox::wait_tool(b), 128 + SIGTERM);
  for (const std::string& name : entries(ws.dir.path())) {
    EXPECT_NE(name.rfind(".contigs.fq.", 0), 0u) << "left behind: " << name;
  }
  EXPECT_EQ(read_file(ws.out(0)), kOldOutput);
  ASSERT_EQ(::kill(a, SIGKILL), 0);
  blackbox::wait_tool(a);
}

// ------------------------------------ signals held from the renames to the exit

// As for linksift and scafsplit, a termination signal once the hit filters'
// -o file or scafjoin's output is being renamed is held to the end: status
// 0 with the new output (a signal status would make a scheduler discard it).
TEST(Faults, SignalDuringTheRenamesIsHeldToTheEndForEveryTool) {
  const std::string hits = hit_file(200);
  const auto split = split_of(scaffold_file(20, 3000));
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    std::string output;
    int signal;
  };
  std::vector<Case> cases;
  for (const std::string tool : {"hitsieve", "hitsieve_merge", "hitsieve_rc"}) {
    cases.push_back({tool, {"-o", "kept.txt", "hits.txt"}, "kept.txt", SIGTERM});
  }
  cases.push_back({"hitsieve", {"-o", "kept.txt", "hits.txt"}, "kept.txt", SIGPIPE});
  for (const int sig : {SIGTERM, SIGINT}) {
    cases.push_back({"scafjoin", {"out.agp", "contigs.fq", "joined.fa"}, "joined.fa", sig});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " signal " + std::to_string(c.signal));
    TempDir dir;
    dir.write("hits.txt", hits);
    dir.write("contigs.fq", split.first);
    dir.write("out.agp", split.second);
    RunOptions plain;
    plain.cwd = dir.path();
    ASSERT_EQ(run_tool(c.tool, c.args, plain).status, 0);
    const std::string expected = read_file(dir.file(c.output));
    const std::set<std::string> names = entries(dir.path());
    blackbox::write_file(dir.file(c.output), kOldOutput);
    TempDir markDir;
    const std::string mark = markDir.file("renamed");
    RunOptions options = with_shim(
        {"FAULT_MATCH=/" + c.output, "FAULT_RENAME_STALL_MARK=" + mark, "FAULT_RENAME_STALL_SECONDS=1"});
    options.cwd = dir.path();
    const int pid = blackbox::start_tool(c.tool, c.args, options);
    ASSERT_TRUE(wait_for_file(mark, 120));
    ASSERT_EQ(::kill(pid, c.signal), 0);
    EXPECT_EQ(blackbox::wait_tool(pid), 0);
    EXPECT_EQ(read_file(dir.file(c.output)), expected);
    EXPECT_EQ(entries(dir.path()), names);
  }
}

// ------------------------------------------------ where no hard link can be made

// Without hard links (EPERM) the old file is kept by moving it to the kept
// name just before its rename, so a SIGKILL between scafsplit's renames
// leaves it there (it used to be lost); a run that goes through leaves
// nothing else.
TEST(Faults, OldFileKeptByARenameWhereLinksFail) {
  const std::string text = scaffold_file(20, 3000);
  const auto expected = split_of(text);
  for (const bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed between the renames" : "completed");
    Workspace ws("in.fa", text, {"contigs.fq", "out.agp"});
    blackbox::write_file(ws.out(0), "old contigs\n");
    TempDir markDir;
    const std::string mark = markDir.file("renamed");
    std::vector<std::string> settings{"FAULT_NO_LINK=1"};
    if (killed) settings.insert(settings.end(), {"FAULT_MATCH=/contigs.fq", "FAULT_RENAME_STALL_MARK=" + mark});
    RunOptions options = with_shim(settings);
    options.cwd = ws.dir.path();
    const int pid = blackbox::start_tool("scafsplit", {"in.fa", "contigs.fq", "out.agp"}, options);
    if (!killed) {
      EXPECT_EQ(blackbox::wait_tool(pid), 0);
      EXPECT_EQ(read_file(ws.out(0)), expected.first);
      EXPECT_EQ(read_file(ws.out(1)), expected.second);
      EXPECT_EQ(entries(ws.dir.path()), (std::set<std::string>{"in.fa", "contigs.fq", "out.agp"}));
      continue;
    }
    ASSERT_TRUE(wait_for_file(mark, 120)) << "the run never renamed";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    blackbox::wait_tool(pid);
    // The new contigs, the old AGP, and the old contigs under the kept name.
    EXPECT_EQ(read_file(ws.out(0)), expected.first);
    EXPECT_EQ(read_file(ws.out(1)), kOldOutput);
    bool oldKept = false;
    for (const std::string& name : entries(ws.dir.path())) {
      if (name.rfind(".contigs.fq.", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0) {
        oldKept = read_file(ws.dir.file(name)) == "old contigs\n";
      }
    }
    EXPECT_TRUE(oldKept);
  }
}
