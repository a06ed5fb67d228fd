// A status line for long runs at a terminal. When standard error is a
// terminal and the run has gone on for more than a second, one self-erasing
// line on standard error shows the input's file name, the tool and stage, the
// percent of the run done, the rate in MB/s and the time left for the whole
// run, redrawn at most four times a second and cut to the terminal's width.
// The line is taken away before the process stops or dies by a signal, and
// drawn again when it goes on. When standard error is not a terminal nothing
// is ever written.
//
// Tools name the input (input), the cost of their passes (plan) and the
// stage (stage); readers report their input (start_pass, advance or reach).
// The clock is read once per MiB of input, so advance costs an add and a
// compare, and nothing at all once standard error is known not to be a
// terminal.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace console {

// Names the input file the line begins with; the text must outlive the run.
void progress_input(const char* path);

// The relative cost of each pass over the input the run will make, in the
// order of the passes, as measured for the tool; the percent and time left
// then cover the whole run. Without a plan each pass counts as the run.
void progress_plan(std::initializer_list<double> passCosts);

// Names the stage of the passes that follow ("counting lines"); the name
// must outlive the stage.
void progress_stage(const char* name);

// A reader begins a pass over `totalBytes` of input (0 when unknown).
void progress_start_pass(int64_t totalBytes);

// A reader has consumed `bytes` more of its input.
inline void progress_advance(int64_t bytes);

// A reader has consumed `doneBytes` of its input since start_pass (for a
// compressed file, the compressed bytes taken from it).
inline void progress_reach(int64_t doneBytes);

// Takes the line off the terminal if it is shown. Called before anything is
// written to standard output while it may share the terminal, and at exit.
// Console lines printed through stdio are covered without a call.
void progress_erase();

// The line's text: "<tool>: <stage>  45%  312.4 MB/s  0:07 left". The
// percent and time left are left out when the total is unknown, the rate and
// time left when no time has passed.
std::string status_text(const char* tool, const char* stage, int64_t done, int64_t total, double seconds);

// What the line shows at one moment. `runFraction` is the part of the whole
// run done, or negative when unknown; `runSeconds` the time since the first
// pass began.
struct ProgressStatus {
  const char* input;  // may be null
  const char* tool;
  const char* stage;
  int64_t done;
  int64_t total;
  double passSeconds;
  double runFraction;
  double runSeconds;
};

// The line for `status`, in at most `columns` - 1 columns (a line that
// reaches the last column would wrap on some terminals). What does not fit
// goes in this order: the rate, the tool's name, the stage, the time left;
// then the file name is shortened in its middle, then the line is cut.
std::string status_line(const ProgressStatus& status, int columns);

namespace detail {
struct Count {
  int64_t done = 0;       // bytes of the current pass
  int64_t nextCheck = 0;  // reading the clock waits until done reaches this
};
extern Count count;
void check();
}  // namespace detail

inline void progress_advance(int64_t bytes) {
  detail::count.done += bytes;
  if (detail::count.done >= detail::count.nextCheck) detail::check();
}

inline void progress_reach(int64_t doneBytes) {
  detail::count.done = doneBytes;
  if (detail::count.done >= detail::count.nextCheck) detail::check();
}

}  // namespace console
