#include "console/progress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace console {

namespace detail {
Count count;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kCheckBytes = int64_t{1} << 20;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);
constexpr const char* kErase = "\r\033[K";

enum class Terminal { unknown, absent, present };

constexpr int kDefaultColumns = 80;

struct State {
  Terminal terminal = Terminal::unknown;
  // Taken while the program's statics are set up: the start of the run.
  Clock::time_point runStart = Clock::now();
  Clock::time_point passStart = runStart;
  Clock::time_point firstPassStart = runStart;
  Clock::time_point lastDraw = runStart - kRedrawEvery;
  int64_t total = 0;
  const char* stage = "reading";
  const char* input = nullptr;
  std::vector<double> passCosts;  // empty: each pass counts as the run
  int passes = 0;                 // passes begun
  bool shown = false;
  bool hooked = false;
};

State state;

// The last line drawn, kept where a signal handler can write it again.
struct Drawn {
  std::array<char, 1024> bytes;
  size_t size = 0;
};
Drawn drawn;
volatile sig_atomic_t drawing = 0;  // the line is being replaced: not to be touched

bool on_terminal() {
  if (state.terminal == Terminal::unknown) state.terminal = ::isatty(2) ? Terminal::present : Terminal::absent;
  return state.terminal == Terminal::present;
}

bool write_all(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, bytes, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// Standard output on the same terminal: every stdio write to it first takes
// the line away, so console lines never land behind the status text.
ssize_t write_after_erase(void*, const char* bytes, size_t n) {
  progress_erase();
  // A short count marks the stream as failed, as a failed write(2) would.
  return write_all(1, bytes, n) ? static_cast<ssize_t>(n) : 0;
}

int close_stdout_fd(void*) { return ::close(1); }

void route_stdout_through_eraser() {
  const cookie_io_functions_t io{nullptr, write_after_erase, nullptr, close_stdout_fd};
  FILE* stream = ::fopencookie(nullptr, "w", io);
  if (stream == nullptr) return;
  std::fflush(stdout);
  std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
  stdout = stream;
}

// False for a job put in the background of its terminal (`tool ... &`):
// the line would land in the middle of whatever the user types next.
bool in_foreground() {
  const pid_t group = ::tcgetpgrp(2);
  return group == -1 || group == ::getpgrp();
}

int terminal_columns() {
  winsize size{};
  if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

// ---------------------------------------------------------------------------
// Signals: the line is taken off the terminal before the process stops or
// dies by a signal. A handler that stood before (the removal of unfinished
// outputs) runs after the erase.

constexpr std::array<int, 7> kEndingSignals = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXCPU, SIGXFSZ};
std::array<void (*)(int), 32> previous{};

void erase_now() {
  if (state.shown && drawing == 0) write_all(2, kErase, 4);
}

void unblock(int sig) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

extern "C" void on_ending_signal(int sig) {
  const int savedErrno = errno;
  erase_now();
  // SA_RESETHAND restored the default action.
  if (previous[static_cast<size_t>(sig)] != nullptr) {
    previous[static_cast<size_t>(sig)](sig);
  } else {
    unblock(sig);
    ::raise(sig);
  }
  errno = savedErrno;
}

// Draws the line drawn last again, cut to the terminal's width as it is now
// (it may have changed meanwhile); safe in a signal handler.
void redraw_fitted() {
  if (!state.shown || drawing != 0 || drawn.size <= 4 || !in_foreground()) return;
  const size_t textSize = drawn.size - 4;  // without "\r" and "\033[K"
  const char* text = drawn.bytes.data() + 1;
  const auto columns = static_cast<size_t>(terminal_columns());
  size_t keep = columns > 1 ? std::min(textSize, columns - 1) : 0;
  while (keep > 0 && keep < textSize && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  write_all(2, "\r", 1);
  write_all(2, text, keep);
  write_all(2, "\033[K", 3);
}

void install(int sig, void (*handler)(int), int flags);

// Ctrl-Z: erase, stop, and once continued draw the last line again.
extern "C" void on_stop_signal(int sig) {
  const int savedErrno = errno;
  erase_now();
  ::signal(sig, SIG_DFL);
  unblock(sig);
  ::raise(sig);
  // Continued (fg or bg).
  install(sig, on_stop_signal, SA_RESTART);
  redraw_fitted();
  errno = savedErrno;
}

// A resize: the line drawn last, cut to the new width, until the next draw
// lays it out anew.
extern "C" void on_resize(int) {
  const int savedErrno = errno;
  redraw_fitted();
  errno = savedErrno;
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction old {};
  // A signal ignored on entry (nohup, a background job) stays ignored.
  if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler == SIG_IGN) return;
  if (old.sa_handler != SIG_DFL && old.sa_handler != handler) previous[static_cast<size_t>(sig)] = old.sa_handler;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int s : kEndingSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = flags;
  ::sigaction(sig, &action, nullptr);
}

void hook_signals() {
  for (const int sig : kEndingSignals) install(sig, on_ending_signal, SA_RESETHAND);
  install(SIGTSTP, on_stop_signal, SA_RESTART);
  install(SIGWINCH, on_resize, SA_RESTART);
}

// ---------------------------------------------------------------------------

// The part of the whole run done, from the planned pass costs; negative
// without a plan or a known total.
double run_fraction() {
  if (state.passCosts.empty() || state.total <= 0 || state.passes <= 0) return -1;
  const auto& costs = state.passCosts;
  const size_t current = std::min(static_cast<size_t>(state.passes), costs.size()) - 1;
  double all = 0;
  double before = 0;
  for (size_t i = 0; i < costs.size(); ++i) {
    all += costs[i];
    if (i < current) before += costs[i];
  }
  const double part = std::min(1.0, static_cast<double>(detail::count.done) / static_cast<double>(state.total));
  return all > 0 ? (before + costs[current] * part) / all : -1;
}

void draw(Clock::time_point now) {
  if (!in_foreground()) return;
  if (!state.hooked) {
    state.hooked = true;
    std::atexit([] { progress_erase(); });
    if (::isatty(1)) route_stdout_through_eraser();
    hook_signals();
  }
  const ProgressStatus status{state.input,
                      program_invocation_short_name,
                      state.stage,
                      detail::count.done,
                      state.total,
                      std::chrono::duration<double>(now - state.passStart).count(),
                      run_fraction(),
                      std::chrono::duration<double>(now - state.firstPassStart).count()};
  std::string line(1, '\r');
  line += status_line(status, terminal_columns());
  line += "\033[K";
  drawing = 1;
  const size_t kept = std::min(line.size(), drawn.bytes.size());
  std::memcpy(drawn.bytes.data(), line.data(), kept);
  drawn.size = kept;
  write_all(2, line.data(), line.size());
  state.shown = true;
  drawing = 0;
  state.lastDraw = now;
}

std::string clock_text(double seconds) {
  const auto s = static_cast<int64_t>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  }
  return text;
}

}  // namespace

