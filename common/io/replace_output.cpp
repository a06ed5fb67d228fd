#include "io/replace_output.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace io {

namespace {

// The signals that end a run by default and that a user, a terminal or a
// batch scheduler sends to stop one.
constexpr std::array<int, 7> kTerminationSignals = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXCPU, SIGXFSZ};

// Pending temporaries, kept old files and held locks live in fixed storage
// so that the signal handler can remove them without allocating.
constexpr int kSlots = 16;
struct Slot {
  char temporary[PATH_MAX];
  char final[PATH_MAX];
  char old[PATH_MAX + 8];   // the old file's name while the renames run
  char lock[PATH_MAX + 8];  // the final name's lock file
};
Slot slots[kSlots];
volatile sig_atomic_t pending[kSlots];
// How the old file under a final name is kept while the renames run.
enum Kept : sig_atomic_t { none, linked, moved };
volatile sig_atomic_t oldKept[kSlots];
volatile sig_atomic_t lockHeld[kSlots];
std::string givenNames[kSlots];
std::string lockFailure;
bool cleanupInstalled = false;

// Removes what a run that ends now must not leave: the temporaries not
// renamed, the kept old files (an old file moved off a name whose temporary
// was not renamed goes back there) and the lock files held.
void remove_pending() {
  for (int i = 0; i < kSlots; ++i) {
    // Should the way back fail, the old file stays under its kept name.
    if (oldKept[i] == moved && pending[i] != 0 && ::rename(slots[i].old, slots[i].final) != 0) oldKept[i] = none;
    if (pending[i] != 0) {
      ::unlink(slots[i].temporary);
      pending[i] = 0;
    }
    if (oldKept[i] != none) {
      ::unlink(slots[i].old);
      oldKept[i] = none;
    }
    if (lockHeld[i] != 0) {
      ::unlink(slots[i].lock);
      lockHeld[i] = 0;
    }
  }
}

// A handler that stood before ours (the status line's eraser), run after
// the removal.
std::array<void (*)(int), 32> previousHandler{};

extern "C" void on_termination_signal(int sig) {
  const int savedErrno = errno;
  remove_pending();
  if (previousHandler[static_cast<size_t>(sig)] != nullptr) {
    previousHandler[static_cast<size_t>(sig)](sig);
    errno = savedErrno;
    return;
  }
  // SA_RESETHAND restored the default action: let it end the process as the
  // signal would have.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  errno = savedErrno;
}

extern "C" void remove_pending_at_exit() { remove_pending(); }

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kTerminationSignals) sigaddset(&set, sig);
  return set;
}

// Holds the termination signals off for its lifetime.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = termination_set();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

void install_cleanup() {
  if (cleanupInstalled) return;
  cleanupInstalled = true;
  std::atexit(remove_pending_at_exit);
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  action.sa_mask = termination_set();
  action.sa_flags = SA_RESETHAND;
  for (const int sig : kTerminationSignals) {
    struct sigaction old {};
    // A signal ignored on entry (nohup, a shell's background job) stays
    // ignored; a handler already in place runs after ours.
    if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler == SIG_IGN) continue;
    if (old.sa_handler != SIG_DFL) previousHandler[static_cast<size_t>(sig)] = old.sa_handler;
    ::sigaction(sig, &action, nullptr);
  }
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

enum class Route { direct, replace, loop };

// Follows symbolic links from `path` to the file they end at, with each
// folder resolved, and decides how that file is written. A chain longer than
// the system follows (a loop) is refused as open() would refuse it.
Route route_of(const char* path, std::string& final) {
  std::string p = path;
  constexpr int kMaxHops = 40;  // as the kernel's limit
  for (int hops = 0; hops < kMaxHops; ++hops) {
    char folder[PATH_MAX];
    if (::realpath(folder_of(p).c_str(), folder) == nullptr) break;  // creating will say why
    const std::string name = name_of(p);
    if (name.empty() || name == "." || name == "..") return Route::direct;
    p = std::string(folder) + (std::strcmp(folder, "/") == 0 ? "" : "/") + name;
    // /dev/stdout, /dev/fd/N and the like end in the process's own
    // descriptors, which are written where they lead.
    if (starts_with(p, "/proc/")) return Route::direct;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) break;
    if (!S_ISLNK(st.st_mode)) {
      final = p;
      return S_ISREG(st.st_mode) ? Route::replace : Route::direct;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(p.c_str(), target, sizeof target - 1);
    if (n < 0) break;
    const std::string link(target, static_cast<size_t>(n));
    p = link.front() == '/' ? link : folder_of(p) + "/" + link;
    if (hops == kMaxHops - 1) return Route::loop;
  }
  final = p;
  return Route::replace;
}

