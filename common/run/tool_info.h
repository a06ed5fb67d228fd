// What a tool answers before it does anything else: "--help" (or "-h") and
// "--version", each given as the only argument. Nothing is run or opened for
// them; every other command line goes on to the tool's own run.
#pragma once

#include <string>

namespace run {

// The project version, as set once in the build.
const char* tool_version();

// When argv holds exactly one argument and it is "--help", "-h" or
// "--version", prints `helpText` or "<tool> <version>" on standard output
// and ends the process, with status 0 when the text was written in full.
// Returns at once for any other command line.
void answer_info_request(int argc, char** argv, const char* tool, const std::string& helpText);

}  // namespace run