void progress_input(const char* path) { state.input = path; }

void progress_plan(std::initializer_list<double> passCosts) { state.passCosts.assign(passCosts); }

void progress_stage(const char* name) { state.stage = name; }

void progress_start_pass(int64_t totalBytes) {
  detail::count.done = 0;
  state.total = totalBytes;
  if (state.passes++ == 0) state.firstPassStart = Clock::now();
  if (!on_terminal()) {
    detail::count.nextCheck = kNever;
    return;
  }
  state.passStart = Clock::now();
  detail::count.nextCheck = 0;
}

void detail::check() {
  if (!on_terminal()) {
    count.nextCheck = kNever;
    return;
  }
  count.nextCheck = count.done + kCheckBytes;
  const Clock::time_point now = Clock::now();
  if (now - state.runStart < kQuietStart || now - state.lastDraw < kRedrawEvery) return;
  draw(now);
}

void progress_erase() {
  if (!state.shown) return;
  drawing = 1;
  state.shown = false;
  write_all(2, kErase, 4);
  drawing = 0;
}

std::string status_text(const char* tool, const char* stage, int64_t done, int64_t total, double seconds) {
  return status_line({nullptr, tool, stage, done, total, seconds, -1, seconds}, std::numeric_limits<int>::max());
}

namespace {

std::string base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr && slash[1] != '\0' ? slash + 1 : path;
}

// Bytes of `text` that make at most `columns` columns, ending on a
// character boundary (a UTF-8 sequence counts as one column per byte: a
// line that comes out shorter is harmless, one that wraps is not).
size_t cut_at(const std::string& text, size_t columns) {
  if (text.size() <= columns) return text.size();
  size_t at = columns;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// `name` in `columns`: its start, "~", and its end, the end (extension)
// being what tells files of one run apart.
std::string shortened(const std::string& name, size_t columns) {
  if (name.size() <= columns) return name;
  if (columns < 3) return name.substr(0, cut_at(name, columns));
  const size_t tail = (columns - 1) / 2;
  size_t from = name.size() - tail;
  while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
  const std::string head = name.substr(0, cut_at(name, columns - 1 - (name.size() - from)));
  return head + "~" + name.substr(from);
}

}  // namespace

std::string status_line(const ProgressStatus& st, int columns) {
  const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  const std::string name = st.input != nullptr ? base_name(st.input) : "";
  char field[64];
  std::string percent;
  std::string rate;
  std::string left;
  int64_t percentDone = -1;
  if (st.runFraction >= 0) {
    percentDone = static_cast<int64_t>(std::min(1.0, st.runFraction) * 100);
  } else if (st.total > 0) {
    percentDone = st.done >= st.total ? 100 : st.done * 100 / st.total;
  }
  if (percentDone >= 0) {
    std::snprintf(field, sizeof field, " %3lld%%", static_cast<long long>(percentDone));
    percent = field;
  }
  if (st.passSeconds > 0) {
    const double bytesPerSecond = static_cast<double>(st.done) / st.passSeconds;
    std::snprintf(field, sizeof field, "  %.1f MB/s", bytesPerSecond / 1e6);
    rate = field;
    // The time left for the run: the time so far scaled by the part left,
    // or for a pass of its own, its bytes left at its rate.
    if (st.runFraction > 0) {
      left = "  " + clock_text(st.runSeconds * (1 - std::min(1.0, st.runFraction)) / st.runFraction) + " left";
    } else if (st.runFraction < 0 && st.total > 0 && bytesPerSecond > 0) {
      const double rest = st.done >= st.total ? 0.0 : static_cast<double>(st.total - st.done) / bytesPerSecond;
      left = "  " + clock_text(rest) + " left";
    }
  }
  bool withTool = true;
  bool withStage = true;
  auto text = [&](const std::string& shownName) {
    std::string line = shownName;
    const std::string gap = shownName.empty() ? "" : "  ";
    if (withTool) line += gap + st.tool + ":";
    if (withStage) line += (withTool ? " " : gap) + std::string(st.stage);
    return line + percent + rate + left;
  };
  // Leave out what matters least until the line fits.
  if (text(name).size() > room) rate.clear();
  if (text(name).size() > room && !name.empty()) withTool = false;
  if (text(name).size() > room && !name.empty()) withStage = false;
  if (text(name).size() > room && !percent.empty()) left.clear();
  std::string line = text(name);
  if (line.size() > room) {
    const size_t others = line.size() - name.size();
    line = text(shortened(name, room > others + 8 ? room - others : 8));
  }
  line.resize(cut_at(line, room));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace console
