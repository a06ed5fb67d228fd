// Pieces every tool's command line shares.
#pragma once

#include <cstdint>
#include <string>

// For the very start of a run. Makes running out of memory in a growing
// table or buffer end the run with "ERROR main:: out of memory " and status
// 1. Ends the run with status 1 and
// "<program>: write error on standard output: Bad file descriptor" on
// standard error when standard output is closed; a closed standard input or
// error is opened on /dev/null. Either way no file the run opens can take
// descriptor 0, 1 or 2 and receive console lines meant for them.
void claim_standard_streams(const char* program);

// Flushes standard output, then runs "ps aux | grep <tool>; date" through the
// shell; its output and status are ignored.
int run_startup_command(const char* tool);

// Prints `message` as one line on standard output and ends the run with
// status 1.
[[noreturn]] void fail(const std::string& message);

// fail(message) unless the message is empty.
void fail_if(const std::string& message);

// Reads a leading decimal integer the way a "%d" conversion does (leading
// blanks, optional sign, digits; anything after is ignored). Leaves `value`
// unchanged and returns false when the text does not begin with a number.
bool scan_int(const char* text, int32_t& value);

// Flushes standard output. On failure prints
// "<program>: write error on standard output: <reason>" on standard error and
// returns false.
bool finish_stdout(const char* program);

// As finish_stdout, and then closes standard output, so that an error the
// system reports only on close still fails the run. For the end of a run.
bool close_stdout(const char* program);
