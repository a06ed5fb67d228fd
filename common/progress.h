// A status line for long runs at a terminal. When standard error is a
// terminal and the run has gone on for more than a second, one self-erasing
// line on standard error shows the stage, the percent of the input done, the
// rate in MB/s and the time left, redrawn at most four times a second. When
// standard error is not a terminal nothing is ever written.
//
// Readers report their input (start_pass, advance or reach); tools name the stage
// (stage). The clock is read once per MiB of input, so advance costs an add
// and a compare, and nothing at all once standard error is known not to be a
// terminal.
#pragma once

#include <cstdint>
#include <string>

namespace progress {

// Names the stage of the passes that follow ("counting lines"); the name
// must outlive the stage.
void stage(const char* name);

// A reader begins a pass over `totalBytes` of input (0 when unknown).
void start_pass(int64_t totalBytes);

// A reader has consumed `bytes` more of its input.
inline void advance(int64_t bytes);

// A reader has consumed `doneBytes` of its input since start_pass (for a
// compressed file, the compressed bytes taken from it).
inline void reach(int64_t doneBytes);

// Takes the line off the terminal if it is shown. Called before anything is
// written to standard output while it may share the terminal, and at exit.
// Console lines printed through stdio are covered without a call.
void erase();

// The line's text: "<tool>: <stage>  45%  312.4 MB/s  0:07 left". The
// percent and time left are left out when the total is unknown, the rate and
// time left when no time has passed.
std::string status_text(const char* tool, const char* stage, int64_t done, int64_t total, double seconds);

namespace detail {
struct Count {
  int64_t done = 0;       // bytes of the current pass
  int64_t nextCheck = 0;  // reading the clock waits until done reaches this
};
extern Count count;
void check();
}  // namespace detail

inline void advance(int64_t bytes) {
  detail::count.done += bytes;
  if (detail::count.done >= detail::count.nextCheck) detail::check();
}

inline void reach(int64_t doneBytes) {
  detail::count.done = doneBytes;
  if (detail::count.done >= detail::count.nextCheck) detail::check();
}

}  // namespace progress
