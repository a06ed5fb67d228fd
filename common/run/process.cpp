#include "run/process.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <thread>

#include "console/diagnostics.h"
#include "console/progress.h"
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace run {

namespace {

// The thread that runs main: the only one where the run may end.
std::thread::id main_thread;

// Tables and buffers that grow with the input throw std::bad_alloc when
// memory runs out; the run ends with a message and status 1 instead of an
// abort, and exit's handlers remove any temporary output. On another thread
// the bad_alloc is thrown instead, and the SideWorker that ran it calls this
// again on the main thread.
void out_of_memory() {
  if (std::this_thread::get_id() != main_thread) throw std::bad_alloc();
  console::line("ERROR main:: out of memory ");
  std::exit(1);
}

}  // namespace

void claim_standard_streams(const char* program) {
  main_thread = std::this_thread::get_id();
  std::set_new_handler(out_of_memory);
  // One malloc arena for all threads: a second thread's own arena reserves
  // 64 MiB of address space, which under a limit on it (ulimit -v) would be
  // taken from what a long line needs. The threads allocate little.
  ::mallopt(M_ARENA_MAX, 1);
  for (const int fd : {0, 2, 1}) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    if (fd == 1) {
      std::fprintf(stderr, "%s: write error on standard output: %s\n", program, std::strerror(EBADF));
      std::exit(1);
    }
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

int run_startup_command(const char* tool, int outputFd) {
  console::progress_erase();
  std::fflush(stdout);
  const std::string command = std::string("ps aux | grep ") + tool + "; date";
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (outputFd != STDOUT_FILENO) ::posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  char shell[] = "sh";
  char dashC[] = "-c";
  char* const argv[] = {shell, dashC, const_cast<char*>(command.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

bool names_standard_output(const char* path) {
  struct stat out;
  struct stat named;
  if (::fstat(console::started_stdout(), &out) != 0 || ::stat(path, &named) != 0) return false;
  if (S_ISCHR(out.st_mode)) return false;  // a terminal, /dev/null: nothing to mix up
  return out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

void fail(const std::string& message) {
  console::line(message);
  std::exit(1);
}

void fail_if(const std::string& message) {
  if (!message.empty()) fail(message);
}

bool scan_int(const char* text, int32_t& value) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  // Out-of-range values saturate rather than wrap.
  int64_t acc = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    if (acc <= int64_t{1} << 32) acc = acc * 10 + (*p - '0');
  }
  if (negative) acc = -acc;
  if (acc > std::numeric_limits<int32_t>::max()) acc = std::numeric_limits<int32_t>::max();
  if (acc < std::numeric_limits<int32_t>::min()) acc = std::numeric_limits<int32_t>::min();
  value = static_cast<int32_t>(acc);
  return true;
}

namespace {

// Why standard output failed when stdio kept only its error flag, the write
// that failed having been an earlier one: a pipe without a reader is the
// usual case and says so on poll.
int earlier_stdout_error() {
  pollfd fd{1, POLLOUT, 0};
  if (::poll(&fd, 1, 0) == 1 && (fd.revents & POLLERR) != 0) return EPIPE;
  return EIO;
}

}  // namespace

bool finish_stdout(const char* program) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  const int err = errno != 0 ? errno : earlier_stdout_error();
  console::progress_erase();
  std::fprintf(stderr, "%s: write error on standard output: %s\n", program, std::strerror(err));
  return false;
}

bool close_stdout(const char* program) {
  if (!finish_stdout(program)) return false;
  errno = 0;
  if (std::fclose(stdout) == 0) return true;
  std::fprintf(stderr, "%s: write error on standard output: %s\n", program, std::strerror(errno != 0 ? errno : EIO));
  return false;
}

void warn(const char* tool, const std::string& text) {
  console::line(std::string("Warning: ") + tool + ": " + text);
  std::fflush(stdout);
}

bool read_int_option(const char* tool, const char* word, const char* value, int32_t& setting) {
  if (scan_int(value, setting)) return true;
  warn(tool, std::string("option ") + word + " needs a number, not '" + value + "'; left at " +
                 std::to_string(setting));
  return false;
}

bool read_int_option_in(const char* tool, const char* word, const char* value, int32_t low, int32_t high,
                        int32_t& setting) {
  int32_t read = setting;
  if (scan_int(value, read) && read >= low && read <= high) {
    setting = read;
    return true;
  }
  warn(tool, std::string("option ") + word + " needs a number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not '" + value + "'; left at " + std::to_string(setting));
  return false;
}

}  // namespace run
