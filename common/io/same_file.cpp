#include "io/same_file.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace io {

bool same_file(const char* a, const char* b) {
  struct stat sa;
  struct stat sb;
  if (::stat(a, &sa) == 0 && ::stat(b, &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // A file still to be created: compare the absolute paths with links and
  // dot segments of the existing directories resolved.
  std::error_code ea;
  std::error_code eb;
  const auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
  const auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
  if (!ea && !eb) return ca == cb;
  return std::strcmp(a, b) == 0;
}

}  // namespace io