// ".<name><suffix>" beside `final`, the name shortened to fit a folder entry.
std::string hidden_beside(const std::string& final, const std::string& suffix) {
  constexpr size_t kMaxEntry = 255;
  std::string name = name_of(final);
  if (name.size() + 1 + suffix.size() > kMaxEntry) name.resize(kMaxEntry - 1 - suffix.size());
  return folder_of(final) + "/." + name + suffix;
}

// The replaced file's permission bits and owner, or 0666 less the umask.
void give_final_mode(int fd, const std::string& final) {
  struct stat st;
  if (::stat(final.c_str(), &st) == 0) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not permitted for another user's file; the copy stays ours.
    }
    ::fchmod(fd, st.st_mode & 07777);
    return;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
}

int free_slot() {
  for (int i = 0; i < kSlots; ++i) {
    if (pending[i] == 0) return i;
  }
  return -1;
}

}  // namespace

OpenedReplacement open_replacement(const char* path) {
  OpenedReplacement opened;
  std::string final;
  const Route route = route_of(path, final);
  if (route == Route::loop) {
    errno = ELOOP;
    return opened;
  }
  if (route == Route::direct) {
    opened.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return opened;
  }
  // A file we could not overwrite in place is not replaced either.
  if (::access(final.c_str(), F_OK) == 0 && ::access(final.c_str(), W_OK) != 0) return opened;
  const std::string pattern = hidden_beside(final, ".XXXXXX");
  const int slot = free_slot();
  // The lock's name (".lock" for ".XXXXXX") fits where the pattern does.
  if (slot < 0 || pattern.size() >= PATH_MAX || final.size() >= PATH_MAX) {
    errno = slot < 0 ? EMFILE : ENAMETOOLONG;
    return opened;
  }
  install_cleanup();
  {
    // Created and registered as one step, so no signal can strand it.
    SignalsHeld held;
    std::memcpy(slots[slot].temporary, pattern.c_str(), pattern.size() + 1);
    const int fd = ::mkostemp(slots[slot].temporary, O_CLOEXEC);
    if (fd < 0) return opened;
    std::memcpy(slots[slot].final, final.c_str(), final.size() + 1);
    pending[slot] = 1;
    opened.fd = fd;
    opened.slot = slot;
  }
  givenNames[slot] = path;
  give_final_mode(opened.fd, final);
  return opened;
}

bool commit_replacement(int slot) {
  if (slot < 0 || slot >= kSlots || pending[slot] == 0) return true;
  SignalsHeld held;
  const bool renamed = ::rename(slots[slot].temporary, slots[slot].final) == 0;
  const int err = errno;
  if (!renamed) ::unlink(slots[slot].temporary);
  pending[slot] = 0;
  errno = err;
  return renamed;
}

namespace {

// take_lock()'s reason for a lock file that is a FIFO, a folder or the like.
constexpr int kNotRegular = -1;

// Why a lock could not be had, for lock_failure().
std::string lock_trouble(const char* lockPath, int err) {
  if (err == ELOOP) return std::string(lockPath) + " is a symbolic link";
  if (err == kNotRegular) return std::string(lockPath) + " is not a regular file";
  return std::string(lockPath) + ": " + std::strerror(err);
}

// Takes the exclusive lock of slot i's final name: its lock file, made if
// need be, and locked once it is the file under that name (a run that held
// it before removed it on its way out). 0 with the descriptor in `fd`, or
// the reason (an errno value) the lock cannot be had.
//
// A link is never followed: the lock file is made with O_EXCL, an existing
// one opened with O_NOFOLLOW, read-only (flock needs no more, so a lock file
// of another user's run is waited for like one's own) and only when it is a
// regular file. A lock file this run made is registered with the signals
// held, so that an exit or a signal, also while waiting for another lock,
// removes it.
int take_lock(int i, int& fd) {
  char* lock = slots[i].lock;
  for (;;) {
    {
      SignalsHeld held;
      fd = ::open(lock, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd >= 0) {
        // Readable by every run whatever the umask, so that another user's
        // run can wait for it.
        ::fchmod(fd, 0644);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
          lockHeld[i] = 1;
          return 0;
        }
        const int err = errno;
        if (err != EWOULDBLOCK) {
          // No lock service on this file system (ENOLCK) and the like.
          ::unlink(lock);
          ::close(fd);
          return err;
        }
        // Another run opened it and locked it first: wait below.
      } else if (errno != EEXIST) {
        return errno;
      }
    }
    if (fd < 0) {
      fd = ::open(lock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;  // let go of just now
      if (fd < 0) return errno;
      struct stat st;
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kNotRegular;
      }
    }
    int locked;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      const int err = errno;
      ::close(fd);
      return err;
    }
    {
      SignalsHeld held;
      struct stat mine;
      struct stat named;
      if (::fstat(fd, &mine) == 0 && ::lstat(lock, &named) == 0 && mine.st_dev == named.st_dev &&
          mine.st_ino == named.st_ino) {
        lockHeld[i] = 1;
        return 0;
      }
    }
    ::close(fd);
  }
}

