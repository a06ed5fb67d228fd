// Fault injection for the black-box tests, loaded with LD_PRELOAD.
//
// Writes to regular files whose path contains FAULT_MATCH are counted:
//   FAULT_FULL_AFTER=N   the disk fills after N bytes: the write that crosses
//                        N puts what fits, every later one fails with ENOSPC;
//   FAULT_STALL_AFTER=N  after N bytes the process creates the file named by
//                        FAULT_STALL_MARK and then sleeps, so that a test can
//                        signal it in the middle of writing.
// Opens of the path FAULT_OPEN_PATH are counted:
//   FAULT_OPEN_NTH=n, FAULT_OPEN_ACTION=delete|replace  just before the n-th
//                        open the file is deleted, or replaced by a new file
//                        renamed over it (same content, new inode);
// Renames onto a path that contains FAULT_MATCH:
//   FAULT_RENAME_STALL_MARK=path  after the first of them the process creates
//                        that file and sleeps FAULT_RENAME_STALL_SECONDS (for
//                        ever when not set), so that a test can act between
//                        two renames.
// Opens (continued):
//   FAULT_OPEN_ACTION=cut  the n-th opening goes ahead, and at the first read
//                        through it the file is cut to half its size, as if
//                        another program truncated it in the middle of a pass.
// Locks and links, as on file systems without them:
//   FAULT_NO_FLOCK=1     every flock() fails with ENOLCK (no lock service);
//   FAULT_NO_LINK=1      every link() fails with EPERM.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long long written = 0;
int opens = 0;
bool inside = false;  // the shim's own opens are not counted
bool cutArmed = false;  // the opening under way is the one to cut
int cutFd = -1;         // its descriptor, until its first read
char cutPath[4096];

long long env_number(const char* name) {
  const char* text = getenv(name);
  return text != nullptr ? atoll(text) : -1;
}

bool matches(int fd) {
  const char* match = getenv("FAULT_MATCH");
  struct stat st;
  if (match == nullptr || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char link[64];
  char target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = '\0';
  return strstr(target, match) != nullptr;
}

void stall() {
  const char* mark = getenv("FAULT_STALL_MARK");
  if (mark != nullptr) {
    const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
  }
  for (;;) sleep(1000);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t n) {
  static ssize_t (*real_write)(int, const void*, size_t);
  if (real_write == nullptr) real_write = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
  if (n == 0 || !matches(fd)) return real_write(fd, bytes, n);
  const long long full = env_number("FAULT_FULL_AFTER");
  const long long stallAt = env_number("FAULT_STALL_AFTER");
  if (stallAt >= 0 && written >= stallAt) stall();
  size_t take = n;
  if (full >= 0) {
    if (written >= full) {
      errno = ENOSPC;
      return -1;
    }
    if (written + static_cast<long long>(n) > full) take = static_cast<size_t>(full - written);
  }
  if (stallAt >= 0 && written + static_cast<long long>(take) > stallAt) take = static_cast<size_t>(stallAt - written);
  const ssize_t put = real_write(fd, bytes, take);
  if (put > 0) written += put;
  return put;
}

namespace {

void before_open(const char* path) {
  const char* watched = getenv("FAULT_OPEN_PATH");
  if (watched == nullptr || strcmp(path, watched) != 0) return;
  if (++opens != env_number("FAULT_OPEN_NTH")) return;
  const char* action = getenv("FAULT_OPEN_ACTION");
  if (action != nullptr && strcmp(action, "cut") == 0) {
    snprintf(cutPath, sizeof cutPath, "%s", path);
    cutArmed = true;
    return;
  }
  if (action != nullptr && strcmp(action, "delete") == 0) {
    unlink(path);
    return;
  }
  // A copy renamed over the original: same bytes, new inode.
  char copy[4096];
  snprintf(copy, sizeof copy, "%s.replacement", path);
  const int from = open(path, O_RDONLY);
  const int to = open(copy, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char buf[65536];
  ssize_t got;
  while (from >= 0 && to >= 0 && (got = read(from, buf, sizeof buf)) > 0) {
    if (write(to, buf, static_cast<size_t>(got)) != got) break;
  }
  if (from >= 0) close(from);
  if (to >= 0) close(to);
  rename(copy, path);
}

void act_before_open(const char* path) {
  if (inside) return;
  inside = true;
  before_open(path);
  inside = false;
}

}  // namespace

// Both names, whichever the tool's build calls.
#define OPEN_WRAPPER(name)                                                                   \
  extern "C" int name(const char* path, int flags, ...) {                                    \
    static int (*real)(const char*, int, ...);                                               \
    if (real == nullptr) real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, #name)); \
    mode_t mode = 0;                                                                         \
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {                                              \
      va_list args;                                                                          \
      va_start(args, flags);                                                                 \
      mode = va_arg(args, mode_t);                                                           \
      va_end(args);                                                                          \
    }                                                                                        \
    act_before_open(path);                                                                   \
    const int fd = real(path, flags, mode);                                                  \
    if (cutArmed) {                                                                          \
      cutArmed = false;                                                                      \
      cutFd = fd;                                                                            \
    }                                                                                        \
    return fd;                                                                               \
  }

OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

extern "C" int rename(const char* from, const char* to) {
  static int (*real_rename)(const char*, const char*);
  static bool stalled = false;
  if (real_rename == nullptr) real_rename = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
  const int result = real_rename(from, to);
  const char* match = getenv("FAULT_MATCH");
  const char* mark = getenv("FAULT_RENAME_STALL_MARK");
  if (result != 0 || stalled || match == nullptr || mark == nullptr || strstr(to, match) == nullptr) return result;
  stalled = true;
  const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
  const long long seconds = env_number("FAULT_RENAME_STALL_SECONDS");
  if (seconds < 0) {
    for (;;) sleep(1000);
  }
  // sleep() returns early for a signal that is not held off: sleep on.
  for (long long left = seconds; left > 0;) left = sleep(static_cast<unsigned>(left));
  return result;
}

extern "C" ssize_t read(int fd, void* bytes, size_t n) {
  static ssize_t (*real_read)(int, void*, size_t);
  if (real_read == nullptr) real_read = reinterpret_cast<ssize_t (*)(int, void*, size_t)>(dlsym(RTLD_NEXT, "read"));
  if (fd >= 0 && fd == cutFd) {
    cutFd = -1;
    struct stat st;
    if (fstat(fd, &st) == 0 && truncate(cutPath, st.st_size / 2) != 0) {
      // The test then sees the run go through unharmed and fails.
    }
  }
  return real_read(fd, bytes, n);
}

extern "C" int flock(int fd, int operation) {
  static int (*real_flock)(int, int);
  if (real_flock == nullptr) real_flock = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"));
  if (getenv("FAULT_NO_FLOCK") != nullptr) {
    errno = ENOLCK;
    return -1;
  }
  return real_flock(fd, operation);
}

extern "C" int link(const char* from, const char* to) {
  static int (*real_link)(const char*, const char*);
  if (real_link == nullptr) real_link = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "link"));
  if (getenv("FAULT_NO_LINK") != nullptr) {
    errno = EPERM;
    return -1;
  }
  return real_link(from, to);
}
