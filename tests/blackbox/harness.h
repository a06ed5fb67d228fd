// Black-box harness: runs a built tool with the stub ps, grep and date first
// on PATH, so the start-up command prints the fixed lines of kStartup(tool).
#pragma once

#include <string>
#include <vector>

namespace blackbox {

struct RunResult {
  int status = -1;  // exit status; 128 + signal number when killed
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  std::string cwd;         // working directory; empty keeps the test's own
  std::string stdoutPath;  // when set, standard output goes to this file
  // Fault settings, for the fault tests:
  std::vector<std::string> env{};  // extra NAME=value settings
  bool plainBuild = false;       // run the build without sanitizers (PLAIN_TOOL_DIR)
  long memoryLimitKiB = 0;       // address-space limit, as "ulimit -v"
  long stackLimitKiB = 0;        // stack size limit, as "ulimit -s" (also a new thread's stack size)
  bool unprivileged = false;     // drop root to user and group 65534 first (run_tool only)
  bool closeStdout = false;      // start with standard output closed, as ">&-"
  int stdoutLines = -1;          // read this many lines, then close the pipe, as "| head -n"
  bool ignoreSigpipe = false;    // start with SIGPIPE ignored (otherwise its default action)
  bool stdinIsPipe = false;      // standard input is a pipe that carries stdinText (run_tool only)
  std::string stdinText{};
  bool stderrToStdout = false;   // standard error is the open file of standard output, as "2>&1"
};

// Runs TOOL_DIR/<tool> with `args` (argument 0 is the tool's path).
RunResult run_tool(const std::string& tool, const std::vector<std::string>& args,
                   const RunOptions& options = {});

// Starts the tool in the background (standard output to options.stdoutPath
// or /dev/null, standard error to /dev/null) and returns its process id.
int start_tool(const std::string& tool, const std::vector<std::string>& args, const RunOptions& options = {});
// Waits for a started tool; its exit status, or 128 + signal number.
int wait_tool(int pid);

// Path of the built tool, as it appears in argument 0.
std::string tool_path(const std::string& tool);
// Path of the fault-injection library for LD_PRELOAD.
std::string fault_shim_path();

// What the stubs print for "ps aux | grep <tool>; date".
std::string startup_lines(const std::string& tool);

std::string fixture(const std::string& relative);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

// The lines of a text, without their line feeds (a last line without one too).
std::vector<std::string> lines_of(const std::string& text);

// Runs `command` through the shell (in `cwd` unless empty), with the built
// tools first on PATH: for peers such as samtools and seqkit, and for command
// lines copied from the documents. `out` gets standard output and error.
RunResult run_shell(const std::string& command, const std::string& cwd = "");

// A fresh directory under the system's temporary area, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` to a file of this directory and returns its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

}  // namespace blackbox
