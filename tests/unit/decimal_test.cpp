// The decimal numbers of AGP coordinates and FASTA/FASTQ index columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "seq/decimal.h"

namespace {

struct DecimalCase {
  std::string_view word;
  bool ok;
  int64_t value;
};

// The table sits on both sides of the length limit: eighteen nines parse, while a one with
// eighteen zeros is refused although int64_t could hold it.
TEST(Decimal, TakesOneToEighteenDigitsOnly) {
  const DecimalCase cases[] = {
      {"0", true, 0},
      {"7", true, 7},
      {"0012", true, 12},
      {"999999999999999999", true, 999999999999999999},
      {"1000000000000000000", false, 0},  // 19 digits
      {"", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {"1 ", false, 0},
      {" 1", false, 0},
      {"1.5", false, 0},
      {"12a", false, 0},
  };
  for (const DecimalCase& c : cases) {
    int64_t value = -1;
    EXPECT_EQ(seq::parse_decimal(c.word, value), c.ok) << c.word;
    // For refused words the 0 in the table is a filler; what value holds then is left open.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.word;
    }
  }
}

}  // namespace
