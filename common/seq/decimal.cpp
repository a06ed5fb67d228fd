/*
 * Builds the number digit by digit, refusing signs and blanks.
 */
#include "seq/decimal.h"

namespace seq {

bool parse_decimal(std::string_view word, int64_t& value) {
  // Eighteen nines still fit int64_t, so nothing overflows below.
  if (word.empty() || word.size() > 18) return false;
  value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace seq
