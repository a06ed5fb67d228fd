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

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <iterator>
#include <memory>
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
                            const std::string& firstOnPath, Job job = Job::foreground, int columns = 80) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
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
  const std::string input = a[0].substr(a[0].rfind('/') + 1);
  EXPECT_EQ(screen.drawn.front().rfind(input + "  " + tool + ": " + GetParam().stage + " ", 0), 0u)
      << screen.drawn.front();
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
                         ::testing::Values(LineCase{"hitsieve", "reading hits"},
                                           LineCase{"hitsieve_rc", "reading hits"},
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

// ---------------------------------------------------------------------------
// Width, resize and signals, on a terminal of a given width.

// The tool as a shell runs a foreground job: in a process group of its own
// that holds the terminal, under a parent in the same session (so that
// Ctrl-Z stops it), standard output to a file, standard error on the
// terminal. The test reads the terminal as the bytes come.
class TerminalJob {
 public:
  TerminalJob(const std::string& tool, const std::vector<std::string>& args, int columns,
              const std::vector<std::string>& env, const std::string& firstOnPath, bool plainBuild = false) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    termios mode;
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    int events[2];
    if (::pipe(events) != 0) throw std::runtime_error("pipe");
    const std::string path = plainBuild ? std::string(PLAIN_TOOL_DIR) + "/" + tool : blackbox::tool_path(tool);
    std::vector<std::string> argvText{path};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = env;
    envText.push_back("PATH=" + firstOnPath + ":" + STUB_DIR + ":" +
                      (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    const std::string outPath = files_.file("stdout");

    shell_ = ::fork();
    if (shell_ < 0) throw std::runtime_error("fork");
    if (shell_ == 0) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      ::close(master_);
      ::close(events[0]);
      const pid_t job = ::fork();
      if (job == 0) {
        ::setpgid(0, 0);
        ::signal(SIGTTOU, SIG_IGN);
        ::tcsetpgrp(slave, ::getpid());
        ::signal(SIGTTOU, SIG_DFL);
        const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(outFd, 1);
        ::dup2(slave, 2);
        ::close(slave);
        for (auto& e : envText) ::putenv(e.data());
        ::execv(path.c_str(), argv.data());
        _exit(127);
      }
      ::setpgid(job, job);
      ::close(slave);
      ::write(events[1], &job, sizeof job);
      for (;;) {
        int status = 0;
        if (::waitpid(job, &status, WUNTRACED | WCONTINUED) < 0) {
          if (errno == EINTR) continue;
          _exit(126);
        }
        if (WIFSTOPPED(status)) {
          ::write(events[1], "S", 1);
        } else if (WIFCONTINUED(status)) {
          ::write(events[1], "C", 1);
        } else {
          _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
      }
    }
    ::close(slave);
    ::close(events[1]);
    events_ = events[0];
    if (::read(events_, &job_, sizeof job_) != sizeof job_) throw std::runtime_error("job");
  }

  ~TerminalJob() {
    if (shell_ > 0) {
      ::kill(job_, SIGKILL);
      ::kill(job_, SIGCONT);
      finish();
    }
  }
  TerminalJob(const TerminalJob&) = delete;
  TerminalJob& operator=(const TerminalJob&) = delete;

  // Reads the terminal until `done` holds or `seconds` pass; false on timeout.
  bool read_until(const std::function<bool()>& done, int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd fds[2] = {{master_, POLLIN, 0}, {events_, POLLIN, 0}};
      if (::poll(fds, 2, 20) <= 0) continue;
      char buf[4096];
      if ((fds[0].revents & POLLIN) != 0) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) terminal.append(buf, static_cast<size_t>(n));
      }
      if ((fds[1].revents & POLLIN) != 0) {
        const ssize_t n = ::read(events_, buf, 1);
        if (n == 1) events += buf[0];
      }
    }
    return true;
  }

  void signal(int sig) const { ::kill(job_, sig); }

  void resize(int columns) const {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &size);
  }

  // Reads what is left and returns the job's status (128 + signal number
  // when a signal ended it).
  int finish() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) {
        terminal.append(buf, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    int status = 0;
    while (::waitpid(shell_, &status, 0) < 0 && errno == EINTR) {
    }
    shell_ = -1;
    ::close(master_);
    ::close(events_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string terminal;  // every byte the job wrote to the terminal so far
  std::string events;    // "S" when the job stopped, "C" when it went on

 private:
  TempDir files_;
  int master_ = -1;
  int events_ = -1;
  pid_t shell_ = -1;
  pid_t job_ = -1;
};

// The number of columns a drawn line takes (one per byte: the tests' names
// are ASCII).
size_t columns_of(const std::string& line) { return line.size(); }

struct WidthCase {
  std::string tool;
  int columns;
  std::string start;  // what each drawn line begins with
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.tool << " " << c.columns; }

class StatusLineWidth : public ::testing::TestWithParam<WidthCase> {};

// Every line fits in the terminal's width less one column, so no terminal
// wraps it, and begins with the input's file name, shortened to fit.
TEST_P(StatusLineWidth, CutToTheTerminal) {
  const WidthCase& c = GetParam();
  TempDir dir;
  SlowStart slow;
  std::vector<std::string> args;
  if (c.tool == "scafsplit") {
    std::string fasta;
    for (int k = 0; k < 50; ++k) fasta += ">scaffold_" + std::to_string(k) + "\nACGTACGTACGTNNNNNACGTACGTACGTACGT\n";
    args = {dir.write("long_assembly_name_of_2026.fa", fasta), dir.file("contigs.fa"), dir.file("out.agp")};
  } else {
    args = {dir.write("long_assembly_name_of_2026.hits", hit_lines(500))};
  }
  const auto expected = run_tool(c.tool, args);
  const auto run = run_on_terminal(c.tool, args, Sink::file, Sink::terminal, slow.path(), Job::foreground, c.columns);
  EXPECT_EQ(run.status, expected.status);
  EXPECT_EQ(run.out, expected.out);
  const Screen screen = read_screen(run.terminal);
  ASSERT_FALSE(screen.drawn.empty()) << run.terminal;
  for (const std::string& line : screen.drawn) {
    EXPECT_LE(columns_of(line), static_cast<size_t>(c.columns - 1)) << line;
    EXPECT_EQ(line.rfind(c.start, 0), 0u) << line;
    EXPECT_NE(line.find('%'), std::string::npos) << line;
  }
  // Nothing but whole-line draws and erases: no row is left behind.
  EXPECT_EQ(screen.text, "");
  EXPECT_FALSE(screen.shownAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, StatusLineWidth,
    ::testing::Values(WidthCase{"hitsieve", 80, "long_assembly_name_of_2026.hits  hitsieve: "},
                      WidthCase{"hitsieve", 40, "long_assembly_name_of_2026.hits"},
                      WidthCase{"hitsieve", 20, "long_as~"},
                      WidthCase{"scafsplit", 80, "long_assembly_name_of_2026.fa  scafsplit: splitting "},
                      WidthCase{"scafsplit", 40, "long_assembly_name_of_2026.fa"},
                      WidthCase{"scafsplit", 20, "long_as~"}),
    [](const auto& info) { return info.param.tool + "_" + std::to_string(info.param.columns); });

// linksift held in the middle of writing its output (the fault shim stalls
// the write), with its status line on the terminal.
class HeldRun {
 public:
  explicit HeldRun(int columns) {
    std::string links;
    for (int k = 0; k < 200; ++k) {
      links += "L ctg_r r" + std::to_string(k) + " " + std::to_string(k % 2) + " 1 5 11 12 13 14 15 16 17\n";
    }
    const std::string in = dir_.write("links.txt", links);
    out_ = dir_.file("kept.txt");
    job_ = std::make_unique<TerminalJob>(
        "linksift", std::vector<std::string>{in, out_}, columns,
        std::vector<std::string>{"FAULT_MATCH=kept.txt", "FAULT_STALL_AFTER=0", "FAULT_STALL_MARK=" + dir_.file("held"),
                                 "LD_PRELOAD=" + blackbox::fault_shim_path(), "ASAN_OPTIONS=verify_asan_link_order=0"},
        slow_.path());
  }
  TerminalJob& job() { return *job_; }
  bool held() {
    return job_->read_until([&] { return blackbox::file_exists(dir_.file("held")) && read_screen(job_->terminal).shownAtEnd; });
  }
  bool output_left() const {
    return std::distance(std::filesystem::directory_iterator(dir_.path()), {}) != 2;  // links.txt, held
  }

 private:
  TempDir dir_;
  SlowStart slow_;
  std::string out_;
  std::unique_ptr<TerminalJob> job_;
};

TEST(StatusLineSignals, ErasedBeforeDeathByASignal) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    HeldRun run(80);
    ASSERT_TRUE(run.held()) << run.job().terminal;
    run.job().signal(sig);
    EXPECT_EQ(run.job().finish(), 128 + sig);
    const Screen screen = read_screen(run.job().terminal);
    EXPECT_FALSE(screen.shownAtEnd) << sig;
    EXPECT_EQ(screen.text, "") << sig;
    EXPECT_FALSE(run.output_left()) << "the unfinished output was left, signal " << sig;
  }
}

TEST(StatusLineSignals, ErasedWhenStoppedAndDrawnAgainWhenContinued) {
  HeldRun run(80);
  ASSERT_TRUE(run.held()) << run.job().terminal;
  const std::string before = read_screen(run.job().terminal).drawn.back();
  run.job().signal(SIGTSTP);
  ASSERT_TRUE(run.job().read_until([&] { return run.job().events == "S"; }));
  EXPECT_FALSE(read_screen(run.job().terminal).shownAtEnd) << "the line stayed while the job was stopped";
  const size_t stoppedAt = run.job().terminal.size();
  run.job().signal(SIGCONT);
  // The redraw and the shell's word that the job went on come by two
  // channels, in either order.
  ASSERT_TRUE(run.job().read_until(
      [&] { return read_screen(run.job().terminal).shownAtEnd && run.job().events == "SC"; }));
  EXPECT_EQ(read_screen(run.job().terminal.substr(stoppedAt)).drawn.back(), before);
  run.job().signal(SIGINT);
  EXPECT_EQ(run.job().finish(), 128 + SIGINT);
  EXPECT_FALSE(read_screen(run.job().terminal).shownAtEnd);
}

TEST(StatusLineSignals, FollowsAResize) {
  for (const int narrower : {40, 20}) {
    HeldRun run(80);
    ASSERT_TRUE(run.held()) << run.job().terminal;
    const size_t at = run.job().terminal.size();
    run.job().resize(narrower);
    ASSERT_TRUE(run.job().read_until([&] { return !read_screen(run.job().terminal.substr(at)).drawn.empty(); }));
    const Screen after = read_screen(run.job().terminal.substr(at));
    EXPECT_LE(columns_of(after.drawn.back()), static_cast<size_t>(narrower - 1)) << after.drawn.back();
    EXPECT_EQ(after.drawn.back().rfind("links.txt", 0), 0u) << after.drawn.back();
    run.job().signal(SIGINT);
    EXPECT_EQ(run.job().finish(), 128 + SIGINT);
  }
}

}  // namespace
