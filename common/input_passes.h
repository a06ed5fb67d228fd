// The steps and console messages that the line filters share when they pass
// over their input: the count pass, reopening for a later pass, and the
// faults a pass can meet. Each returns the message to print, or an empty
// string when all is well; the tool decides how to stop.
#pragma once

#include <cstdint>
#include <string>

#include "linefile.h"
#include "output_file.h"
#include "record_fields.h"

namespace linefile {

// "ERROR main:: <path> <what> "
std::string input_problem(const char* path, const char* what);

// The number the passes give a file's first line and first record: 0, or in
// a test build the value of LINEFILTER_TEST_FIRST_NUMBER, which lets the
// tests drive every count past 2^31 with a small file.
int64_t first_number();

// Opens `path` as the first pass, refusing anything but a regular file, and
// counts its lines (from first_number()). `cannotOpen` is the message when
// it cannot be opened.
std::string count_pass(LineFile& file, const char* path, const char* cannotOpen, int64_t& lines);

// Opens `path` for a later pass; it must still be the file the count pass saw.
std::string reopen(LineFile& file, const char* path, const FileStamp& stamp, const char* cannotOpen);

// The message for a pass that ended in a fault; `file` tells what is wrong
// with compressed content.
std::string pass_problem(PassStatus status, const char* path, const LineFile* file = nullptr);

// "ERROR main:: <path> line <n>: <reason> "
std::string record_problem(const char* path, int64_t lineNo, const std::string& reason);

// Output pass: copies to `out` every blank line and every record line whose
// row is unmarked (mask[row] false), each with its line feed (added to an
// unterminated last line). Rows count from first_number(); a record at or
// beyond `rowEnd` means the file changed since the rows were counted.
template <typename Mask>
std::string copy_unmarked(LineFile& file, const char* path, int64_t rowEnd, const Mask& mask, OutputFile& out) {
  int64_t row = first_number();
  bool grew = false;
  const PassStatus status = file.for_each_line([&](std::string_view line, bool terminated) {
    if (!records::is_blank(line)) {
      if (row >= rowEnd) {
        grew = true;
        return false;
      }
      if (mask[row++]) return true;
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

// Output pass of the tools that print a report where the record pass left a
// mark: calls onMarked(row, line, previous) for every marked record line,
// `previous` being the record line before it (empty for the first record)
// when kWithPrevious, else empty. Rows and `rowEnd` as in copy_unmarked.
template <bool kWithPrevious, typename Mask, typename OnMarked>
std::string marked_pass(LineFile& file, const char* path, int64_t rowEnd, const Mask& mask, OnMarked&& onMarked) {
  int64_t row = first_number();
  bool grew = false;
  std::string previous;
  const PassStatus status = file.for_each_line([&](std::string_view line, bool) {
    if (records::is_blank(line)) return true;
    if (row >= rowEnd) {
      grew = true;
      return false;
    }
    if (mask[row]) {
      if (!onMarked(row, line, std::string_view(previous))) return false;
    }
    ++row;
    if constexpr (kWithPrevious) previous.assign(line);
    return true;
  });
  file.close();
  return grew ? input_problem(path, "changed while being read") : pass_problem(status, path, &file);
}

// Record pass: parses every non-blank line by `schema` and hands it to
// onRecord(row, record), rows counting from first_number(). Stops at the
// first malformed line, or at a line beyond the `lines` that the count pass
// saw (the file is being rewritten). `records` is the end of the rows.
template <size_t N, typename OnRecord>
std::string record_pass(LineFile& file, const char* path, int64_t lines, const records::Schema<N>& schema,
                        OnRecord&& onRecord, int64_t* records = nullptr) {
  records::Record<N> rec;
  std::string reason;
  std::string problem;
  int64_t lineNo = first_number();
  int64_t row = first_number();
  const PassStatus status = file.for_each_line([&](std::string_view line, bool) {
    if (++lineNo > lines) {
      problem = input_problem(path, "changed while being read");
      return false;
    }
    if (records::is_blank(line)) return true;
    if (!records::parse_record(line, schema, rec, reason)) {
      problem = record_problem(path, lineNo, reason);
      return false;
    }
    onRecord(row++, rec);
    return true;
  });
  file.close();
  if (records != nullptr) *records = row;
  return problem.empty() ? pass_problem(status, path, &file) : problem;
}

}  // namespace linefile
