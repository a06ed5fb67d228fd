// The frame every tool's run shares: the checks made before the input is
// read, and the end of a run (console flushed, outputs given their names,
// standard output closed), each failure with its line on standard error.
#pragma once

#include <string>

#include "io/replace_output.h"

namespace run_frame {

// True when `path` can be written as an output: "-", a file that is there
// and not a folder, or a new name in a folder that exists and may take it.
// False with errno set otherwise. Made before any input is read, so that a
// run does not read its whole input to fail on a missing folder.
bool can_create(const char* path);

// "<tool>: write error on <name>: <reason>" on standard error.
void write_error(const char* tool, const std::string& name, const std::string& reason);

// The end of a run: flushes the console, gives every output its final name
// and closes standard output. False, after its line, when any step fails.
bool finish(const char* tool, replace_output::Hold hold = replace_output::Hold::duringRenames);

}  // namespace run_frame
