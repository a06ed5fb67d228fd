// Pieces every tool's command line shares.
#pragma once

#include <cstdint>
#include <string>

namespace run {

// For the very start of a run. Makes running out of memory in a growing
// table or buffer end the run with "ERROR main:: out of memory " and status
// 1. Ends the run with status 1 and
// "<program>: write error on standard output: Bad file descriptor" on
// standard error when standard output is closed; a closed standard input or
// error is opened on /dev/null. Either way no file the run opens can take
// descriptor 0, 1 or 2 and receive console lines meant for them.
void claim_standard_streams(const char* program);

// Flushes standard output, then runs "ps aux | grep <tool>; date" through the
// shell with its standard output on `outputFd`; its output and status are
// ignored. The tool's signal handling stays in force while it runs (unlike
// system(), which ignores SIGINT and SIGQUIT): a Ctrl-C ends the run.
// Returns the command's wait status, or -1 when it could not be started.
int run_startup_command(const char* tool, int outputFd = 1);

// True when `path` names the file that standard output was open on when the
// run started (before any move of the console), other
// than a terminal or another character device: writing it as an output of
// its own would mix the data with the console lines, or cut them off. The
// tools refuse such a name before they open anything.
bool names_standard_output(const char* path);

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

// Prints "Warning: <tool>: <text>" as one line in the console (standard
// output) and on standard error.
void warn(const char* tool, const std::string& text);

// Reads an option's value word as scan_int does. A value that does not begin
// with a number leaves `setting` as it is and is warned about:
// "Warning: <tool>: option <word> needs a number, not '<value>'; left at <setting>".
// True when a number was read.
bool read_int_option(const char* tool, const char* word, const char* value, int32_t& setting);

// As read_int_option, for a value that must lie in [low, high]: a number
// outside is warned about too ("... needs a number from <low> to <high>, not
// '<value>'; left at <setting>") and leaves `setting` as it is.
bool read_int_option_in(const char* tool, const char* word, const char* value, int32_t low, int32_t high,
                        int32_t& setting);

}  // namespace run
