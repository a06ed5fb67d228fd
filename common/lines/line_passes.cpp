/*
 * Turns the status of an open or a read pass into the error line a tool prints, an empty string
 * standing for success. The three ways of opening share one switch from status to text, and
 * pass_problem does the same for reads. count_pass chains the two: open, count, close, then word
 * the result. Nothing here prints or exits.
 */
#include "lines/line_passes.h"

#include <cstdlib>

#include "console/diagnostics.h"

namespace lines {

std::string input_problem(const char* path, const char* what) {
  return std::string("ERROR main:: ") + path + " " + what + " ";
}

int64_t first_number() {
#ifdef LINEFILTER_TEST_HOOKS
  // Set once, on the first call, so all passes of a run number from the same value.
  static const int64_t first = [] {
    const char* text = std::getenv("LINEFILTER_TEST_FIRST_NUMBER");
    return text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
  }();
  return first;
#else
  return 0;
#endif
}

namespace {

// The message for what an open of `path` gave; empty when it succeeded.
// Each kind of open meets only some of these: open_once neither a pipe nor
// a change, a reopen only a change besides cannotOpen.
std::string open_problem(OpenStatus status, const LineFile& file, const char* path, const char* cannotOpen) {
  switch (status) {
    case OpenStatus::ok:
      return {};
    case OpenStatus::cannotOpen:
      return console::with_reason(cannotOpen, path, file.open_error());
    case OpenStatus::notRegular:
      return input_problem(path, "is not a regular file");
    case OpenStatus::pipe:
      return input_problem(path, kPipeNeedsOutput);
    case OpenStatus::noParts:
      return input_problem(path, file.part_problem().c_str());
    case OpenStatus::changed:
      break;
  }
  return input_problem(path, "changed while being read");
}

}  // namespace

std::string open_once(LineFile& file, const char* path, const char* cannotOpen) {
  return open_problem(file.open_once(path), file, path, cannotOpen);
}

std::string first_open(LineFile& file, const char* path, const char* cannotOpen) {
  return open_problem(file.open(path), file, path, cannotOpen);
}

std::string count_pass(LineFile& file, const char* path, const char* cannotOpen, int64_t& lines) {
  if (std::string problem = first_open(file, path, cannotOpen); !problem.empty()) return problem;
  int64_t counted = 0;
  const PassStatus status = file.count_lines(counted);
  // pass_problem asks the file for problem() after this close, so close() must leave that text in
  // place.
  file.close();
  if (status != PassStatus::ok) return pass_problem(status, path, &file);
  // An end number, not a plain count: 5 lines give 5 when numbering starts at 0, and 105 when it
  // starts at 100. On failure `lines` keeps its old value.
  lines = first_number() + counted;
  return {};
}

std::string reopen(LineFile& file, const char* path, const FileStamp& stamp, const char* cannotOpen) {
  return open_problem(file.open(path, &stamp), file, path, cannotOpen);
}

std::string pass_problem(PassStatus status, const char* path, const LineFile* file) {
  switch (status) {
    case PassStatus::ok:
    // A stop comes from the caller's own callback, which keeps its own reason, as `grew` does in
    // copy_unmarked.
    case PassStatus::stopped:
      return {};
    case PassStatus::changed:
      return input_problem(path, "changed while being read");
    case PassStatus::badInput:
      if (file != nullptr) return input_problem(path, file->problem().c_str());
      // Without a file to ask, bad input gets the general message below.
      break;
    case PassStatus::readError:
      break;
  }
  return input_problem(path, "could not be read");
}

std::string record_problem(const char* path, int64_t lineNo, const std::string& reason) {
  return std::string("ERROR main:: ") + path + " line " + std::to_string(lineNo) + ": " + reason + " ";
}

std::string whole_file_fault_first(LineFile& file, const char* path, std::string problem) {
  if (file.is_stream() && !file.is_compressed()) return problem;
  int64_t rest = 0;
  // Continues on the open file, so the caller must not close it first; the count itself is
  // dropped.
  const PassStatus whole = file.count_lines(rest);
  if (whole == PassStatus::readError || whole == PassStatus::badInput) return pass_problem(whole, path, &file);
  return problem;
}

}  // namespace lines
