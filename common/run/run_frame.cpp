/*
 * Settles where console lines and data go at the start of a run, checks and opens outputs, and
 * ends the run in a fixed order. route_console comes first, since listing and summarize act on the
 * quiet flag it stores. can_create and open_output hand their reason back in errno, so a caller
 * must read it before another call changes it, while close_output and finish print their own
 * failure line.
 */
#include "run/run_frame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/diagnostics.h"
#include "console/progress.h"
#include "run/process.h"

namespace run {

namespace {

// The summary's time counts from the start of the process.
const auto kStarted = std::chrono::steady_clock::now();
bool quietRun = false;

// "1234567" as "1,234,567".
std::string grouped(int64_t value) {
  // Negating in unsigned arithmetic keeps the lowest int64_t defined, whose magnitude no int64_t
  // can hold.
  const uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  std::string text = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: 1234567 has seven, so before i =
    // 1 (six left) and i = 4 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// "1 record", "2 records": `plural` ends in "s".
std::string counted(int64_t n, const std::string& plural) {
  return grouped(n) + " " + (n == 1 ? plural.substr(0, plural.size() - 1) : plural);
}

}  // namespace

bool is_stream(const char* path) { return path != nullptr && std::strcmp(path, kStream) == 0; }

int route_console(bool dataOnStdout, bool quiet, const std::string& failure) {
  quietRun = quiet;
  if (!dataOnStdout && !quiet) return -1;
  const int data =
      console::move_console(quiet ? console::ConsoleTarget::discarded : console::ConsoleTarget::toStderr);
  // errno must still be the one move_console left, so nothing may come between the two calls.
  if (data < 0) fail(console::with_reason(failure.c_str(), kStream, errno));
  return data;
}

bool quiet() { return quietRun; }

int listing(const char* tool) {
  const char* off = std::getenv("SIEVES_NO_LISTING");
  if (quietRun || (off != nullptr && std::strcmp(off, "1") == 0)) return 0;
  return run_startup_command(tool);
}

bool can_create(const char* path) {
  if (is_stream(path)) return true;
  struct stat st;
  if (::stat(path, &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return true;
    errno = EISDIR;
    return false;
  }
  // Only a missing name goes on to the folder check; for example, a path through an unreadable
  // folder fails here with its own errno.
  if (errno != ENOENT) return false;
  const std::string name = path;
  const size_t slash = name.rfind('/');
  // "out.txt" checks ".", "/out.txt" checks "/", and "a/b.txt" checks "a".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  if (::stat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  // Making a new entry in a folder takes both write and search permission on it.
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool open_output(io::OutputFile& out, const char* path, int level) {
  if (is_stream(path)) {
    out.attach(console::started_stdout());
    return true;
  }
  return out.open(path, io::OutputFile::Replace::held, level);
}

std::string output_name(const char* path) { return is_stream(path) ? "standard output" : path; }

void close_output(const char* tool, io::OutputFile& out, const char* path) {
  if (out.close()) return;
  write_error(tool, output_name(path), out.error_text());
  std::exit(1);
}

void write_error(const char* tool, const std::string& name, const std::string& reason) {
  console::progress_erase();
  std::fprintf(stderr, "%s: write error on %s: %s\n", tool, name.c_str(), reason.c_str());
}

bool finish(const char* tool, io::ReplacementHold hold) {
  // Flushing comes before the renames, so a run whose console output failed gives no output its
  // final name.
  if (!finish_stdout(tool)) return false;
  std::string failed;
  if (!io::commit_replacements(failed, hold)) {
    // Saved at once, because the calls below may change errno before it is printed.
    const int err = errno;
    const std::string& lock = io::replacement_lock_failure();
    if (!lock.empty()) {
      console::progress_erase();
      std::fprintf(stderr, "%s: %s\n", tool, lock.c_str());
    } else {
      write_error(tool, failed, std::strerror(err));
    }
    return false;
  }
  // Last, since nothing can be printed on standard output afterwards.
  return close_stdout(tool);
}

std::string summary_line(const char* tool, const Summary& s) {
  std::string names;
  for (const std::string& name : s.inputs) names += (names.empty() ? "" : ", ") + name;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - kStarted).count();
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  return std::string(tool) + ": " + std::to_string(s.inputs.size()) +
         (s.inputs.size() == 1 ? " input (" : " inputs (") + names + "), " + counted(s.records, "records") +
         ", " + counted(s.written, s.unit) + " written, " + time;
}

void summarize(const char* tool, const Summary& summary) {
  if (!quietRun) return;
  console::progress_erase();
  std::fprintf(stderr, "%s\n", summary_line(tool, summary).c_str());
  std::fflush(stderr);
}

}  // namespace run
