// Black-box tests of the status line, on a pseudo-terminal. A `date` stub
// that sleeps first makes every run last past the line's quiet first second
// whatever the input size, so small inputs show the line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"

using blackbox::read_file;
using blackbox::run_tool;
using blackbox::TempDir;

namespace {

enum class Sink { terminal, file };
enum class Job { foreground, background };

struct TerminalRun {
  int status = -1;
  std::string terminal;  // every byte the tool wrote to the terminal
  std::string out;       // standard output, when it went to a file
  std::string err;       // standard error, when it went to a file
};

// Runs the tool with standard output and standard error each on one raw
// pseudo-terminal or in a file. `firstOnPath` comes before the usual stubs.
TerminalRun run_on_terminal(const std::string& tool, const std::vector<std::string>& args, Sink out, Sink err,
                            const std::string& firstOnPath, Job job = Job::foreground) {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  termios mode;
  ::tcgetattr(slave, &mode);
  ::cfmakeraw(&mode);  // bytes reach the test as the tool wrote them
  ::tcsetattr(slave, TCSANOW, &mode);

  TempDir files;
  const std::string outPath = files.file("stdout");
  const std::string errPath = files.file("stderr");
  const std::string path = blackbox::tool_path(tool);
  std::vector<std::string> argvText{path};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string pathEnv = "PATH=" + firstOnPath + ":" + STUB_DIR + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // A session of its own with the terminal as its controlling terminal,
    // as a shell gives a foreground job.
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::close(master);
    const int outFd = out == Sink::terminal ? slave : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = err == Sink::terminal ? slave : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0) _exit(126);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    ::close(slave);
    ::putenv(pathEnv.data());
    if (job == Job::background) {
      // The tool runs in a process group of its own, which is not the
      // terminal's foreground group.
      const pid_t tool = ::fork();
      if (tool == 0) {
        ::setpgid(0, 0);
        ::execv(path.c_str(), argv.data());
        _exit(127);
      }
      int status = 0;
      while (::waitpid(tool, &status, 0) < 0 && errno == EINTR) {
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ::execv(path.c_str(), argv.data());
    _exit(127);
  }
  ::close(slave);
  TerminalRun run;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      run.terminal.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the last holder of the terminal has closed it
    }
  }
  // The terminal hangs up when the master closes: not before the tool has
  // ended, or the hang-up would end it.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(master);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (out == Sink::file) run.out = read_file(outPath);
  if (err == Sink::file) run.err = read_file(errPath);
  return run;
}

// The terminal's bytes split into the status lines drawn ("\r<text>\e[K"),
// erased ("\r\e[K") and everything else. A byte of anything else that
// arrives while a status line is shown would land behind it.
struct Screen {
  std::vector<std::string> drawn;
  std::string text;
  bool landedBehindLine = false;
  bool shownAtEnd = false;
};

Screen read_screen(const std::string& bytes) {
  Screen screen;
  bool shown = false;
  for (size_t i = 0; i < bytes.size();) {
    if (bytes[i] == '\r') {
      const size_t end = bytes.find("\033[K", i);
      if (end != std::string::npos) {
        const std::string body = bytes.substr(i + 1, end - i - 1);
        shown = !body.empty();
        if (shown) screen.drawn.push_back(body);
        i = end + 3;
        continue;
      }
    }
    if (shown) screen.landedBehindLine = true;
    screen.text += bytes[i++];
  }
  screen.shownAtEnd = shown;
  return screen;
}

