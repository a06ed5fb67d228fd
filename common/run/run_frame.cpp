#include "run/run_frame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "run/process.h"
#include "console/progress.h"

namespace run_frame {

bool can_create(const char* path) {
  if (std::strcmp(path, "-") == 0) return true;
  struct stat st;
  if (::stat(path, &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return true;
    errno = EISDIR;
    return false;
  }
  if (errno != ENOENT) return false;
  const std::string name = path;
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  if (::stat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

void write_error(const char* tool, const std::string& name, const std::string& reason) {
  progress::erase();
  std::fprintf(stderr, "%s: write error on %s: %s\n", tool, name.c_str(), reason.c_str());
}

bool finish(const char* tool, replace_output::Hold hold) {
  if (!finish_stdout(tool)) return false;
  std::string failed;
  if (!replace_output::commit_all(failed, hold)) {
    const int err = errno;
    const std::string& lock = replace_output::lock_failure();
    if (!lock.empty()) {
      progress::erase();
      std::fprintf(stderr, "%s: %s\n", tool, lock.c_str());
    } else {
      write_error(tool, failed, std::strerror(err));
    }
    return false;
  }
  return close_stdout(tool);
}

}  // namespace run_frame
