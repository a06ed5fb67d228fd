// The status line's text: stage, percent, rate and time left, and what is
// left out when the total or the elapsed time is unknown.
#include <gtest/gtest.h>

#include "console/progress.h"

namespace {

// Compares the progress texts with exact expected strings. status_text formats stage, percent,
// rate and time left from byte counts and elapsed seconds; status_line adds the input's name and
// drops or shortens parts until the line fits a given width. Counts, times and width are all
// passed in as arguments, so the rows need neither a clock nor a terminal.
struct StatusCase {
  const char* what;
  int64_t done;
  int64_t total;
  double seconds;
  const char* expected;
};

TEST(ProgressStatus, TextOfTheLine) {
  // At 45 MB of 100 MB after one second, 55 MB remain at 45 MB/s, or 1.2 s, shown as 0:01. In the
  // hours row 10800 MB remain at 1 MB/s, which is 3:00:00. The percent is padded to three places.
  const StatusCase cases[] = {
      {"mid-pass", 45'000'000, 100'000'000, 1.0, "hitsieve: counting lines  45%  45.0 MB/s  0:01 left"},
      {"unknown total: no percent, no time left", 12'500'000, 0, 1.0, "hitsieve: counting lines  12.5 MB/s"},
      {"no time passed: no rate, no time left", 0, 100, 0.0, "hitsieve: counting lines   0%"},
      {"past the total: stays at 100%", 150, 100, 1.0, "hitsieve: counting lines 100%  0.0 MB/s  0:00 left"},
      {"minutes", 1'000'000, 601'000'000, 1.0, "hitsieve: counting lines   0%  1.0 MB/s  10:00 left"},
      {"hours", 1'000'000, 10'801'000'000, 1.0, "hitsieve: counting lines   0%  1.0 MB/s  3:00:00 left"},
      {"nothing read yet: no time left", 0, 100, 2.0, "hitsieve: counting lines   0%  0.0 MB/s"},
  };
  for (const StatusCase& c : cases) {
    EXPECT_EQ(console::status_text("hitsieve", "counting lines", c.done, c.total, c.seconds), c.expected)
        << c.what;
  }
}

struct LineCase {
  const char* what;
  // Only the last part of a path is shown; null leaves the name off.
  const char* input;
  // Share of the whole run that is done. If negative, percent and time left come from the pass's
  // own byte counts.
  double runFraction;
  int columns;
  const char* expected;
};

// The whole line at a terminal's width: what goes first when it does not fit.
TEST(ProgressStatus, LineFitsTheTerminal) {
  // The run has taken 2.0 s in every row, so a fraction of 0.25 leaves 2.0 * 0.75 / 0.25 = 6 s and
  // 0.5 leaves 2 s. The rate still comes from the pass, 45 MB in 1.0 s.
  const LineCase cases[] = {
      {"all fits", "/data/hits.txt", 0.5, 80, "hits.txt  hitsieve: reading hits  50%  45.0 MB/s  0:02 left"},
      {"the rate goes first", "/data/hits.txt", 0.5, 50, "hits.txt  hitsieve: reading hits  50%  0:02 left"},
      {"then the tool", "/data/hits.txt", 0.5, 40, "hits.txt  reading hits  50%  0:02 left"},
      {"then the stage", "/data/hits.txt", 0.5, 30, "hits.txt  50%  0:02 left"},
      {"then the time left", "/data/hits.txt", 0.5, 20, "hits.txt  50%"},
      {"then the name is shortened", "long_assembly_name_of_2026.hits", 0.5, 20, "long_as~6.hits  50%"},
      {"a narrow terminal cuts the line", "long_assembly_name_of_2026.hits", 0.5, 10, "long~its"},
      {"the whole run's time left", "hits.txt", 0.25, 80, "hits.txt  hitsieve: reading hits  25%  45.0 MB/s  0:06 left"},
      {"without a plan, the pass", "hits.txt", -1, 80, "hits.txt  hitsieve: reading hits  45%  45.0 MB/s  0:01 left"},
      {"no input name", nullptr, 0.5, 80, "hitsieve: reading hits  50%  45.0 MB/s  0:02 left"},
  };
  for (const LineCase& c : cases) {
    const console::ProgressStatus status{c.input, "hitsieve", "reading hits", 45'000'000, 100'000'000, 1.0, c.runFraction,
                                  2.0};
    const std::string line = console::status_line(status, c.columns);
    EXPECT_EQ(line, c.expected) << c.what;
    // Strictly less, so the last column stays free: at 20 columns the shortened name, two blanks
    // and "50%" take 14 + 2 + 3 = 19.
    EXPECT_LT(line.size(), static_cast<size_t>(c.columns)) << c.what;
  }
}

}  // namespace