// Keeps the old file under the final name of slot i under the name
// "<temporary>.old" while the renames run: a second hard link, or where no
// link can be made (EPERM, a file system without them) the file itself,
// moved there, which frees the final name until the temporary takes it. The
// kept name is never made over an existing entry. Called with the signals
// held.
void keep_old_file(int i) {
  Slot& s = slots[i];
  const size_t n = std::strlen(s.temporary);
  std::memcpy(s.old, s.temporary, n);
  std::memcpy(s.old + n, ".old", 5);
  struct stat st;
  if (::lstat(s.final, &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::link(s.final, s.old) == 0) {
    oldKept[i] = linked;
    return;
  }
  if (errno == EEXIST) return;
  if (::renameat2(AT_FDCWD, s.final, AT_FDCWD, s.old, RENAME_NOREPLACE) == 0) oldKept[i] = moved;
}

}  // namespace

bool commit_replacements(std::string& failedName, ReplacementHold hold) {
  lockFailure.clear();
  std::vector<int> order;
  for (int i = 0; i < kSlots; ++i) {
    if (pending[i] != 0) order.push_back(i);
  }
  // Locks in the order of the names, so two runs cannot wait for each other.
  std::vector<int> byName = order;
  std::sort(byName.begin(), byName.end(), [](int a, int b) { return std::strcmp(slots[a].final, slots[b].final) < 0; });
  std::vector<int> fds;
  int err = 0;
  for (size_t k = 0; k < byName.size(); ++k) {
    const int i = byName[k];
    // One lock for a file named twice (a second lock on it would wait for the first).
    if (k > 0 && std::strcmp(slots[byName[k - 1]].final, slots[i].final) == 0) continue;
    const std::string lockPath = hidden_beside(slots[i].final, ".lock");
    std::memcpy(slots[i].lock, lockPath.c_str(), lockPath.size() + 1);
    int fd = -1;
    err = take_lock(i, fd);
    if (err == 0) fds.push_back(fd);
    if (err != 0) {
      // Without the lock another run could rename between this run's renames.
      lockFailure = "cannot lock " + givenNames[i] + ": " + lock_trouble(slots[i].lock, err);
      failedName = givenNames[i];
      break;
    }
  }

  sigset_t before;
  const sigset_t set = termination_set();
  ::sigprocmask(SIG_BLOCK, &set, &before);
  // The renames in the order the outputs were opened, each old file kept
  // just before its own (a moved one leaves its name free only until then).
  if (err == 0) {
    for (const int i : order) {
      keep_old_file(i);
      if (::rename(slots[i].temporary, slots[i].final) != 0) {
        err = errno;
        failedName = givenNames[i];
        break;
      }
      pending[i] = 0;
    }
  }
  // The old files go only now (or back, for a rename not made); each lock
  // file before its lock is let go.
  remove_pending();
  for (const int fd : fds) ::close(fd);
  if (hold == ReplacementHold::duringRenames || err != 0) ::sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = err == kNotRegular ? EEXIST : err;
  return err == 0;
}

const std::string& replacement_lock_failure() { return lockFailure; }

void abandon_replacement(int slot) {
  if (slot < 0 || slot >= kSlots || pending[slot] == 0) return;
  SignalsHeld held;
  ::unlink(slots[slot].temporary);
  pending[slot] = 0;
}

void abandon_replacements() {
  SignalsHeld held;
  remove_pending();
}

std::string replacement_path(int slot) {
  if (slot < 0 || slot >= kSlots || pending[slot] == 0) return {};
  return slots[slot].temporary;
}

}  // namespace io