// A `date` stub that first sleeps past the line's quiet second.
class SlowStart {
 public:
  SlowStart() {
    const std::string date = dir_.write("date", "#!/bin/sh\nsleep 1.3\necho \"date-stub\"\n");
    ::chmod(date.c_str(), 0755);
  }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

std::string hit_lines(int reads) {
  std::string text;
  for (int r = 0; r < reads; ++r) {
    const std::string read = "read_" + std::to_string(r);
    text += "1\t41\t" + read + "\tctg_long\t1\t300\t1200\t1499\tF\t300\t98.1\t900\t52000\n";
    text += "2\t39\t" + read + "\tctg_short\t301\t600\t1500\t1799\tR\t300\t97.4\t900\t3000\n";
  }
  return text;
}

struct LineCase {
  std::string tool;
  std::string stage;  // the stage the first line names
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.tool; }

class StatusLine : public ::testing::TestWithParam<LineCase> {
 protected:
  // Arguments of a run of the tool on small inputs in dir_.
  std::vector<std::string> args() {
    const std::string& tool = GetParam().tool;
    if (tool == "linksift") {
      // Every second link breaks the chain: mark lines print during the pass.
      std::string links;
      for (int k = 0; k < 200; ++k) {
        links += "L ctg_r r" + std::to_string(k) + " " + std::to_string(k % 2) + " " + std::to_string(k % 2 ? 5 : 1) +
                 " " + std::to_string(5) + " 11 12 13 14 15 16 17\n";
      }
      return {dir_.write("links.txt", links), dir_.file("out.txt")};
    }
    if (tool == "scafsplit") {
      std::string fasta;
      for (int k = 0; k < 50; ++k) fasta += ">scaffold_" + std::to_string(k) + "\nACGTACGTACGTNNNNNACGTACGTACGTACGT\n";
      return {dir_.write("in.fa", fasta), dir_.file("contigs.fa"), dir_.file("out.agp"), "-fastq", "0"};
    }
    return {dir_.write("hits.txt", hit_lines(500))};
  }

  TempDir dir_;
  SlowStart slow_;
};

TEST_P(StatusLine, DrawnOnALongRunAndGoneAtTheEnd) {
  const std::string& tool = GetParam().tool;
  const auto a = args();
  const auto expected = run_tool(tool, a);
  const auto run = run_on_terminal(tool, a, Sink::file, Sink::terminal, slow_.path());
  EXPECT_EQ(run.status, expected.status);
  EXPECT_EQ(run.out, expected.out);
  const Screen screen = read_screen(run.terminal);
  ASSERT_FALSE(screen.drawn.empty()) << run.terminal;
  EXPECT_EQ(screen.drawn.front().rfind(tool + ": " + GetParam().stage + " ", 0), 0u) << screen.drawn.front();
  for (const std::string& line : screen.drawn) {
    EXPECT_NE(line.find('%'), std::string::npos) << line;
    EXPECT_NE(line.find(" MB/s"), std::string::npos) << line;
  }
  EXPECT_EQ(screen.text, "");
  EXPECT_FALSE(screen.shownAtEnd);
}

TEST_P(StatusLine, ErasedBeforeStandardOutputOnTheSameTerminal) {
  const std::string& tool = GetParam().tool;
  const auto a = args();
  const auto expected = run_tool(tool, a);
  const auto run = run_on_terminal(tool, a, Sink::terminal, Sink::terminal, slow_.path());
  EXPECT_EQ(run.status, expected.status);
  const Screen screen = read_screen(run.terminal);
  EXPECT_FALSE(screen.drawn.empty());
  EXPECT_EQ(screen.text, expected.out);
  EXPECT_FALSE(screen.landedBehindLine);
  EXPECT_FALSE(screen.shownAtEnd);
}

TEST_P(StatusLine, NothingWhenStandardErrorIsAFile) {
  const std::string& tool = GetParam().tool;
  const auto a = args();
  const auto expected = run_tool(tool, a);
  const auto run = run_on_terminal(tool, a, Sink::terminal, Sink::file, slow_.path());
  EXPECT_EQ(run.status, expected.status);
  EXPECT_EQ(run.terminal, expected.out);
  EXPECT_EQ(run.err, "");
}

TEST_P(StatusLine, NothingFromABackgroundJob) {
  const std::string& tool = GetParam().tool;
  const auto a = args();
  const auto expected = run_tool(tool, a);
  const auto run = run_on_terminal(tool, a, Sink::file, Sink::terminal, slow_.path(), Job::background);
  EXPECT_EQ(run.status, expected.status);
  EXPECT_EQ(run.out, expected.out);
  EXPECT_EQ(run.terminal, "");
}

INSTANTIATE_TEST_SUITE_P(Tools, StatusLine,
                         ::testing::Values(LineCase{"hitsieve", "counting lines"},
                                           LineCase{"hitsieve_rc", "counting lines"},
                                           LineCase{"linksift", "counting lines"},
                                           LineCase{"scafsplit", "splitting"}),
                         [](const auto& info) { return info.param.tool; });

TEST(StatusLineQuiet, NothingDrawnInAShortRun) {
  TempDir dir;
  const std::vector<std::string> a{dir.write("hits.txt", hit_lines(20))};
  const auto run = run_on_terminal("hitsieve", a, Sink::file, Sink::terminal, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.terminal, "");
  EXPECT_EQ(run.out, run_tool("hitsieve", a).out);
}

}  // namespace
