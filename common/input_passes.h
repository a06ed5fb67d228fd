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

// Opens `path` as the first pass, refusing anything but a regular file, and
// counts its lines. `cannotOpen` is the message when it cannot be opened.
std::string count_pass(LineFile& file, const char* path, const char* cannotOpen, int32_t& lines);

// Opens `path` for a later pass; it must still be the file the count pass saw.
std::string reopen(LineFile& file, const char* path, const FileStamp& stamp, const char* cannotOpen);

// The message for a pass that ended in a fault; `file` tells what is wrong
// with compressed content.
std::string pass_problem(PassStatus status, const char* path, const LineFile* file = nullptr);

// "ERROR main:: <path> line <n>: <reason> "
std::string record_problem(const char* path, int64_t lineNo, const std::string& reason);

// Output pass: copies to `out` every blank line and every record line whose
// row has mask 0, each with its line feed (added to an unterminated last
// line). A record beyond `rows` means the file changed since its rows were
// made.
std::string copy_unmarked(LineFile& file, const char* path, int32_t rows, const int32_t* mask, OutputFile& out);

// Record pass: parses every non-blank line by `schema` and hands it to
// onRecord(row, record), rows counting from 0. Stops at the first malformed
// line, or at a line beyond the `lines` that the count pass saw (the file is
// being rewritten, and the tables have no row for it).
template <size_t N, typename OnRecord>
std::string record_pass(LineFile& file, const char* path, int32_t lines, const records::Schema<N>& schema,
                        OnRecord&& onRecord) {
  records::Record<N> rec;
  std::string reason;
  std::string problem;
  int64_t lineNo = 0;
  int32_t row = 0;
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
  return problem.empty() ? pass_problem(status, path, &file) : problem;
}

}  // namespace linefile
