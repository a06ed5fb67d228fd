#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace blackbox {

namespace {

// Reads both pipes to their ends without letting either fill up.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = (outFd >= 0) + (errFd >= 0);
  if (outFd < 0) fds[0].fd = -1;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

std::string tool_path(const std::string& tool) { return std::string(TOOL_DIR) + "/" + tool; }

std::string startup_lines(const std::string& tool) {
  return "grep-stub " + tool + "\nps-stub aux\ndate-stub\n";
}

RunResult run_tool(const std::string& tool, const std::vector<std::string>& args,
                   const RunOptions& options) {
  int outPipe[2] = {-1, -1};
  int errPipe[2];
  if (options.stdoutPath.empty() && ::pipe(outPipe) != 0) throw std::runtime_error("pipe");
  if (::pipe(errPipe) != 0) throw std::runtime_error("pipe");

  const std::string path = tool_path(tool);
  std::vector<std::string> argvText{path};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string pathEnv = std::string("PATH=") + STUB_DIR + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (options.stdoutPath.empty()) {
      ::dup2(outPipe[1], 1);
    } else {
      const int fd = ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(126);
      ::dup2(fd, 1);
    }
    ::dup2(errPipe[1], 2);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
    ::putenv(const_cast<char*>(pathEnv.c_str()));
    ::execv(path.c_str(), argv.data());
    _exit(127);
  }
  if (outPipe[1] >= 0) ::close(outPipe[1]);
  ::close(errPipe[1]);
  RunResult result;
  drain(outPipe[0], errPipe[0], result.out, result.err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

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
