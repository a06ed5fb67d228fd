#include "console/diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/progress.h"

namespace console {

namespace {

// True when descriptors 1 and 2 lead to one file: the copy would show the
// line twice in the same place. Asked at every line, since descriptor 1 can
// move (move_console_to_stderr).
bool stderr_is_console() {
  struct stat out;
  struct stat err;
  if (::fstat(1, &out) != 0 || ::fstat(2, &err) != 0) return true;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

// Allocates nothing: also used when memory has run out.
void copy(const char* text, bool lineFeed) {
  if (stderr_is_console()) return;
  progress_erase();
  std::fputs(text, stderr);
  if (lineFeed) std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

void line(const char* line) {
  std::puts(line);
  copy(line, true);
}

void print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  std::fputs(text.data(), stdout);
  copy(text.data(), false);
}

void copy_to_stderr(const char* text) { copy(text, false); }

namespace {
int savedStdout = -1;
}  // namespace

int move_console(ConsoleTarget to) {
  std::fflush(stdout);
  if (savedStdout < 0) {
    savedStdout = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (savedStdout < 0) return -1;
  }
  const int target = to == ConsoleTarget::toStderr ? 2 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (target < 0 || ::dup2(target, 1) < 0) {
    if (target > 2) ::close(target);
    return -1;
  }
  if (target > 2) ::close(target);
  return savedStdout;
}

int started_stdout() { return savedStdout >= 0 ? savedStdout : 1; }

std::string with_reason(const char* prefix, const char* path, int err) {
  return std::string(prefix) + path + ": " + std::strerror(err);
}

}  // namespace console
