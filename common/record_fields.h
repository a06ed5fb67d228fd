// Whitespace-separated records of a fixed number of columns, checked
// strictly: every non-blank line is exactly one record, integer columns hold
// a sign and digits only, names fit their 60-character slots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace records {

inline constexpr int kMaxNameLength = 60;

// Blank, tab, CR, VT and FF separate fields; a line of only these is blank.
inline bool is_field_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits `line` into at most `maxFields` fields stored in `out`; returns the
// number of fields the line has in all (it may exceed maxFields).
int split_fields(std::string_view line, std::string_view* out, int maxFields);

bool is_blank(std::string_view line);

// Optional sign and decimal digits, within the signed 32-bit range.
bool parse_int32(std::string_view text, int32_t& value);
// True when parse_real would accept `text`, without converting the usual
// forms (sign, digits, point, exponent).
bool is_real(std::string_view text);
// The whole field must be consumed by strtof.
bool parse_real(std::string_view text, float& value);

// `unused_integer` and `unused_real` are columns that no rule reads: they are
// refused exactly as `integer` and `real` are, but their value is not
// converted.
enum class Column : uint8_t { word, name, integer, real, unused_integer, unused_real };

template <size_t N>
using Schema = std::array<Column, N>;

template <size_t N>
struct Record {
  std::array<std::string_view, N> field;
  std::array<int32_t, N> integer{};
  std::array<float, N> real{};
};

// Explains why a record was refused, in the words of the error message.
std::string reason_wrong_count(int found, int expected);
std::string reason_not_integer(int column);
std::string reason_not_number(int column);
std::string reason_too_long(int column);

namespace detail {

inline constexpr std::array<bool, 256> kFieldSpace = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {' ', '\t', '\r', '\v', '\f'}) t[c] = true;
  return t;
}();

inline bool space_at(const char* p) { return kFieldSpace[static_cast<unsigned char>(*p)]; }

// One scan that splits and converts a well-formed record; anything unusual
// returns false and the careful path below names the fault.
template <size_t N>
bool parse_fast(std::string_view line, const Schema<N>& schema, Record<N>& rec) {
  const char* p = line.data();
  const char* const end = p + line.size();
  for (size_t c = 0; c < N; ++c) {
    while (p < end && space_at(p)) ++p;
    if (p == end) return false;
    const char* const start = p;
    const Column kind = schema[c];
    if (kind == Column::integer) {
      const bool negative = *p == '-';
      if (*p == '-' || *p == '+') ++p;
      const char* const digits = p;
      uint64_t acc = 0;
      unsigned d;
      while (p < end && (d = static_cast<unsigned char>(*p) - '0') <= 9) {
        acc = acc * 10 + d;
        ++p;
      }
      if (p == digits || p - digits > 10 || (p < end && !space_at(p))) return false;
      if (acc > (negative ? uint64_t{2147483648u} : uint64_t{2147483647u})) return false;
      rec.integer[c] = static_cast<int32_t>(negative ? -static_cast<int64_t>(acc) : static_cast<int64_t>(acc));
    } else if (kind == Column::unused_integer) {
      // Nine digits always fit; longer ones take the careful path.
      if (*p == '-' || *p == '+') ++p;
      const char* const digits = p;
      while (p < end && static_cast<unsigned>(static_cast<unsigned char>(*p) - '0') <= 9) ++p;
      if (p == digits || p - digits > 9 || (p < end && !space_at(p))) return false;
    } else {
      while (p < end && !space_at(p)) ++p;
      const std::string_view text(start, static_cast<size_t>(p - start));
      if (kind == Column::name && text.size() > static_cast<size_t>(kMaxNameLength)) return false;
      if (kind == Column::real && !parse_real(text, rec.real[c])) return false;
      if (kind == Column::unused_real && !is_real(text)) return false;
    }
    rec.field[c] = std::string_view(start, static_cast<size_t>(p - start));
  }
  while (p < end && space_at(p)) ++p;
  return p == end;
}

}  // namespace detail

// Parses a non-blank line by `schema`. On a fault writes the reason and
// returns false.
template <size_t N>
bool parse_record(std::string_view line, const Schema<N>& schema, Record<N>& rec, std::string& reason) {
  if (detail::parse_fast(line, schema, rec)) return true;
  const int found = split_fields(line, rec.field.data(), static_cast<int>(N));
  if (found != static_cast<int>(N)) {
    reason = reason_wrong_count(found, static_cast<int>(N));
    return false;
  }
  for (size_t c = 0; c < N; ++c) {
    switch (schema[c]) {
      case Column::word:
        break;
      case Column::name:
        if (rec.field[c].size() > static_cast<size_t>(kMaxNameLength)) {
          reason = reason_too_long(static_cast<int>(c) + 1);
          return false;
        }
        break;
      case Column::integer:
      case Column::unused_integer:
        if (!parse_int32(rec.field[c], rec.integer[c])) {
          reason = reason_not_integer(static_cast<int>(c) + 1);
          return false;
        }
        break;
      case Column::real:
      case Column::unused_real:
        if (!parse_real(rec.field[c], rec.real[c])) {
          reason = reason_not_number(static_cast<int>(c) + 1);
          return false;
        }
        break;
    }
  }
  return true;
}

}  // namespace records
