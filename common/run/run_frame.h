// The frame every tool's run shares: the start-up steps (where the console
// goes, the start-up listing), the checks made before the input is read,
// opening and closing an output with its failure line, and the end of a run
// (console flushed, outputs given their names, standard output closed, the
// quiet summary), each failure with its line on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "io/replace_output.h"

namespace run {

// The name that stands for standard input as an input, and for standard
// output as the one output of a tool that can take it.
constexpr const char* kStream = "-";
bool is_stream(const char* path);

// Where the console goes, settled once at the start of a run, before
// anything is printed. `dataOnStdout`: the data takes standard output, so the
// console moves to standard error; `quiet`: console lines go nowhere (warnings
// and errors still reach standard error, through diagnostics). Returns the
// descriptor of the standard output the run started with when either is set,
// for the data, and -1 when neither is. Ends the run with
// "<failure>-: <reason>" when the descriptors cannot be had.
int route_console(bool dataOnStdout, bool quiet, const std::string& failure);

// True after route_console with `quiet`.
bool quiet();

// The start-up listing, "ps aux | grep <tool>; date", on the console; left
// out when the environment sets SIEVES_NO_LISTING=1 (it writes every user's
// command lines into shared logs) and in a quiet run. Returns the
// command's wait status (see run_startup_command), 0 when it is left out.
int listing(const char* tool);

// True when `path` can be written as an output: "-", a file that is there
// and not a folder, or a new name in a folder that exists and may take it.
// False with errno set otherwise. Made before any input is read, so that a
// run does not read its whole input to fail on a missing folder.
bool can_create(const char* path);

// Opens an output: for "-" the standard output the run started with (see
// route_console), plain; otherwise the named file, written under a
// temporary name until finish() commits it (a name ending in .gz is written
// BGZF-compressed at `level`). False with errno set when it cannot.
bool open_output(io::OutputFile& out, const char* path, int level);

// What a failure on an output calls it: "standard output" for "-".
std::string output_name(const char* path);

// Closes an output; on a failure prints write_error with its reason and ends
// the run with status 1 (outputs not yet committed are removed).
void close_output(const char* tool, io::OutputFile& out, const char* path);

// "<tool>: write error on <name>: <reason>" on standard error.
void write_error(const char* tool, const std::string& name, const std::string& reason);

// The end of a run: flushes the console, gives every output its final name
// and closes standard output. False, after its line, when any step fails.
bool finish(const char* tool, io::ReplacementHold hold = io::ReplacementHold::duringRenames);

// What a run read and wrote, for the one line a quiet run ends with.
struct Summary {
  std::vector<std::string> inputs;  // as named on the command line ("-" for standard input)
  int64_t records = 0;              // records read
  int64_t written = 0;              // lines or bases written
  const char* unit = "lines";       // what `written` counts, in the plural
};

// The summary line:
// "<tool>: <n> input(s) (<names>), <records> records, <written> <unit> written, <seconds> s"
// ("1 record", "1 line" in the singular), with thousands separated by
// commas as seqkit stats prints its numbers: "hitsieve: 1 input (hits.txt),
// 1,200 records, 1,187 lines written, 0.03 s".
std::string summary_line(const char* tool, const Summary& summary);

// Prints summary_line on standard error when the run is quiet.
void summarize(const char* tool, const Summary& summary);

}  // namespace run
