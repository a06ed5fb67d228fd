/*
 * Carries a line filter's input through its passes and turns each fault into one console message.
 * The count pass fixes the number of lines, a later pass reopens the file against a stamp, and the
 * copy pass drops the rows that a mask marks. A file that differs between passes is reported as
 * changed, whether the open, the reader or the row count notices it.
 */
#include "input_passes.h"

#include <limits>

namespace linefile {

std::string input_problem(const char* path, const char* what) {
  return std::string("ERROR main:: ") + path + " " + what + " ";
}

std::string count_pass(LineFile& file, const char* path, const char* cannotOpen, int32_t& lines) {
  switch (file.open(path)) {
    case OpenStatus::ok:
      break;
    case OpenStatus::cannotOpen:
      return cannotOpen;
    case OpenStatus::notRegular:
      return input_problem(path, "is not a regular file");
    case OpenStatus::changed:
      return input_problem(path, "changed while being read");
  }
  int64_t counted = 0;
  const PassStatus status = file.count_lines(counted);
  file.close();
  if (status != PassStatus::ok) return pass_problem(status, path, &file);
  // 2,147,483,647 lines still fit; one more is refused before the cast, and `lines` keeps its old
  // value.
  if (counted > std::numeric_limits<int32_t>::max()) return input_problem(path, "has too many lines");
  lines = static_cast<int32_t>(counted);
  return {};
}

std::string reopen(LineFile& file, const char* path, const FileStamp& stamp, const char* cannotOpen) {
  switch (file.open(path, &stamp)) {
    case OpenStatus::ok:
      return {};
    case OpenStatus::cannotOpen:
      return cannotOpen;
    // The count pass accepted a regular file, so one that is no longer regular has changed too.
    default:
      return input_problem(path, "changed while being read");
  }
}

std::string pass_problem(PassStatus status, const char* path, const LineFile* file) {
  switch (status) {
    case PassStatus::ok:
    // The callback ended the pass itself, so its caller must hold the reason.
    case PassStatus::stopped:
      return {};
    case PassStatus::changed:
      return input_problem(path, "changed while being read");
    case PassStatus::badInput:
      if (file != nullptr) return input_problem(path, file->problem().c_str());
      break;
    case PassStatus::readError:
      break;
  }
  return input_problem(path, "could not be read");
}

std::string copy_unmarked(LineFile& file, const char* path, int32_t rows, const int32_t* mask, OutputFile& out) {
  int32_t row = 0;
  bool grew = false;
  const PassStatus status = file.for_each_line([&](std::string_view line, bool terminated) {
    if (!records::is_blank(line)) {
      // Tested before the mask is indexed: with `rows` 2, a third non-blank line ends the pass
      // instead of reading mask[2].
      if (row >= rows) {
        grew = true;
        return false;
      }
      if (mask[row++] != 0) return true;
    }
    // A terminated line's line feed follows it in the reader's buffer.
    if (terminated) {
      out.write(line.data(), line.size() + 1);
    } else {
      out.write_line(line);
    }
    return true;
  });
  file.close();
  return grew ? input_problem(path, "changed while being read") : pass_problem(status, path, &file);
}

std::string record_problem(const char* path, int64_t lineNo, const std::string& reason) {
  return std::string("ERROR main:: ") + path + " line " + std::to_string(lineNo) + ": " + reason + " ";
}

}  // namespace linefile
