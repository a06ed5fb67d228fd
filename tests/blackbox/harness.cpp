/*
 * Starts built command-line tools in child processes and gives tests their output and exit status,
 * with the folders, files and limits set up around them. A foreground run makes its pipes, forks,
 * applies the options in the child just before exec, then reads both pipes to their ends before it
 * waits for the exit status. A background run sends output to a file or /dev/null and leaves the
 * wait to the caller. A child reports trouble through its status, 126 for a failed setting and 127
 * for a failed exec, since it cannot throw into the test.
 */
#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace blackbox {

namespace {

// Reads both pipes to their ends without letting either fill up. With
// `outLines` >= 0 the output pipe is closed after that many lines, as a
// reader like "head -n" does.
void drain(int outFd, int errFd, std::string& out, std::string& err, int outLines) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  // Counts the pipes still to read. A descriptor of -1 (output sent to a file, or closed) counts
  // for nothing, and poll skips it.
  int open = (outFd >= 0) + (errFd >= 0);
  if (outFd < 0) fds[0].fd = -1;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR also land in revents, so the read below runs and sees the end of a
      // pipe whose writer is gone.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // One byte at a time while counting lines, so nothing past them is taken.
      const bool counting = i == 0 && outLines >= 0;
      const ssize_t n = ::read(fds[i].fd, buf, counting ? 1 : sizeof buf);
      if (n > 0) {
        (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
      }
      // The count goes down only on a line feed because && stops early: with 2 lines wanted, the
      // first leaves 1 and the second 0, which closes the pipe while the tool may still be
      // writing.
      const bool enough = counting && n > 0 && buf[0] == '\n' && --outLines == 0;
      if (enough || n == 0 || (n < 0 && errno != EINTR)) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

std::string tool_file(const std::string& tool, const RunOptions& options) {
  return std::string(options.plainBuild ? PLAIN_TOOL_DIR : TOOL_DIR) + "/" + tool;
}

std::vector<std::string> environment_for(const RunOptions& options) {
  // The stub folder stands first, so its programs win over the system's. Entries of options.env
  // follow and are set later, so a PATH among them would replace this one.
  std::vector<std::string> env{std::string("PATH=") + STUB_DIR + ":" +
                               (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  env.insert(env.end(), options.env.begin(), options.env.end());
  return env;
}

// The tool to exec and its environment. A run that drops root may not reach
// the build tree (a checkout under a private folder, as mktemp -d makes), so
// it runs a copy from a folder anyone can enter, and so does a library it
// preloads (the loader would skip one it cannot read, silently); the copies
// go with this object.
class RunnableTool {
 public:
  RunnableTool(const std::string& tool, const RunOptions& options)
      : path_(tool_file(tool, options)), env_(environment_for(options)) {
    if (!options.unprivileged) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "bbtoolXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    // mkdtemp makes the folder for its owner alone (0700); user 65534 needs read and search rights
    // to reach the copies.
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));
    path_ = copy_here(path_);
    const std::string preload = "LD_PRELOAD=";
    for (std::string& e : env_) {
      if (e.starts_with(preload)) e = preload + copy_here(e.substr(preload.size()));
    }
  }
  ~RunnableTool() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  RunnableTool(const RunnableTool&) = delete;
  RunnableTool& operator=(const RunnableTool&) = delete;
  const std::string& path() const { return path_; }
  const std::vector<std::string>& environment() const { return env_; }

 private:
  std::string copy_here(const std::string& file) const {
    const std::string copy = dir_ + "/" + std::filesystem::path(file).filename().string();
    // copy_file throws when the target exists, so the tool and a preloaded library need different
    // file names.
    std::filesystem::copy_file(file, copy);
    return copy;
  }

  std::string path_;
  std::vector<std::string> env_;
  std::string dir_;
};

// In the child, before exec: the settings of `options`. Returns on success.
void apply_in_child(const RunOptions& options, const std::vector<std::string>& envText) {
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
  // putenv keeps the pointer, not a copy, so envText must stay unchanged until exec.
  for (const std::string& e : envText) ::putenv(const_cast<char*>(e.c_str()));
  if (options.memoryLimitKiB > 0) {
    const rlim_t bytes = static_cast<rlim_t>(options.memoryLimitKiB) * 1024;
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  if (options.stackLimitKiB > 0) {
    const rlim_t bytes = static_cast<rlim_t>(options.stackLimitKiB) * 1024;
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_STACK, &limit) != 0) _exit(126);
  }
  // Groups go first and the user last: after setuid the process no longer has the right to change
  // its groups. Without root there is nothing to drop and the run goes on as it is.
  if (options.unprivileged && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(126);
  }
  // Runs after standard error was attached, so with stderrToStdout descriptor 2 stays open.
  if (options.closeStdout) ::close(1);
  ::signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
}

// The pointers lead into `text`, which must outlive them unchanged; execv needs the closing null.
std::vector<char*> argv_of(std::vector<std::string>& text) {
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

int status_of(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool killed by SIGSEGV (11) gives 139, one ended by SIGPIPE (13) gives 141.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string tool_path(const std::string& tool) { return std::string(TOOL_DIR) + "/" + tool; }

std::string fault_shim_path() { return FAULT_SHIM; }

std::string startup_lines(const std::string& tool) {
  return "grep-stub " + tool + "\nps-stub aux\ndate-stub\n";
}

RunResult run_tool(const std::string& tool, const std::vector<std::string>& args,
                   const RunOptions& options) {
  int outPipe[2] = {-1, -1};
  int errPipe[2];
  if (options.stdoutPath.empty() && !options.closeStdout && ::pipe(outPipe) != 0) throw std::runtime_error("pipe");
  if (::pipe(errPipe) != 0) throw std::runtime_error("pipe");

  // Must live until the tool has ended, as its destructor removes the copy being run.
  const RunnableTool runnable(tool, options);
  const std::string& path = runnable.path();
  std::vector<std::string> argvText{path};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv = argv_of(argvText);
  const std::vector<std::string>& envText = runnable.environment();

  // A pipe on standard input, fed by a process of its own so that a tool
  // that reads slowly, or not at all, cannot stall the test.
  int inPipe[2] = {-1, -1};
  pid_t feeder = -1;
  if (options.stdinIsPipe) {
    if (::pipe(inPipe) != 0) throw std::runtime_error("pipe");
    feeder = ::fork();
    if (feeder < 0) throw std::runtime_error("fork");
    if (feeder == 0) {
      ::close(inPipe[0]);
      ::signal(SIGPIPE, SIG_DFL);
      const char* p = options.stdinText.data();
      size_t left = options.stdinText.size();
      while (left > 0) {
        const ssize_t put = ::write(inPipe[1], p, left);
        if (put <= 0) _exit(1);
        p += put;
        left -= static_cast<size_t>(put);
      }
      _exit(0);
    }
    ::close(inPipe[1]);
  }

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (inPipe[0] >= 0) {
      ::dup2(inPipe[0], 0);
      ::close(inPipe[0]);
    }
    if (!options.stdoutPath.empty()) {
      const int fd = ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(126);
      ::dup2(fd, 1);
    } else if (outPipe[1] >= 0) {
      ::dup2(outPipe[1], 1);
    }
    // Standard output is in place by now; dup2 copies whatever descriptor 1 refers to at this
    // moment.
    if (options.stderrToStdout) {
      ::dup2(1, 2);
    } else {
      ::dup2(errPipe[1], 2);
    }
    for (const int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      if (fd > 2) ::close(fd);
    }
    apply_in_child(options, envText);
    ::execv(path.c_str(), argv.data());
    _exit(127);
  }
  // While the parent holds a write end, read never reports the end of the pipe and drain would not
  // return.
  if (outPipe[1] >= 0) ::close(outPipe[1]);
  ::close(errPipe[1]);
  // With the parent's read end gone too, a feeder whose tool quit early is ended by SIGPIPE. The
  // feeder also inherited the write ends of the output pipes, so drain would otherwise wait for it
  // without end.
  if (inPipe[0] >= 0) ::close(inPipe[0]);
  RunResult result;
  // Read before waiting: a tool blocked on a full pipe would never exit.
  drain(outPipe[0], errPipe[0], result.out, result.err, options.stdoutLines);
  result.status = status_of(pid);
  if (feeder > 0) status_of(feeder);
  return result;
}

// The caller owes one wait_tool for the returned id, or the ended child stays a zombie.
int start_tool(const std::string& tool, const std::vector<std::string>& args, const RunOptions& options) {
  const std::string path = tool_file(tool, options);
  std::vector<std::string> argvText{path};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv = argv_of(argvText);
  const std::vector<std::string> envText = environment_for(options);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    const int out = ::open(options.stdoutPath.empty() ? "/dev/null" : options.stdoutPath.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open("/dev/null", O_WRONLY);
    if (out < 0 || err < 0) _exit(126);
    ::dup2(out, 1);
    ::dup2(err, 2);
    apply_in_child(options, envText);
    ::execv(path.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int wait_tool(int pid) { return status_of(pid); }

std::string fixture(const std::string& relative) { return std::string(FIXTURE_DIR) + "/" + relative; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    // Without a line feed, end - at is larger than what is left and substr takes the rest:
    // "a\n\nb" gives "a", "" and "b".
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

RunResult run_shell(const std::string& command, const std::string& cwd) {
  // The braces put the whole command under 2>&1, and the line feed before the closing one ends a
  // command that has no semicolon. The folder stands in single quotes, so its name must hold none.
  const std::string line = (cwd.empty() ? std::string() : "cd '" + cwd + "' && ") + "PATH='" + TOOL_DIR +
                           "':\"$PATH\" && export PATH && { " + command + "\n} 2>&1";
  RunResult result;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) {
    result.out = "cannot run the shell";
    return result;
  }
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) result.out.append(buf, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bbXXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  const std::string p = file(name);
  write_file(p, content);
  return p;
}

}  // namespace blackbox
