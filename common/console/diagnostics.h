// Error and warning lines. They are console lines like any other, so they
// go where the console goes (standard output, or standard error when the
// data takes standard output); a copy also goes to standard error, where a
// workflow engine keeps it when it throws a failed job's output away, unless
// standard error is the very file the console goes to (a terminal, "> log
// 2>&1"), so that the line shows once.
#pragma once

#include <string>

namespace console {

// Writes `line` and a line feed to the console and, as above, to standard
// error. Allocates nothing.
void line(const char* line);
inline void line(const std::string& text) { line(text.c_str()); }

// As line(), with printf formatting; `format` ends in a line feed.
[[gnu::format(printf, 1, 2)]] void print(const char* format, ...);

// Only the copy on standard error, of a line that is printed to the console
// later (held back until lines it must follow are known).
void copy_to_stderr(const char* text);

// Where the console can move from standard output.
enum class ConsoleTarget {
  toStderr,   // the data takes standard output: the console goes to standard error
  discarded,  // quiet: console lines go nowhere; warnings and errors still reach standard error
};

// The console moves: file descriptor 1 becomes a copy of 2 (or of
// /dev/null), so the console lines, and what the start-up command prints, go
// there. Returns a descriptor of what standard output was, for the data
// (-1, with errno set, when it cannot be had). Call before anything is
// printed; a second call moves the console again and returns the same
// descriptor.
int move_console(ConsoleTarget to);
inline int move_console_to_stderr() { return move_console(ConsoleTarget::toStderr); }

// The descriptor of the standard output the run started with: 1, or what
// move_console saved of it.
int started_stdout();

// "<prefix><path>: <reason>": a message that gains the file it is about and
// the system's reason for `err`.
std::string with_reason(const char* prefix, const char* path, int err);

}  // namespace console
