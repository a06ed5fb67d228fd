/*
 * Splits a record line into blank-separated fields, checks or converts their text to numbers, and
 * words the reasons for refusing a field. The functions share no state: they take views, and
 * split_fields returns views into the caller's line, so that line must outlive them. Both parsers
 * write their result only on success. Real numbers take a short exact path first and fall back to
 * strtof for the rest.
 */
#include "lines/record_fields.h"

#include <cstdlib>
#include <limits>

namespace lines {

// Returns the number of fields in the line, not the number stored: with maxFields 3 and "a b c d"
// it fills three entries and returns 4, so a surplus shows in the count. Entries past the count
// are left as they were.
int split_fields(std::string_view line, std::string_view* out, int maxFields) {
  int count = 0;
  const char* p = line.data();
  const char* end = p + line.size();
  while (p < end) {
    while (p < end && is_field_space(*p)) ++p;
    if (p == end) break;
    const char* start = p;
    while (p < end && !is_field_space(*p)) ++p;
    if (count < maxFields) out[count] = std::string_view(start, static_cast<size_t>(p - start));
    ++count;
  }
  return count;
}

bool is_blank(std::string_view line) {
  for (char c : line) {
    if (!is_field_space(c)) return false;
  }
  return true;
}

bool parse_int32(std::string_view text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  // Accumulate as a negative number so INT32_MIN fits.
  int64_t acc = 0;
  constexpr int64_t limit = -int64_t{std::numeric_limits<int32_t>::min()};
  for (; i < text.size(); ++i) {
    // A character below '0' wraps to a huge unsigned value, so one compare refuses both sides of
    // the digit range.
    const unsigned d = static_cast<unsigned char>(text[i]) - '0';
    if (d > 9) return false;
    acc = acc * 10 + d;
    // Testing after each digit keeps acc far from int64 overflow however long the text is. The
    // limit is 2147483648, one more than a positive value may reach, hence the second test after
    // the loop.
    if (acc > limit) return false;
  }
  if (!negative && acc > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(negative ? -acc : acc);
  return true;
}

// Checks form only, with no limit on size: "99999999999" passes here but fails parse_int32, which
// tells a number out of range from text that is no integer.
bool is_decimal(std::string_view text) {
  size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0') > 9) return false;
  }
  return true;
}

namespace {

// Plain decimals with few digits convert exactly: w and 10^k are both exact
// floats, so one correctly rounded division gives what strtof gives.
bool parse_plain_decimal(std::string_view text, float& value) {
  static constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
  uint32_t w = 0;
  int digits = 0;
  int fraction = -1;  // digits after the point, once a point is seen
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && fraction < 0) {
      fraction = 0;
      continue;
    }
    const unsigned d = static_cast<unsigned char>(c) - '0';
    if (d > 9) return false;
    w = w * 10 + d;
    // w stays below 2^24, where a float holds every integer, and the next w * 10 + d cannot
    // overflow 32 bits.
    if (w >= (1u << 24)) return false;
    ++digits;
    // More than 10 fraction digits would index past the end of kPow10.
    if (fraction >= 0 && ++fraction > 10) return false;
  }
  if (digits == 0) return false;
  // "12.50" gives w = 1250 and fraction = 2, so 1250 / 100 = 12.5.
  const float v = static_cast<float>(w) / kPow10[fraction < 0 ? 0 : fraction];
  value = negative ? -v : v;
  return true;
}

}  // namespace

bool parse_real(std::string_view text, float& value) {
  if (parse_plain_decimal(text, value)) return true;
  char small[64];
  std::string large;
  const char* z;
  // strtof needs a terminating NUL, which a view lacks; texts up to 63 bytes are copied without a
  // heap allocation.
  if (text.size() < sizeof small) {
    text.copy(small, text.size());
    small[text.size()] = '\0';
    z = small;
  } else {
    large.assign(text);
    z = large.c_str();
  }
  char* end = nullptr;
  const float v = std::strtof(z, &end);
  // The whole field: a NUL byte inside it ends strtof's text early.
  if (end == z || end != z + text.size()) return false;
  value = v;
  return true;
}

bool is_real(std::string_view text) {
  // [sign] digits [. digits] [e [sign] digits], with a digit before or after
  // the point: strtof consumes all of it. Anything else asks strtof itself.
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
  auto digits = [&] {
    const size_t from = i;
    while (i < n && static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0') <= 9) ++i;
    return i - from;
  };
  size_t mantissa = digits();
  if (i < n && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa > 0 && i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    // For "1e", i = 0 makes the end test below fail, and strtof then decides.
    if (digits() == 0) i = 0;  // not the simple form
  }
  if (mantissa > 0 && i == n) return true;
  float ignored = 0;
  return parse_real(text, ignored);
}

std::string reason_wrong_count(int found, int expected) {
  return "expected " + std::to_string(expected) + " fields, found " + std::to_string(found);
}
std::string reason_not_integer(int column) {
  return "column " + std::to_string(column) + " is not an integer";
}
std::string reason_out_of_range(int column) {
  return "column " + std::to_string(column) + " is out of range";
}
std::string reason_holds_nul(int column) {
  return "column " + std::to_string(column) + " holds a NUL byte";
}
std::string reason_not_number(int column) {
  return "column " + std::to_string(column) + " is not a number";
}
std::string reason_too_long(int column) {
  return "column " + std::to_string(column) + " is longer than " + std::to_string(kMaxNameLength) +
         " characters";
}

}  // namespace lines
