// The status line's text: stage, percent, rate and time left, and what is
// left out when the total or the elapsed time is unknown.
#include <gtest/gtest.h>

#include "progress.h"

namespace {

struct StatusCase {
  const char* what;
  int64_t done;
  int64_t total;
  double seconds;
  const char* expected;
};

TEST(ProgressStatus, TextOfTheLine) {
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
    EXPECT_EQ(progress::status_text("hitsieve", "counting lines", c.done, c.total, c.seconds), c.expected)
        << c.what;
  }
}

}  // namespace
