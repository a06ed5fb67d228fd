/*
 * Turns the byte counts that readers report into a throttled status line on standard error.
 * advance and reach enter check only when count.nextCheck is due; check reads the clock and calls
 * draw, which writes the text from status_text. If standard output is a terminal too, the first
 * draw swaps stdout for a stream that calls erase before it writes. The counts and the state are
 * plain globals without locks, so calls must come from one thread.
 */
#include "progress.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace progress {

namespace detail {
Count count;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kCheckBytes = int64_t{1} << 20;
// As nextCheck this is a threshold that done does not reach in practice, which keeps advance and
// reach out of check.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);
constexpr const char* kErase = "\r\033[K";

enum class Terminal { unknown, absent, present };

struct State {
  Terminal terminal = Terminal::unknown;
  // Taken while the program's statics are set up: the start of the run.
  Clock::time_point runStart = Clock::now();
  Clock::time_point passStart = runStart;
  // One interval back, so the throttle does not hold up the first draw.
  Clock::time_point lastDraw = runStart - kRedrawEvery;
  int64_t total = 0;
  const char* stage = "reading";
  bool shown = false;
  bool hooked = false;
};

State state;

bool on_terminal() {
  if (state.terminal == Terminal::unknown) state.terminal = ::isatty(2) ? Terminal::present : Terminal::absent;
  return state.terminal == Terminal::present;
}

bool write_all(int fd, const char* bytes, size_t n) {
  // write may take only part of the bytes; the loop goes on with the rest and retries when a
  // signal interrupts it.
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
  erase();
  // A short count marks the stream as failed, as a failed write(2) would.
  return write_all(1, bytes, n) ? static_cast<ssize_t>(n) : 0;
}

int close_stdout_fd(void*) { return ::close(1); }

void route_stdout_through_eraser() {
  const cookie_io_functions_t io{nullptr, write_after_erase, nullptr, close_stdout_fd};
  FILE* stream = ::fopencookie(nullptr, "w", io);
  if (stream == nullptr) return;
  // Text still buffered in the old stream must go out before the swap, or it would appear after
  // later output.
  std::fflush(stdout);
  // Line buffering hands each finished line to write_after_erase at once rather than when the
  // buffer fills.
  std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
  stdout = stream;
}

// False for a job put in the background of its terminal (`tool ... &`):
// the line would land in the middle of whatever the user types next.
bool in_foreground() {
  const pid_t group = ::tcgetpgrp(2);
  // -1 means that the terminal's foreground group cannot be read, which counts as foreground.
  return group == -1 || group == ::getpgrp();
}

void draw(Clock::time_point now) {
  if (!in_foreground()) return;
  if (!state.hooked) {
    // Set once, so that later draws neither register the exit handler again nor wrap stdout twice.
    state.hooked = true;
    std::atexit([] { erase(); });
    if (::isatty(1)) route_stdout_through_eraser();
  }
  const double seconds = std::chrono::duration<double>(now - state.passStart).count();
  std::string line(1, '\r');
  line += status_text(program_invocation_short_name, state.stage, detail::count.done, state.total, seconds);
  line += "\033[K";
  write_all(2, line.data(), line.size());
  state.shown = true;
  state.lastDraw = now;
}

std::string clock_text(double seconds) {
  // Rounds to whole seconds before splitting: 59.6 becomes 60 and prints as 1:00, 3725 prints as
  // 1:02:05.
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

void stage(const char* name) { state.stage = name; }

void start_pass(int64_t totalBytes) {
  detail::count.done = 0;
  state.total = totalBytes;
  if (!on_terminal()) {
    detail::count.nextCheck = kNever;
    return;
  }
  state.passStart = Clock::now();
  // Zero makes the next advance or reach call check, however few bytes it reports.
  detail::count.nextCheck = 0;
}

void detail::check() {
  if (!on_terminal()) {
    count.nextCheck = kNever;
    return;
  }
  count.nextCheck = count.done + kCheckBytes;
  const Clock::time_point now = Clock::now();
  // The quiet start counts from the run, not the pass, so a later pass need not wait for it again.
  if (now - state.runStart < kQuietStart || now - state.lastDraw < kRedrawEvery) return;
  draw(now);
}

void erase() {
  if (!state.shown) return;
  state.shown = false;
  write_all(2, kErase, 4);
}

std::string status_text(const char* tool, const char* stage, int64_t done, int64_t total, double seconds) {
  std::string text = std::string(tool) + ": " + stage;
  char field[64];
  if (total > 0) {
    const int64_t percent = done >= total ? 100 : done * 100 / total;
    std::snprintf(field, sizeof field, " %3lld%%", static_cast<long long>(percent));
    text += field;
  }
  if (seconds <= 0) return text;
  const double rate = static_cast<double>(done) / seconds;
  std::snprintf(field, sizeof field, "  %.1f MB/s", rate / 1e6);
  text += field;
  if (total > 0 && rate > 0) {
    const double left = done >= total ? 0.0 : static_cast<double>(total - done) / rate;
    text += "  " + clock_text(left) + " left";
  }
  return text;
}

}  // namespace progress
