// The steps and console messages that the line filters share when they pass
// over their input: the count pass, reopening for a later pass, and the
// faults a pass can meet. Each returns the message to print, or an empty
// string when all is well; the tool decides how to stop.
#pragma once

#include <cstdint>
#include <string>

#include "linefile.h"

namespace linefile {

// "ERROR main:: <path> <what> "
std::string input_problem(const char* path, const char* what);

// Opens `path` as the first pass, refusing anything but a regular file, and
// counts its lines. `cannotOpen` is the message when it cannot be opened.
std::string count_pass(LineFile& file, const char* path, const char* cannotOpen, int32_t& lines);

// Opens `path` for a later pass; it must still be the file the count pass saw.
std::string reopen(LineFile& file, const char* path, const FileStamp& stamp, const char* cannotOpen);

// The message for a pass that ended in a fault.
std::string pass_problem(PassStatus status, const char* path);

// "ERROR main:: <path> line <n>: <reason> "
std::string record_problem(const char* path, int64_t lineNo, const std::string& reason);

}  // namespace linefile
